// COM numbers on Linux. Windows names serial ports COM1, COM2, ...; Linux
// names them by driver (/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0) and, for
// USB cables, by a stable name under /dev/serial/by-id. The program and its
// users speak of COM numbers, so this file decides which device each one
// reaches:
//
//   1. an entry COMn=<device> in section [Ports] of the settings file, or a
//      device the program mapped itself (the console program's --port PATH);
//   2. else the n-th serial device found, in this order:
//        the names under /dev/serial/by-id, sorted;
//        /dev/ttyUSB* and /dev/ttyACM* that no by-id name reached (machines
//          without udev), by kind and number;
//        the built-in ports /dev/ttyS* that have a UART behind them (their
//          type in /sys/class/tty is not 0), by number.
//
// Devices of other kinds coming and going never move a COM number; another
// serial cable can, so a bench with several cables names them in [Ports].
// Nothing here opens a device: the lookup reads folder entries only.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/portmap.h"
#include "platform/settingsfile.h"
#include "platform/winapi.h"

namespace platform {

namespace {

// Made at its first use: a test sets the lookup folders from a static
// initialiser of its own, which may run before this file's.
struct PortMapState {
  std::mutex mutex;
  std::string settingsPath;                // empty: the program's own settings file
  std::map<int, std::string> mappedPorts;  // set by the program, ahead of the settings file
  std::string devFolder = "/dev";
  std::string sysTtyFolder = "/sys/class/tty";
};

PortMapState& State() {
  static PortMapState state;
  return state;
}

std::string DefaultSettingsPath() {
  char buffer[4096];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  std::string path(buffer, n);
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return SettingsFileFor(path + ".INI");
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// "COMn" (any case) with n in 1..256; 0 for anything else.
int ComNumber(const std::string& key) {
  std::string k = Upper(key);
  if (k.size() < 4 || k.size() > 6 || k.compare(0, 3, "COM") != 0 || k[3] == '0') return 0;
  int n = 0;
  for (size_t i = 3; i < k.size(); ++i) {
    if (k[i] < '0' || k[i] > '9') return 0;
    n = n * 10 + (k[i] - '0');
  }
  return n <= 256 ? n : 0;
}

// The COMn keys of section [Ports] of an initialisation file, as the
// toolkit's reader would give them: names compare without case, blanks
// around names and values are dropped, the first occurrence counts, empty
// values count as absent.
std::map<int, std::string> ReadPortsSection(const std::string& file) {
  std::map<int, std::string> ports;
  std::ifstream in(file);
  if (!in) return ports;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      inSection = close != std::string::npos && Upper(Trim(t.substr(1, close - 1))) == "PORTS";
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    int n = ComNumber(Trim(t.substr(0, eq)));
    if (n == 0 || ports.count(n) != 0) continue;
    std::string v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    ports[n] = v;
  }
  for (auto it = ports.begin(); it != ports.end();) {
    it = it->second.empty() ? ports.erase(it) : std::next(it);
  }
  return ports;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The number after `prefix` in `name`, or -1 when name is not prefix<digits>.
long Suffix(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  if (name.size() - prefix.size() > 6) return -1;
  long n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// Canonical path of something that exists, empty otherwise.
std::string Existing(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return std::string();
  return real;
}

// Devices named prefix<n> in the device folder, by number.
std::vector<std::pair<long, std::string>> Numbered(const std::vector<std::string>& names, const std::string& prefix) {
  std::vector<std::pair<long, std::string>> found;
  for (const std::string& name : names) {
    long n = Suffix(name, prefix);
    if (n >= 0) found.emplace_back(n, name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A built-in port is listed only when the kernel found a UART behind it;
// the other ttyS nodes exist on every machine whether or not there is a port.
bool HasUart(const std::string& sysTtyFolder, const std::string& name) {
  std::ifstream in(sysTtyFolder + "/" + name + "/type");
  long type = 0;
  return in && (in >> type) && type != 0;
}

std::vector<std::string> FindSerialDevices(const std::string& devFolder, const std::string& sysTtyFolder) {
  std::vector<std::string> devices;
  std::set<std::string> reached;  // canonical paths already listed
  const std::string byId = devFolder + "/serial/by-id";
  std::vector<std::string> links = FolderEntries(byId);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    const std::string path = byId + "/" + link;
    const std::string real = Existing(path);
    if (real.empty() || !reached.insert(real).second) continue;
    devices.push_back(path);
  }
  const std::vector<std::string> names = FolderEntries(devFolder);
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const auto& entry : Numbered(names, prefix)) {
      const std::string path = devFolder + "/" + entry.second;
      const std::string real = Existing(path);
      if (real.empty() || !reached.insert(real).second) continue;
      devices.push_back(path);
    }
  }
  for (const auto& entry : Numbered(names, "ttyS")) {
    if (!HasUart(sysTtyFolder, entry.second)) continue;
    const std::string path = devFolder + "/" + entry.second;
    if (Existing(path).empty()) continue;
    devices.push_back(path);
  }
  return devices;
}

struct Lookup {
  std::map<int, std::string> mapped;  // settings file, then the program's own on top
  std::string devFolder, sysTtyFolder;
  // The serial devices in those folders: a scan, made only when a number
  // has no mapping.
  std::vector<std::string> Found() const { return FindSerialDevices(devFolder, sysTtyFolder); }
};

Lookup Gather() {
  Lookup l;
  std::string file;
  std::map<int, std::string> own;
  {
    PortMapState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    file = st.settingsPath;
    own = st.mappedPorts;
    l.devFolder = st.devFolder;
    l.sysTtyFolder = st.sysTtyFolder;
  }
  if (file.empty()) file = DefaultSettingsPath();
  if (!file.empty()) l.mapped = ReadPortsSection(file);
  for (const auto& m : own) l.mapped[m.first] = m.second;
  return l;
}

}  // namespace

std::string ComPortDevice(int port) {
  const Lookup l = Gather();
  auto it = l.mapped.find(port);
  if (it != l.mapped.end()) return it->second;
  const std::vector<std::string> found = l.Found();
  if (port >= 1 && static_cast<size_t>(port) <= found.size()) return found[port - 1];
  return std::string();
}

std::vector<ComPortRoute> ComPortRoutes() {
  const Lookup l = Gather();
  const std::vector<std::string> found = l.Found();
  std::vector<ComPortRoute> routes;
  int last = static_cast<int>(found.size());
  if (!l.mapped.empty()) last = std::max(last, l.mapped.rbegin()->first);
  for (int port = 1; port <= last; ++port) {
    auto it = l.mapped.find(port);
    if (it != l.mapped.end()) {
      routes.push_back({port, it->second, true});
    } else if (static_cast<size_t>(port) <= found.size()) {
      routes.push_back({port, found[port - 1], false});
    }
  }
  return routes;
}

void SetSettingsFilePath(const std::string& path) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.settingsPath = path;
}

void MapComPort(int port, const std::string& device) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (device.empty()) {
    st.mappedPorts.erase(port);
  } else {
    st.mappedPorts[port] = device;
  }
}

void SetSerialLookupFolders(const std::string& devFolder, const std::string& sysTtyFolder) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.devFolder = devFolder.empty() ? "/dev" : devFolder;
  st.sysTtyFolder = sysTtyFolder.empty() ? "/sys/class/tty" : sysTtyFolder;
}

}  // namespace platform
