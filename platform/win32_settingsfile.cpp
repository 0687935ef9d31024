// The settings file of a Windows program. Unpacked into a folder of its own
// (the portable zip) it keeps the file beside the executable, where it always
// was; installed into Program Files, where a standard user may not write, it
// keeps the file in the user's roaming application data instead
// (%APPDATA%\flash\), so that the chosen port survives the exit and never
// lands in the system's VirtualStore, where nobody would look for it.
#include <windows.h>

#include <string>

#include "platform/settingsfile.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether this user may make files in `folder`: the one sure answer on
// Windows is to make one (access lists, policies and read-only media all
// decide it), so a probe file is made there and deleted when it is closed.
bool CanWriteIn(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  const std::string probe = folder + "\\~flash-write-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// %APPDATA%\flash, made when missing; empty when the user has no such folder.
std::string UserSettingsFolder() {
  char appData[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  if (n == 0 || n >= sizeof appData) return std::string();
  const DWORD attributes = GetFileAttributesA(appData);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::string();
  const std::string folder = std::string(appData, n) + "\\flash";
  CreateDirectoryA(folder.c_str(), nullptr);  // a failure shows when the file is written
  return folder;
}

}  // namespace

std::string SettingsFileFor(const std::string& beside) {
  if (beside.empty() || CanWriteIn(FolderOf(beside))) return beside;
  const std::string folder = UserSettingsFolder();
  if (folder.empty()) return beside;  // nowhere better: the write will fail as before
  return folder + "\\" + NameOf(beside);
}

}  // namespace platform
