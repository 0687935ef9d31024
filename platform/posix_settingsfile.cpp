// The settings file of an installed program: /usr/bin cannot be written by
// the people who run the program from there, so a file beside it would never
// keep the chosen port. Such a program keeps it in the user's configuration
// folder instead, as every desktop program on Linux does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_common.h"
#include "platform/settingsfile.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// $XDG_CONFIG_HOME, else ~/.config; empty when the user has no home at all.
std::string ConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }

// Makes `folder` and its missing parents, private to the user.
bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string SettingsFileFor(const std::string& beside) {
  if (beside.empty()) return beside;
  const std::string programFolder = FolderOf(beside);
  struct stat st;
  if (stat(programFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(programFolder.c_str(), W_OK) == 0) {
    return beside;
  }
  const std::string folder = ConfigFolder();
  if (folder.empty()) return beside;  // nowhere better: the write will fail as before
  MakeFolders(folder);  // a failure shows when the file is written
  return folder + "/" + NameOf(beside);
}

}  // namespace platform
