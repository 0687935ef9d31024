// COM numbers on Linux. Windows names serial ports COM1, COM2, ...; Linux
// names them by driver (/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0) and, for
// USB cables, by a stable name under /dev/serial/by-id. The program and its
// users speak of COM numbers, so this file decides which device each one
// reaches:
//
//   1. an entry COMn=<device> in section [Ports] of the settings file (read
//      once by the settings object and handed over as a table), or a device
//      the program mapped itself (the console program's --port PATH);
//   2. else the n-th serial device found, in this order:
//        the names under /dev/serial/by-id, sorted;
//        /dev/ttyUSB* and /dev/ttyACM* that no by-id name reached (machines
//          without udev), by kind and number;
//        the built-in ports /dev/ttyS* that have a UART behind them (their
//          type in /sys/class/tty is not 0), by number.
//
// Devices of other kinds coming and going never move a COM number; another
// serial cable can, so a bench with several cables names them in [Ports].
//
// A tty that is the system console (named in /sys/class/tty/console/active,
// or the target of a /dev/console link) or that a login holds (the
// controlling terminal of a process, a getty's line) is never found by
// number: on many machines the first built-in port is the console, and
// frames written there, or the speed 0 left at close, would take it from the
// people who log in on it. A table entry or a --port path naming such a tty
// is refused at open, unless the settings (or --allow-console) allow it.
//
// Nothing here opens a device: the lookup reads folder entries and small
// files of /sys and /proc only.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/portmap.h"
#include "platform/porttable.h"
#include "platform/rfc2217.h"
#include "platform/winapi.h"

namespace platform {

namespace {

// Made at its first use: a test sets the lookup folders from a static
// initialiser of its own, which may run before this file's.
struct PortMapState {
  std::mutex mutex;
  std::map<int, std::string> table;        // the settings file's [Ports]
  bool allowConsole = false;               // from the settings file
  bool allowConsoleByProgram = false;      // the console program's --allow-console
  std::map<int, std::string> mappedPorts;  // set by the program, ahead of the settings file
  std::string devFolder = "/dev";
  std::string sysTtyFolder = "/sys/class/tty";
  std::string procFolder = "/proc";
};

PortMapState& State() {
  static PortMapState state;
  return state;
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

// The first line of a small file, empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The tty's name (ttyS0, ttyUSB1) behind a path, through its links.
std::string TtyName(const std::string& path) {
  std::string real = Existing(path);
  if (real.empty()) real = path;
  const size_t slash = real.find_last_of('/');
  return slash == std::string::npos ? real : real.substr(slash + 1);
}

struct Folders {
  std::string dev, sysTty, proc;
};

// The ttys the system writes its console to: every name in
// console/active, and the target of a /dev/console link.
std::set<std::string> ConsoleNames(const Folders& f) {
  std::set<std::string> names;
  std::ifstream in(f.sysTty + "/console/active");
  std::string name;
  while (in >> name) names.insert(name);
  struct stat st;
  const std::string console = f.dev + "/console";
  if (lstat(console.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string target = TtyName(console);
    if (!target.empty() && target != "console") names.insert(target);
  }
  return names;
}

// What the system itself uses among the ttys, read once per lookup however
// many devices it judges: the console's names at once, and the controlling
// terminals of all processes at the first tty that is not a console.
class SystemTtys {
 public:
  explicit SystemTtys(const Folders& f) : m_folders(f), m_consoles(ConsoleNames(f)) {}

  // Why the tty at `path` belongs to the system and not to a bench: empty
  // when it does not.
  std::string Use(const std::string& path) {
    const std::string name = TtyName(path);
    if (name.empty()) return std::string();
    if (m_consoles.count(name) != 0) return "the system console";
    const std::string holder = HolderOf(name);
    if (!holder.empty()) return "a login is on it (" + holder + ")";
    return std::string();
  }

 private:
  using DeviceNumber = std::pair<unsigned, unsigned>;  // major, minor

  // The process whose controlling terminal is the tty `name` (a getty
  // waiting on the line, a login shell), as "getty, process 612"; empty when
  // none is seen. The tty is told by the device number the kernel lists for
  // it in /sys/class/tty/<name>/dev, as processes list theirs in
  // /proc/<pid>/stat.
  std::string HolderOf(const std::string& name) {
    const std::string dev = FirstLine(m_folders.sysTty + "/" + name + "/dev");
    unsigned major = 0, minor = 0;
    if (std::sscanf(dev.c_str(), "%u:%u", &major, &minor) != 2) return std::string();
    if (!m_scanned) ScanProcesses();
    auto it = m_holders.find({major, minor});
    return it == m_holders.end() ? std::string() : it->second;
  }

  void ScanProcesses() {
    m_scanned = true;
    for (const std::string& pid : FolderEntries(m_folders.proc)) {
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = FirstLine(m_folders.proc + "/" + pid + "/stat");
      // pid (comm) state ppid pgrp session tty_nr ...; the command may hold
      // blanks and parentheses, so the fields are counted from the last ')'.
      const size_t open = stat.find('(');
      const size_t close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      char state = 0;
      long ppid = 0, pgrp = 0, session = 0;
      unsigned long ttyNr = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &ttyNr) != 5)
        continue;
      if (ttyNr == 0) continue;
      const DeviceNumber tty{unsigned((ttyNr >> 8) & 0xfff), unsigned((ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00))};
      m_holders.emplace(tty, stat.substr(open + 1, close - open - 1) + ", process " + pid);  // the first one seen
    }
  }

  const Folders& m_folders;
  std::set<std::string> m_consoles;
  bool m_scanned = false;
  std::map<DeviceNumber, std::string> m_holders;
};

struct Found {
  std::vector<std::string> devices;
  std::vector<std::pair<std::string, std::string>> skipped;  // device, why
};

Found FindSerialDevices(const Folders& f, SystemTtys& system) {
  Found found;
  std::set<std::string> reached;  // canonical paths already listed
  auto take = [&](const std::string& path) {
    const std::string why = system.Use(path);
    if (why.empty()) {
      found.devices.push_back(path);
    } else {
      found.skipped.emplace_back(path, why);
    }
  };
  const std::string byId = f.dev + "/serial/by-id";
  std::vector<std::string> links = FolderEntries(byId);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    const std::string path = byId + "/" + link;
    const std::string real = Existing(path);
    if (real.empty() || !reached.insert(real).second) continue;
    take(path);
  }
  const std::vector<std::string> names = FolderEntries(f.dev);
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const auto& entry : Numbered(names, prefix)) {
      const std::string path = f.dev + "/" + entry.second;
      const std::string real = Existing(path);
      if (real.empty() || !reached.insert(real).second) continue;
      take(path);
    }
  }
  for (const auto& entry : Numbered(names, "ttyS")) {
    if (!HasUart(f.sysTty, entry.second)) continue;
    const std::string path = f.dev + "/" + entry.second;
    if (Existing(path).empty()) continue;
    take(path);
  }
  return found;
}

struct Lookup {
  std::map<int, std::string> mapped;  // settings file, then the program's own on top
  bool allowConsole = false;
  Folders folders;
  // The serial devices in those folders: a scan, made only when a number
  // has no mapping.
  Found Scan(SystemTtys& system) const { return FindSerialDevices(folders, system); }
};

Lookup Gather() {
  Lookup l;
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  l.mapped = st.table;
  for (const auto& m : st.mappedPorts) l.mapped[m.first] = m.second;
  l.allowConsole = st.allowConsole || st.allowConsoleByProgram;
  l.folders = {st.devFolder, st.sysTtyFolder, st.procFolder};
  return l;
}

}  // namespace

std::string ComPortDevice(int port) {
  const Lookup l = Gather();
  auto it = l.mapped.find(port);
  if (it != l.mapped.end()) return it->second;
  SystemTtys system(l.folders);
  const std::vector<std::string> found = l.Scan(system).devices;
  if (port >= 1 && static_cast<size_t>(port) <= found.size()) return found[port - 1];
  return std::string();
}

std::string RefusedSystemTty(const std::string& device) {
  const Lookup l = Gather();
  if (l.allowConsole || rfc2217::IsNetworkPath(device)) return std::string();
  return SystemTtys(l.folders).Use(device);
}

std::string SystemTtyUse(const std::string& device) {
  if (rfc2217::IsNetworkPath(device)) return std::string();
  return SystemTtys(Gather().folders).Use(device);
}

void SerialLookupFolders(std::string* devFolder, std::string* sysTtyFolder, std::string* procFolder) {
  const Lookup l = Gather();
  *devFolder = l.folders.dev;
  *sysTtyFolder = l.folders.sysTty;
  *procFolder = l.folders.proc;
}

std::vector<ComPortRoute> ComPortRoutes() {
  const Lookup l = Gather();
  SystemTtys system(l.folders);
  const Found found = l.Scan(system);
  std::vector<ComPortRoute> routes;
  int last = static_cast<int>(found.devices.size());
  if (!l.mapped.empty()) last = std::max(last, l.mapped.rbegin()->first);
  for (int port = 1; port <= last; ++port) {
    auto it = l.mapped.find(port);
    if (it != l.mapped.end()) {
      std::string why;
      if (!rfc2217::IsNetworkPath(it->second)) why = system.Use(it->second);
      if (!why.empty() && l.allowConsole) why.clear();
      routes.push_back({port, it->second, true, why});
    } else if (static_cast<size_t>(port) <= found.devices.size()) {
      routes.push_back({port, found.devices[port - 1], false, std::string()});
    }
  }
  for (const auto& s : found.skipped) routes.push_back({0, s.first, false, s.second});
  return routes;
}

void SetPortTable(const PortTable& table) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.table.clear();
  for (const auto& entry : table.ports) {
    if (entry.first >= 1 && entry.first <= 256 && !entry.second.empty()) st.table[entry.first] = entry.second;
  }
  st.allowConsole = table.allowConsole;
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

void AllowSystemTtys(bool allow) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.allowConsoleByProgram = allow;
}

void SetSerialLookupFolders(const std::string& devFolder, const std::string& sysTtyFolder,
                            const std::string& procFolder) {
  PortMapState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.devFolder = devFolder.empty() ? "/dev" : devFolder;
  st.sysTtyFolder = sysTtyFolder.empty() ? "/sys/class/tty" : sysTtyFolder;
  st.procFolder = procFolder.empty() ? "/proc" : procFolder;
}

}  // namespace platform
