// The host check's facts on Windows: whether the COM port exists, whether
// another program holds it, and the COM ports with the names the system
// gives them (Device Manager's "USB Serial Port (COM3)"). The system maps
// its ports itself, so there is no device, group or prober to look at.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/hostcheck.h"

namespace platform {

namespace {

// The device class of ports (COM & LPT).
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The number of "COMn", 0 for another name.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || _strnicmp(name.c_str(), "COM", 3) != 0) return 0;
  if (name.find_first_not_of("0123456789", 3) != std::string::npos) return 0;
  const int n = std::atoi(name.c_str() + 3);
  return n >= 1 && n <= 256 ? n : 0;
}

// Friendly names of the present ports, by COM number: each port device's
// name ("USB Serial Port (COM3)") and its PortName value.
std::map<int, std::string> FriendlyNames() {
  std::map<int, std::string> names;
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA info;
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    char friendly[256] = "";
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, nullptr))
      continue;
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[32] = "";
    DWORD size = sizeof port - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      if (const int n = ComNumber(port)) names[n] = friendly;
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}

}  // namespace

PortFacts GatherPortFacts(int com) {
  PortFacts f;
  f.system = PortFacts::kWindows;
  f.com = com;
  f.label = "COM" + std::to_string(com);

  // Every DOS device name; the COM ports among them, by number.
  std::vector<char> all(65536);
  const DWORD n = QueryDosDeviceA(nullptr, all.data(), static_cast<DWORD>(all.size()));
  std::vector<int> ports;
  for (DWORD i = 0; i < n && all[i] != '\0';) {
    const std::string name(&all[i]);
    i += static_cast<DWORD>(name.size()) + 1;
    if (const int number = ComNumber(name)) ports.push_back(number);
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  const std::map<int, std::string> friendly = FriendlyNames();
  for (int p : ports) {
    auto it = friendly.find(p);
    f.comPorts.emplace_back("COM" + std::to_string(p), it == friendly.end() ? std::string() : it->second);
  }
  f.exists = std::find(ports.begin(), ports.end(), com) != ports.end();
  if (!f.exists) return f;

  // In use: only an open tells; a port this program may open is closed at
  // once, without a change of its settings.
  const std::string path = "\\\\.\\COM" + std::to_string(com);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    f.inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    f.exists = error != ERROR_FILE_NOT_FOUND;
  } else {
    CloseHandle(h);
  }
  return f;
}

}  // namespace platform
