// The console program's system side on Windows: the console, Ctrl-C, and no
// device paths and no network serial ports (a port is a COM number there,
// "COM3" or 3).
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <atomic>
#include <csignal>

#include "tools/flash-run/Terminal.h"

namespace console {

namespace {
std::atomic<bool> g_interrupted(false);

void OnInterrupt(int) { g_interrupted = true; }
}  // namespace

bool IsTerminal(FILE* f) { return _isatty(_fileno(f)) != 0; }

void CatchInterrupt() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return g_interrupted; }

bool MapPortToDevice(int /*port*/, const std::string& /*device*/) { return false; }

bool MapPortToNetwork(int /*port*/, const std::string& url, std::string* why) {
  *why = url + ": network serial ports (rfc2217://) are not offered on Windows; give the number of a COM port";
  return false;
}

bool UseSettingsFile(const std::string& ini, std::string* why) {
  if (ini.empty()) return true;  // the system maps its COM ports; no table to read
  *why = "--ini has no meaning here: the system maps COM ports itself";
  return false;
}

void AllowConsolePorts() {}

std::vector<std::string> PortListing() {
  // Every DOS device name; the COM ports among them, by number.
  std::vector<char> names(65536);
  DWORD n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
  std::vector<std::pair<int, std::string>> ports;
  for (DWORD i = 0; i < n && names[i] != '\0';) {
    const std::string name(&names[i]);
    i += static_cast<DWORD>(name.size()) + 1;
    if (name.size() < 4 || name.size() > 6 || _strnicmp(name.c_str(), "COM", 3) != 0) continue;
    if (name.find_first_not_of("0123456789", 3) != std::string::npos) continue;
    const int number = std::atoi(name.c_str() + 3);
    if (number < 1 || number > 256) continue;
    char target[512] = "";
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) target[0] = '\0';
    ports.emplace_back(number, target);
  }
  std::sort(ports.begin(), ports.end());
  std::vector<std::string> lines;
  for (const auto& p : ports) {
    std::string com = "COM" + std::to_string(p.first);
    com.resize(7, ' ');
    lines.push_back(com + p.second);
  }
  return lines;
}

}  // namespace console
