// The console program's command line: the usage text, the options it takes,
// their parsing, and the COM numbers given to device paths and network ports
// once the settings file is known. Also the program's exit codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

// The usage text; printf'd with the variant letter five times, then the
// variant's capital letter, then the variant letter twice.
extern const char kUsage[];

// Exit codes beside 0 and 1.
const int kExitBadCommandLine = 2;
const int kExitOutputLost = 4;
const int kExitInterrupted = 130;
// The station: a --record line that could not be written (the units went
// on); the built-in images differ from what the build recorded.
const int kExitRecordNotWritten = 5;
const int kExitDamaged = 6;

struct PortArg {
  enum Kind { kNumber, kDevice, kNetwork };
  Kind kind = kNumber;
  int32_t com = 0;    // for a device or network port: given by MapPorts
  std::string label;  // "COM3", the device path or the network address
};

struct Options {
  std::vector<PortArg> ports;
  std::string ini;
  long units = 0;  // 0: bench mode, ask before each unit
  bool json = false;
  double timeoutS = 0;  // 0: no limit
  bool help = false;
  bool helpErrors = false;  // --help-errors: the table of error codes
  bool listPorts = false;
  bool allowConsole = false;
  // The station: units started as they are connected (--auto), the host
  // check of the ports (--check-port), and --port allowed where the
  // settings file locks the port choice (--unlocked).
  bool autoStart = false;
  bool checkPort = false;
  bool unlocked = false;
  bool portsGiven = false;  // a --port (or --check-port P) was given
  // The station: --record FILE (its format from --record-format, else from
  // the file's extension), --version.
  std::string record;
  std::string recordFormat;  // "jsonl" or "csv"; empty: from the extension
  bool version = false;
};

// Reads the command line into `o`; false with the reason in `error` for a
// bad one. Without --port the program writes on COM1.
bool Parse(int argc, char** argv, Options& o, std::string& error);

// A station whose settings lock the port choice ([Station] LockPort=1):
// `stationPorts` are its ports (empty: COM1). Refuses --port without
// --unlocked (false, with the reason in `error`); else, without --port, the
// program writes the station's ports.
bool ApplyStationLock(Options& o, const std::vector<int32_t>& stationPorts, std::string& error);

// Gives the device paths and network ports their COM numbers, once the
// settings file is known: from COM200 up, numbers that reach no
// device yet ([Ports] or found) and that no --port names, so that a path
// never shadows a [Ports] entry. Then refuses two ports that reach the same
// device, before any port is opened: both units would go to one transceiver.
bool MapPorts(Options& o, std::string& error);

}  // namespace console
