// The station's system side on Linux (see station.h): O_APPEND writes under
// flock, fdatasync, the XDG data folder, /dev/serial/by-id.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/portmap.h"
#include "platform/posix_common.h"
#include "platform/station.h"

namespace platform {

namespace {

// Joins the message with the system's text for the error number `e`.
std::string Why(const std::string& what, int e) { return what + ": " + std::strerror(e); }

// Resolves every link and relative part; answers empty when the path does not exist or cannot be
// resolved.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

}  // namespace

// Answers true only when the whole text was written and flushed to the disk; otherwise `why`, when
// given, gets the reason. The file is made with mode 0644 if missing.
bool AppendRecordLine(const std::string& path, const std::string& header, const std::string& line, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    if (why != nullptr) *why = Why("cannot open " + path, errno);
    return false;
  }
  bool ok = false;
  int e = 0;
  std::string what;
  // The lock orders the programs that append to one file: the header goes
  // into an empty file once, and a cut write is taken back before the next
  // program appends.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    e = errno;
    what = "cannot read the size of " + path;
  } else if (!S_ISREG(st.st_mode)) {
    e = EINVAL;
    what = path + " is not a regular file";
  } else {
    // Only a file still empty under the lock gets the header, so it is written once, ahead of the
    // first line.
    const std::string data = st.st_size == 0 ? header + line : line;
    ssize_t n;
    do {
      n = write(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(data.size())) {
      if (fdatasync(fd) == 0) {
        ok = true;
      } else {
        e = errno;
        what = "cannot flush " + path + " to the disk";
      }
    } else {
      // A short write that sets no error is counted as a full disk.
      e = n < 0 ? errno : ENOSPC;
      what = "cannot write to " + path;
      // A partial write is cut back to the size read under the lock, so the next program's line
      // starts cleanly.
      if (n > 0 && ftruncate(fd, st.st_size) != 0) what += " (and a part of the line is left in it)";
    }
  }
  // The lock is released before the descriptor closes; the error text is built after both, from
  // `e` saved earlier.
  flock(fd, LOCK_UN);
  close(fd);
  if (!ok && why != nullptr) *why = Why(what, e);
  return ok;
}

// Builds missing parents first, recursing up to the first slash. EEXIST counts as success, since
// another program may make the same folder meanwhile.
bool MakeRecordFolders(const std::string& folder, std::string* why) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (why != nullptr) *why = folder + " is not a folder";
    return false;
  }
  const size_t slash = folder.rfind('/');
  // A slash at position 0 means the parent is "/", which is not made.
  if (slash != std::string::npos && slash != 0 && !MakeRecordFolders(folder.substr(0, slash), why)) return false;
  if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return true;
  if (why != nullptr) *why = Why("cannot make the folder " + folder, errno);
  return false;
}

std::string UserDataFolder() {
  const std::string base = UserFolder("XDG_DATA_HOME", ".local/share");
  return base.empty() ? base : base + "/flash";
}

char PathSeparator() { return '/'; }

std::string HostName() {
  char name[256] = {};
  // One byte is kept back, so the zeroed buffer stays terminated even if the name is cut.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

std::string LocalTimeWithOffset() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return std::string();
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // `tm_gmtoff` is in seconds east of UTC: 19800 gives 330 minutes and "+05:30", while -3600 gives
  // "-01:00".
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', int(minutes / 60 % 100), int(minutes % 60));
  return std::string(text) + zone;
}

std::string RecordedDevice(int port) { return ComPortDevice(port); }

// Answers the name of the first entry in `byId` that resolves to the same real path as `device`.
// It is empty when there is none or the folder cannot be read.
std::string LinkNameFor(const std::string& byId, const std::string& device) {
  const std::string target = RealPath(device);
  if (target.empty()) return std::string();
  DIR* dir = opendir(byId.c_str());
  if (dir == nullptr) return std::string();
  std::string found;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (RealPath(byId + "/" + name) == target) {
      found = name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string CableIdentity(int port) {
  const std::string device = ComPortDevice(port);
  // Only device paths under /dev/ are looked up.
  if (device.empty() || device.compare(0, 5, "/dev/") != 0) return std::string();
  return LinkNameFor("/dev/serial/by-id", device);
}

}  // namespace platform
