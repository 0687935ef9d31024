// The station's system side on Windows (see station.h): appends under a
// lock of the file, FlushFileBuffers, %LOCALAPPDATA%, and the ports' friendly
// names from the device manager's list of ports.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/station.h"

namespace platform {

namespace {

// Turns a system error code into "what: reason", with the system's message stripped of its
// trailing line break, spaces and full stop; when FormatMessageA finds no text it returns 0 and
// the reason becomes "error <code>", e.g. "error 1460".
std::string Why(const std::string& what, DWORD e) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, text,
                                 sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return what + ": " + (s.empty() ? "error " + std::to_string(e) : s);
}

}  // namespace

bool AppendRecordLine(const std::string& path, const std::string& header, const std::string& line, std::string* why) {
  // OPEN_ALWAYS makes a missing file, and sharing reads and writes lets other appenders hold it
  // open at once; the lock below, not the share mode, is what makes them take turns.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (why != nullptr) *why = Why("cannot open " + path, GetLastError());
    return false;
  }
  // One byte far past any record, locked as the file's mutex: the programs
  // that append to the file take turns at its end.
  OVERLAPPED at = {};
  at.Offset = 0;
  // Offset 0 with OffsetHigh 0x7FFFFFFF puts the locked byte at 0x7FFFFFFF00000000; an exclusive
  // lock blocks others' reads and writes inside its range, so a byte beyond any real data serves
  // as a mutex without stopping readers of the records.
  at.OffsetHigh = 0x7FFFFFFF;
  bool ok = false;
  DWORD e = 0;
  std::string what;
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits until another holder of the byte unlocks it.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    e = GetLastError();
    what = "cannot lock " + path;
  } else {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) {
      e = GetLastError();
      what = "cannot read the size of " + path;
    } else {
      // The size is read under the lock, so only the first appender to an empty file adds the
      // header, and header and line go out in one write.
      const std::string data = size.QuadPart == 0 ? header + line : line;
      LARGE_INTEGER zero = {};
      DWORD written = 0;
      // The seek to the end happens under the lock rather than at open, since another program may
      // have appended in between.
      if (!SetFilePointerEx(h, zero, nullptr, FILE_END) ||
          !WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
          written != data.size()) {
        e = GetLastError();
        what = "cannot write to " + path;
        // A short write is cut back to the size read before it; e keeps the write's error, and a
        // failed cut only adds a note to the message.
        if (written > 0 && (!SetFilePointerEx(h, size, nullptr, FILE_BEGIN) || !SetEndOfFile(h)))
          what += " (and a part of the line is left in it)";
      } else if (!FlushFileBuffers(h)) {
        e = GetLastError();
        what = "cannot flush " + path + " to the disk";
      } else {
        ok = true;
      }
    }
    // Every path past a successful lock unlocks the same byte before the handle is closed.
    UnlockFileEx(h, 0, 1, 0, &at);
  }
  CloseHandle(h);
  if (!ok && why != nullptr) *why = Why(what, e);
  return ok;
}

bool MakeRecordFolders(const std::string& folder, std::string* why) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    if (why != nullptr) *why = folder + " is not a folder";
    return false;
  }
  const size_t slash = folder.find_last_of("\\/");
  // Parents are made first; slash > 2 stops at a drive root, so for "C:\a\b" the call recurses to
  // "C:\a", whose slash at index 2 ends the recursion.
  if (slash != std::string::npos && slash > 2 && !MakeRecordFolders(folder.substr(0, slash), why)) return false;
  // ERROR_ALREADY_EXISTS counts as success when something else made the folder between the check
  // above and this call.
  if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  if (why != nullptr) *why = Why("cannot make the folder " + folder, GetLastError());
  return false;
}

std::string UserDataFolder() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || local[0] == '\0') return std::string();
  // The folder is only named here, not created.
  return std::string(local) + "\\flash";
}

char PathSeparator() { return '\\'; }

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // size counts the terminator on entry; on success it holds the name's length without it.
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return std::string();
  return std::string(name, size);
}

std::string LocalTimeWithOffset() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_s(&local, &now) != 0) return std::string();
  struct tm asUtc = local;
  // _mkgmtime reads the local broken-down time as if it were UTC, so its difference from now is
  // the offset east of UTC in seconds: local 09:15 when UTC is 08:15 gives 3600, 60 minutes,
  // "+01:00"; -19800 gives "-05:30".
  const long offset = static_cast<long>(_mkgmtime(&asUtc) - now);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', int(minutes / 60 % 100), int(minutes % 60));
  return std::string(text) + zone;
}

std::string RecordedDevice(int port) { return "\\\\.\\COM" + std::to_string(port); }

// Windows has no by-id folder, so no link is ever found.
std::string LinkNameFor(const std::string& /*byId*/, const std::string& /*device*/) { return std::string(); }

std::string CableIdentity(int port) {
  // The device class of serial and parallel ports.
  static const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return std::string();
  // A port's friendly name ends in its COM name: "USB Serial Port (COM3)".
  const std::string tail = "(COM" + std::to_string(port) + ")";
  std::string found;
  SP_DEVINFO_DATA info = {};
  info.cbSize = sizeof info;
  for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    char name[256] = {};
    DWORD type = 0;
    // sizeof name - 1 leaves the zeroed last byte as a terminator even for a name that fills the
    // buffer.
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<PBYTE>(name),
                                           sizeof name - 1, nullptr))
      continue;
    const std::string n = name;
    // Matching the whole "(COMn)" suffix keeps port 3 from matching "USB Serial Port (COM13)",
    // whose last six characters are "COM13)"; the loop stops at the first match.
    if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) found = n;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace platform
