// The host check's facts on Linux. Everything is read from folders and small
// files (the device's node and its /sys entry, the processes' open files in
// /proc, the group database, installed programs, udev rules); no device is
// opened, so the check is safe to run on a port that is the system console.
// The folders follow the serial lookup's (posix_portmap.cpp) and
// SetHostFilesRoot, so that tests read fake trees.
#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/hostcheck.h"
#include "platform/portmap.h"
#include "platform/rfc2217.h"

namespace platform {

namespace {

std::mutex g_rootMutex;
std::string g_root;  // "" is /

std::string HostRoot() {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  return g_root;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const struct dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) == nullptr ? std::string() : std::string(real);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The command name of process `pid` from its stat line: "pid (comm) ...".
std::string CommandOf(const std::string& proc, const std::string& pid) {
  const std::string stat = FirstLine(proc + "/" + pid + "/stat");
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return "process";
  return stat.substr(open + 1, close - open - 1);
}

// The group database: the name of group `gid`, and whether `user` is listed
// as a member of it.
void GroupOf(const std::string& groupFile, unsigned gid, const std::string& user, std::string* name,
             bool* member) {
  std::ifstream in(groupFile);
  std::string line;
  while (std::getline(in, line)) {
    // name:password:gid:member,member
    std::vector<std::string> f;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t colon = line.find(':', at);
      if (colon == std::string::npos) break;
      f.push_back(line.substr(at, colon - at));
      at = colon + 1;
    }
    if (f.size() < 3 || !IsNumber(f[2]) || std::strtoul(f[2].c_str(), nullptr, 10) != gid) continue;
    *name = f[0];
    std::string members = line.substr(at);
    members += ",";
    for (size_t from = 0, comma; (comma = members.find(',', from)) != std::string::npos; from = comma + 1)
      if (!user.empty() && members.substr(from, comma - from) == user) *member = true;
    return;
  }
}

// The USB device above a tty's /sys entry: the first folder upwards that
// has idVendor, "vvvv:pppp"; empty for a port that is not on USB.
std::string UsbIdAbove(const std::string& sysTty, const std::string& name) {
  std::string at = RealPath(sysTty + "/" + name + "/device");
  for (int up = 0; up < 8 && at.size() > 1; ++up) {
    const std::string vendor = FirstLine(at + "/idVendor");
    if (!vendor.empty()) return vendor + ":" + FirstLine(at + "/idProduct");
    at = at.substr(0, at.find_last_of('/'));
  }
  return std::string();
}

// Whether a udev rule under `root` sets ID_MM_DEVICE_IGNORE for the USB
// device "vvvv:pppp".
bool IgnoreRuleFor(const std::string& root, const std::string& usbId) {
  const size_t colon = usbId.find(':');
  if (colon == std::string::npos) return false;
  const std::string vendor = "ATTRS{idVendor}==\"" + usbId.substr(0, colon) + "\"";
  const std::string product = "ATTRS{idProduct}==\"" + usbId.substr(colon + 1) + "\"";
  for (const char* folder : {"/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/etc/udev/rules.d"}) {
    for (const std::string& file : Entries(root + folder)) {
      if (file.size() < 6 || file.compare(file.size() - 6, 6, ".rules") != 0) continue;
      std::ifstream in(root + folder + "/" + file);
      std::string line;
      while (std::getline(in, line)) {
        if (line.find('#') == line.find_first_not_of(" \t")) continue;  // a comment
        if (line.find(vendor) != std::string::npos && line.find(product) != std::string::npos &&
            line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos)
          return true;
      }
    }
  }
  return false;
}

}  // namespace

void SetHostFilesRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_root = root == "/" ? std::string() : root;
}

PortFacts GatherPortFacts(int com) {
  PortFacts f;
  f.system = PortFacts::kPosix;
  f.com = com;
  f.label = "COM" + std::to_string(com);
  std::string dev, sysTty, proc;
  SerialLookupFolders(&dev, &sysTty, &proc);
  const std::string root = HostRoot();

  for (const ComPortRoute& r : ComPortRoutes()) {
    if (r.port == com) f.fromSettings = r.fromSettings;
    if (!r.fromSettings && (r.port > 0 || !r.refused.empty())) f.serialDevices.push_back(r.device);
  }
  f.device = ComPortDevice(com);
  f.network = rfc2217::IsNetworkPath(f.device);

  // Programs that take serial adapters: installed, and running.
  std::set<std::string> running;
  for (const std::string& pid : Entries(proc))
    if (IsNumber(pid)) running.insert(CommandOf(proc, pid));
  const struct {
    const char* name;
    std::vector<const char*> paths;
  } kProbers[] = {{"ModemManager", {"/usr/sbin/ModemManager", "/usr/bin/ModemManager", "/sbin/ModemManager"}},
                  {"brltty", {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty"}}};
  for (const auto& p : kProbers) {
    bool installed = false;
    for (const char* path : p.paths) installed = installed || Exists(root + path);
    const bool runs = running.count(p.name) != 0;
    if (installed || runs) f.probers.emplace_back(p.name, runs);
  }

  if (f.device.empty() || f.network) return f;
  struct stat st;
  f.exists = stat(f.device.c_str(), &st) == 0;
  if (!f.exists) return f;

  // Permissions, with the user's groups as the database and this login see them.
  f.accessible = access(f.device.c_str(), R_OK | W_OK) == 0;
  f.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  unsigned primaryGid = unsigned(getgid());
  if (const struct passwd* pw = getpwuid(geteuid())) {
    f.user = pw->pw_name;
    primaryGid = unsigned(pw->pw_gid);
  }
  GroupOf(root + "/etc/group", unsigned(st.st_gid), f.user, &f.group, &f.userInGroup);
  if (f.group.empty()) f.group = std::to_string(st.st_gid);
  f.userInGroup = f.userInGroup || primaryGid == unsigned(st.st_gid);
  f.sessionHasGroup = getegid() == st.st_gid;
  std::vector<gid_t> groups(size_t(std::max(getgroups(0, nullptr), 0)));
  if (!groups.empty() && getgroups(int(groups.size()), groups.data()) >= 0)
    f.sessionHasGroup = f.sessionHasGroup || std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();

  // Who holds it: the processes with the device among their open files
  // (only those this user may look into can be seen).
  const std::string real = RealPath(f.device);
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : Entries(proc)) {
    if (!IsNumber(pid) || pid == self) continue;
    for (const std::string& fd : Entries(proc + "/" + pid + "/fd")) {
      char target[PATH_MAX];
      const ssize_t n = readlink((proc + "/" + pid + "/fd/" + fd).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (target == f.device || target == real) {
        f.holders.push_back(CommandOf(proc, pid) + ", process " + pid);
        break;
      }
    }
  }
  f.systemUse = SystemTtyUse(f.device);

  // A USB adapter: its identity, and the latency timer of its driver.
  const std::string name = real.empty() ? f.device.substr(f.device.find_last_of('/') + 1)
                                        : real.substr(real.find_last_of('/') + 1);
  f.usbId = UsbIdAbove(sysTty, name);
  f.usb = !f.usbId.empty();
  if (f.usb) f.ignoreRuleCovers = IgnoreRuleFor(root, f.usbId);
  const std::string latency = sysTty + "/" + name + "/device/latency_timer";
  const std::string value = FirstLine(latency);
  if (IsNumber(value)) {
    f.latencyMs = std::atoi(value.c_str());
    f.latencyFile = latency;
    f.latencyWritable = access(latency.c_str(), W_OK) == 0;
  }
  return f;
}

}  // namespace platform
