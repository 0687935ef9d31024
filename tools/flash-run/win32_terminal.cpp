// The console program's system side on Windows: the console, Ctrl-C, and no
// device paths and no network serial ports (a port is a COM number there,
// "COM3" or 3).
#include <io.h>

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

bool UseSettingsFile(const std::string& /*ini*/) { return false; }

}  // namespace console
