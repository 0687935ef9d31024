// What the host says about one COM port, for the host check: whether the
// device is there, who may open it and who holds it, what else on the
// machine takes serial adapters, and how a USB adapter is set. Gathered by
// the platform (posix_hostcheck.cpp reads /dev, /sys, /proc and /etc and
// opens no device; win32_hostcheck.cpp asks the system); the sentences a
// person reads are made from these facts elsewhere (app/HostCheck.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct PortFacts {
  enum System { kPosix, kWindows };
  System system = kPosix;
  int com = 0;
  std::string label;  // "COM3"

  // Linux: the device the COM number reaches, empty for none.
  std::string device;
  bool fromSettings = false;  // a [Ports] entry or --port, not a device found
  bool network = false;       // a network serial port: nothing of this host to check
  bool exists = false;
  std::vector<std::string> serialDevices;  // the serial devices found here
  // Permissions: whether this user may read and write the device.
  bool accessible = true;
  std::string group;           // the group owning the device
  bool groupMayUse = false;    // its mode lets the group read and write
  std::string user;            // this user's name
  bool userInGroup = false;    // the group database (or the primary group) has the user
  bool sessionHasGroup = false;  // this login's processes have the group already
  // Who else uses it.
  std::vector<std::string> holders;  // "minicom, process 812"
  std::string systemUse;             // "the system console", "a login is on it (...)"
  // Programs that probe or take USB serial adapters: name, and whether it runs.
  std::vector<std::pair<std::string, bool>> probers;
  bool ignoreRuleCovers = false;  // an installed udev rule keeps ModemManager off this adapter
  // A USB adapter.
  bool usb = false;
  std::string usbId;        // "0403:6001", vendor and product
  int latencyMs = -1;       // the latency timer, -1 when the driver has none
  std::string latencyFile;  // where it is set
  bool latencyWritable = false;

  // Windows: in use by another program, and the COM ports with their
  // friendly names.
  bool inUse = false;
  std::vector<std::pair<std::string, std::string>> comPorts;
};

// The facts of COM `com` (as the settings file and the program's own
// mappings route it).
PortFacts GatherPortFacts(int com);

}  // namespace platform
