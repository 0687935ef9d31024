// The console program's system side on Windows: the console, its events
// (Ctrl-C, Ctrl-Break, the window closing), and no device paths and no
// network serial ports (a port is a COM number there, "COM3" or 3).
#include <io.h>
#include <windows.h>

#include <vector>

#include <atomic>
#include <csignal>

#include "app/console/PortList.h"
#include "app/console/Terminal.h"
#include "platform/portnames.h"

namespace console {

namespace {
std::atomic<bool> g_interrupted(false);
std::atomic<bool> g_closing(false);
HANDLE g_portsClosed = nullptr;  // manual-reset event: set once the main loop has closed the ports

// The system ends the process some seconds after a close, log-off or
// shut-down event (5 s for a closed window), however the handler answers:
// the handler holds the process for at most kCloseWaitMs, and the main loop
// gives its cancelled units kClosingGraceMs of that to come back to Ready
// before the ports are closed regardless.
const DWORD kCloseWaitMs = 4500;
const unsigned kClosingGraceMs = 3000;
const unsigned kGraceMs = 5000;

void OnSignal(int) { g_interrupted = true; }

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_interrupted = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_closing = true;
      g_interrupted = true;
      // The process ends when this returns: not before the ports are closed.
      if (g_portsClosed != nullptr) WaitForSingleObject(g_portsClosed, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

// The live rows are drawn with the terminal's escape sequences (cursor up,
// clear to the end): a console that cannot be told to interpret them gets
// plain lines, as a log does, rather than escapes shown as text.
bool IsTerminal(FILE* f) {
  if (_isatty(_fileno(f)) == 0) return false;
  const HANDLE h = GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(FILE* f) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE h = GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CatchInterrupt() {
  g_portsClosed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::signal(SIGTERM, OnSignal);
  // Ctrl-C, Ctrl-Break and the window closing, through one handler; without
  // a console of its own (started detached) the C library's Ctrl-C remains.
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) std::signal(SIGINT, OnSignal);
}

bool Interrupted() { return g_interrupted; }

unsigned CancelGraceMs() { return g_closing ? kClosingGraceMs : kGraceMs; }

void PortsClosed() {
  if (g_portsClosed != nullptr) SetEvent(g_portsClosed);
}

std::string PortDevice(int port) {
  // The kernel device behind the name ("\Device\Serial0"): two COM names of
  // one device are one port. A name that is not there reaches none.
  const std::string name = "COM" + std::to_string(port);
  char target[512] = "";
  if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0 || target[0] == '\0') return std::string();
  return target;
}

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
  // Each port by the name the system's device list gives it, else by the
  // kernel device behind its DOS name.
  return PortLines(platform::ComPortDosDevices(), platform::ComPortFriendlyNames());
}

}  // namespace console
