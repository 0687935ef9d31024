// What Windows itself tells of its COM ports, for the console's port list:
// the DOS device names (every port, with the kernel device behind it) and the
// system's device list (the Ports class, with the names a person knows the
// adapters by). Linux has neither; its list comes from the port map.
#pragma once

#include <map>
#include <string>

namespace platform {

// COM number -> the kernel device its DOS name leads to ("\Device\Serial0").
std::map<int, std::string> ComPortDosDevices();

// COM number -> the friendly name of the port in the system's device list
// ("USB Serial Port (COM7)"); empty when the list names none (Wine).
std::map<int, std::string> ComPortFriendlyNames();

// The COM number of a port name ("COM7", "com12"), 0 for anything else;
// numbers run from 1 to 256 as the port dialogs take them.
int ComPortNumber(const std::string& name);

}  // namespace platform
