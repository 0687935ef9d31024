// The COM ports Windows knows, by number: from the DOS device names, which
// every serial driver makes, and from the system's device list (SetupAPI, the
// Ports class), which holds the names Device Manager shows ("USB Serial Port
// (COM7)"). The port itself is opened by its DOS name either way.
#include <windows.h>
// After <windows.h>: SetupAPI's header needs its types.
#include <devguid.h>
#include <setupapi.h>

#include <cstdlib>
#include <vector>

#include "platform/portnames.h"

namespace platform {

int ComPortNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || _strnicmp(name.c_str(), "COM", 3) != 0) return 0;
  if (name.find_first_not_of("0123456789", 3) != std::string::npos || name[3] == '0') return 0;
  const int number = std::atoi(name.c_str() + 3);
  return number >= 1 && number <= 256 ? number : 0;
}

std::map<int, std::string> ComPortDosDevices() {
  std::map<int, std::string> ports;
  std::vector<char> names(65536);
  const DWORD n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
  for (DWORD i = 0; i < n && names[i] != '\0';) {
    const std::string name(&names[i]);
    i += static_cast<DWORD>(name.size()) + 1;
    const int number = ComPortNumber(name);
    if (number == 0) continue;
    char target[512] = "";
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) target[0] = '\0';
    ports[number] = target;
  }
  return ports;
}

std::map<int, std::string> ComPortFriendlyNames() {
  std::map<int, std::string> names;
  HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device;
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    // The COM name the port has now is the device key's "PortName" (a
    // printer port of the same class has "LPT1" there, and is left out).
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) continue;
    char portName[32] = "";
    DWORD size = sizeof portName - 1;
    DWORD type = 0;
    const LONG read = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) continue;
    portName[size < sizeof portName ? size : sizeof portName - 1] = '\0';
    const int number = ComPortNumber(portName);
    if (number == 0) continue;
    char friendly[256] = "";
    if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, nullptr) &&
        !SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_DEVICEDESC, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, nullptr)) {
      continue;
    }
    friendly[sizeof friendly - 1] = '\0';
    if (friendly[0] != '\0') names[number] = friendly;
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

}  // namespace platform
