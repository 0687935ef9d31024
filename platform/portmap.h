// Which device a COM number reaches on Linux (posix_portmap.cpp); the tty
// and handle code of posix_comm.cpp asks it at every open.
#pragma once

#include <string>

namespace platform {

// The device path COM `port` opens, empty when it reaches none.
std::string ComPortDevice(int port);

}  // namespace platform
