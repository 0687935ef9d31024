// flash-run: the console program. It writes the built-in firmware into one
// transceiver after another, or into several at once, and tells a person
// (or a line log) what the window would: the same step lines and error texts
// from the same built-in text, through the same run core. See --help.
//
// This is its entry: the command line, the settings file's port table, the
// guard against a second copy, Ctrl-C, then the run (Console) and the last
// flush. Options.h reads the command line, Console.h schedules the ports,
// Bench.h is one port, Screen.h the terminal, Records.h the --json records;
// the host system's side is posix_terminal.cpp or win32_terminal.cpp.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console/Console.h"
#include "app/console/ErrorHelp.h"
#include "app/console/Options.h"
#include "app/console/PortCheck.h"
#include "app/console/Screen.h"
#include "app/console/Terminal.h"
#include "platform/winapi.h"
#include "profiles/profile.h"
#include "settings/clsEnviron.h"
#include "station/Identity.h"
#include "text/clsGTex.h"

int main(int argc, char** argv) {
  const char variant = char(Profile().variant - 'A' + 'a');
  console::Options options;
  std::string error;
  if (!console::Parse(argc, argv, options, error)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, error.c_str());
    std::fprintf(stderr, "try flash-run-%c --help\n", variant);
    return console::kExitBadCommandLine;
  }
  if (options.help) {
    std::printf(console::kUsage, variant, variant, variant, variant, variant, Profile().variant, variant, variant);
    return 0;
  }
  // The firmware's identity, and its check against the build's record.
  const std::string damaged = station::IdentityMismatch(station::BuiltinIdentity(), station::BuildRecordedImages());
  if (options.version) {
    const std::string program = std::string("flash-run-") + variant;
    std::fputs(station::VersionText(program, Profile().variant, station::BuiltinIdentity(), damaged).c_str(), stdout);
    return std::fflush(stdout) == EOF || std::ferror(stdout) != 0 ? console::kExitOutputLost : 0;
  }
  if (options.helpErrors) {
    clsGTex text;
    text.AttachLines(ProfileTextLines());
    // A table that did not reach its reader is not a success.
    const bool lost = std::fputs(console::ErrorHelpText(text, Profile().variant).c_str(), stdout) == EOF ||
                      std::fflush(stdout) == EOF || std::ferror(stdout) != 0;
    if (lost) std::fprintf(stderr, "flash-run-%c: the table of error codes was not written\n", variant);
    return lost ? console::kExitOutputLost : 0;
  }
  // The settings file's port table, read once, before anything opens.
  std::string why;
  if (!console::UseSettingsFile(options.ini, &why)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, why.c_str());
    return console::kExitBadCommandLine;
  }
  if (options.allowConsole) console::AllowConsolePorts();
  if (options.listPorts) {
    const std::vector<std::string> lines = console::PortListing();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("no COM port reaches a device\n");
    return 0;
  }
  // A station whose settings lock its ports writes those, and --port only
  // with --unlocked. The lock is read from the file the ports come from:
  // the window program's (a station locked for the window is locked here
  // too), or --ini.
  const std::string window = std::string("flash-") + variant;
  const clsEnviron::Station station =
      clsEnviron::ReadStation(options.ini.empty() ? clsEnviron::WindowSettingsFile(window) : options.ini);
  if (station.locked && !console::ApplyStationLock(options, station.ports, error)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, error.c_str());
    return console::kExitBadCommandLine;
  }
  // The settings file is known: the paths and addresses get their numbers.
  if (!console::MapPorts(options, error)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, error.c_str());
    return console::kExitBadCommandLine;
  }
  if (options.checkPort) {
    // Reads the host's state (Linux opens nothing; Windows opens the port
    // and closes it at once to tell whether it is in use); no copy guarded.
    bool anyProblem = false;
    for (const console::PortArg& p : options.ports) {
      bool problem = false;
      std::string report = console::CheckPortReport(p.com, &problem);
      if (p.kind != console::PortArg::kNumber) report = p.label + ": " + report;
      std::printf("%s", report.c_str());
      anyProblem = anyProblem || problem;
    }
    return std::fflush(stdout) == EOF ? console::kExitOutputLost : anyProblem ? 1 : 0;
  }
  if (!damaged.empty()) {
    std::fprintf(stderr, "flash-run-%c: no unit is written: %s\n", variant, damaged.c_str());
    return console::kExitDamaged;
  }
  // One copy of the console program per variant drives all its ports.
  const std::string guard = std::string(Profile().guardName) + " console";
  HANDLE mutex = CreateMutexA(nullptr, FALSE, guard.c_str());
  if (mutex == nullptr) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, clsEnviron::GuardFailureText(GetLastError()).c_str());
    return 1;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "flash-run-%c: another copy is running\n", variant);
    return 3;
  }
  console::CatchInterrupt();
  int rc = 0;
  {
    console::Console c(options);
    rc = c.Run();
  }  // every port is closed here
  console::PortsClosed();
  CloseHandle(mutex);
  // What is still buffered must reach the reader too.
  if ((std::fflush(stdout) == EOF || console::g_output.Lost()) && rc != console::kExitInterrupted) rc = console::kExitOutputLost;
  std::fflush(stderr);
  // The bench's reader thread may still wait for input.
  std::_Exit(rc);
}
