// The lines of `--list-ports` on Windows, from what the system tells of its
// COM ports (platform/portnames.h), kept apart from the system calls so that
// the choice between a port's friendly name and its kernel device is tested
// on any machine.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace console {

// One line per COM number found in either list, by number: "COM7   USB
// Serial Port (COM7)" where the device list names the port, else its kernel
// device as the DOS names give it ("COM1   \Device\Serial0").
std::vector<std::string> PortLines(const std::map<int, std::string>& dosDevices,
                                   const std::map<int, std::string>& friendlyNames);

}  // namespace console
