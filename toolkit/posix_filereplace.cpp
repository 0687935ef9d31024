/*
 * Replaces a file's contents as a whole: the text goes into a new sibling file, which is synced
 * and renamed over the target, so the target holds either its old or its new text. ReplaceFileText
 * gives an empty string on success, otherwise the error's text; the other two functions are plain
 * checks.
 */
#include "toolkit/FileReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace toolkit {

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool FileExists(const std::string& fileName) { return access(fileName.c_str(), F_OK) == 0; }

bool PlainFileUpTo(const std::string& fileName, uint64_t maxSize) {
  struct stat st;
  // A file that cannot be looked up, a missing one included, passes.
  if (stat(fileName.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxSize;
}

// A file reached through a symbolic link is replaced at the link's target.
std::string ReplaceFileText(const std::string& fileName, const std::string& text) {
  std::string target = fileName;
  struct stat st;
  bool existed = false;
  if (lstat(fileName.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(fileName.c_str(), resolved) == nullptr) return std::strerror(errno);
      target = resolved;
      if (stat(target.c_str(), &st) != 0) return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // Checked here since the rename needs only the folder's permission and would replace a
    // read-only file too.
    if (access(target.c_str(), W_OK) != 0) return std::strerror(errno);
    existed = true;
  }

  static std::atomic<unsigned> counter{0};
  // Unique per process and call, e.g. notes.txt.~4242-0, and O_EXCL refuses any name already
  // there.
  const std::string temp = target + ".~" + std::to_string(static_cast<long>(getpid())) + "-" +
                           std::to_string(counter.fetch_add(1));
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  std::string failure;
  // The new file takes the old one's permission bits; a target that did not exist gets 0666 less
  // the umask.
  if (existed && fchmod(fd, st.st_mode & 07777) != 0) failure = std::strerror(errno);
  if (failure.empty() && !WriteAll(fd, text)) failure = std::strerror(errno);
  // Synced before the rename, so the name never points at data not yet written.
  if (failure.empty() && fsync(fd) != 0) failure = std::strerror(errno);
  if (close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty() && rename(temp.c_str(), target.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) {
    // On any failure the temporary file is removed and the target keeps its old contents.
    unlink(temp.c_str());
    return failure;
  }
  // Make the rename itself durable; a folder that cannot be synced is no error.
  const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return std::string();
}

}  // namespace toolkit
