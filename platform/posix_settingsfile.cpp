// The settings file of an installed program: /usr/bin cannot be written by
// the people who run the program from there, so a file beside it would never
// keep the chosen port. Such a program keeps it in the user's configuration
// folder instead, as every desktop program on Linux does.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// $XDG_CONFIG_HOME when it is an absolute path (the only kind the variable
// may hold), else ~/.config; empty when the user has no home at all.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  const char* env = std::getenv("HOME");
  if (env != nullptr && env[0] == '/') {
    home = env;
  } else if (const struct passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir != nullptr && pw->pw_dir[0] == '/') home = pw->pw_dir;
  }
  if (home.empty()) return std::string();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.config";
}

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
