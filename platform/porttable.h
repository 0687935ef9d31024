// The COM port table of the settings file ([Ports] COMn=device), handed to
// the platform by the settings object, which reads the file once at start.
// On Linux it says which device each COM number opens (posix_portmap.cpp);
// Windows maps its COM ports itself, and takes the table without using it.
#pragma once

#include <map>
#include <string>

namespace platform {

struct PortTable {
  std::map<int, std::string> ports;  // COM number -> device path or rfc2217://host:port
  // The table may name a tty that is the system console (or has a login on
  // it); without this such a device is never opened.
  bool allowConsole = false;
};

void SetPortTable(const PortTable& table);

}  // namespace platform
