// Which device a COM number reaches on Linux (posix_portmap.cpp); the tty
// and handle code of posix_comm.cpp asks it at every open.
#pragma once

#include <string>

namespace platform {

// The device path COM `port` opens, empty when it reaches none.
std::string ComPortDevice(int port);

// Why `device` must not be opened: it is the system console, or a login is
// on it ("the system console", "a login is on it (getty, process 612)");
// empty when it may be (or when the settings or the program allow it).
std::string RefusedSystemTty(const std::string& device);

// The same whatever the settings or the program allow (the host check
// tells it even where it is allowed).
std::string SystemTtyUse(const std::string& device);

// The folders the lookup reads for /dev, /sys/class/tty and /proc (tests
// point them at fake trees: SetSerialLookupFolders).
void SerialLookupFolders(std::string* devFolder, std::string* sysTtyFolder, std::string* procFolder);

}  // namespace platform
