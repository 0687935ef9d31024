// Where the program keeps its settings file. The file is named after the
// executable (its path with the extension ".INI"); this decides the folder it
// lives in, which is the one thing the two systems do differently.
#pragma once

#include <string>

namespace platform {

// The settings file to read at start and write at exit, given `beside`, the
// file of that name beside the executable. Linux keeps it there while that
// folder can be written (a program run from its build or unpacked folder) and
// otherwise in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config) under the same file name, creating that folder when it is
// missing, so that an installed program still keeps its port. Windows follows
// the same rule with %APPDATA%\flash as the user's folder (a program in
// Program Files cannot write beside itself).
std::string SettingsFileFor(const std::string& beside);

}  // namespace platform
