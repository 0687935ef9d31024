// The console program's system side on Linux: terminals, signals, and
// device paths and network serial ports mapped onto COM numbers through the
// serial stand-in.
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "app/console/Terminal.h"
#include "platform/hooks.h"
#include "platform/portmap.h"
#include "platform/rfc2217.h"
#include "profiles/profile.h"
#include "settings/clsEnviron.h"

namespace console {

namespace {
std::atomic<bool> g_interrupted(false);

void OnInterrupt(int) { g_interrupted = true; }
}  // namespace

bool IsTerminal(FILE* f) { return isatty(fileno(f)) == 1; }

int TerminalColumns(FILE* f) {
  struct winsize ws = {};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void CatchInterrupt() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A reader that went away (`| head -1`) must not end the process with its
  // ports open: the write fails with EPIPE and the program ends in order.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool Interrupted() { return g_interrupted; }

unsigned CancelGraceMs() { return 5000; }

void PortsClosed() {}

std::string PortDevice(int port) {
  const std::string device = platform::ComPortDevice(port);
  if (device.empty()) return device;
  if (platform::rfc2217::IsNetworkPath(device)) {
    platform::rfc2217::Address address;
    std::string why;
    if (!platform::rfc2217::ParseUrl(device, &address, &why)) return device;
    return platform::rfc2217::CanonicalUrl(address);
  }
  char real[PATH_MAX];
  if (realpath(device.c_str(), real) == nullptr) return device;  // not there (yet): as named
  return real;
}

bool UseSettingsFile(const std::string& ini, std::string* why) {
  // Without --ini: the window program's file of this variant, so that a
  // [Ports] entry made for the window serves the console too.
  const std::string window = std::string("flash-") + char(Profile().variant - 'A' + 'a');
  return clsEnviron::LoadPortTable(ini.empty() ? clsEnviron::WindowSettingsFile(window) : ini, why);
}

void AllowConsolePorts() { platform::AllowSystemTtys(true); }

bool MapPortToDevice(int port, const std::string& device) {
  platform::MapComPort(port, device);
  return true;
}

std::vector<std::string> PortListing() {
  std::vector<std::string> lines;
  for (const platform::ComPortRoute& r : platform::ComPortRoutes()) {
    std::string com = r.port > 0 ? "COM" + std::to_string(r.port) : "-";
    com.resize(7, ' ');
    std::string line = com + r.device + (r.port == 0 ? "  skipped" : r.fromSettings ? "  [Ports]" : "  found");
    if (!r.refused.empty()) {
      line += r.port == 0 ? ": " + r.refused + ", never given a COM number"
                          : "  refused: " + r.refused + " (--allow-console, or AllowConsole=1 in [Ports])";
    }
    lines.push_back(line);
  }
  if (!lines.empty() && lines.front().compare(0, 1, "-") == 0) lines.insert(lines.begin(), "no COM port reaches a device");
  return lines;
}

bool MapPortToNetwork(int port, const std::string& url, std::string* why) {
  platform::rfc2217::Address address;
  std::string reason;
  if (!platform::rfc2217::ParseUrl(url, &address, &reason)) {
    *why = url + ": " + reason;
    return false;
  }
  platform::MapComPort(port, url);
  return true;
}

}  // namespace console
