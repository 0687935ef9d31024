// The console program's command line: the usage text, reading the options,
// and mapping the device paths and network ports given to --port onto COM
// numbers through the host system's side (Terminal.h).
#include "app/console/Options.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "app/console/Terminal.h"
#include "platform/netaddress.h"
#include "station/UnitRecord.h"

namespace console {

// As a printf-style format, its eight %c take, in order: the letter of the five flash-run- names,
// the variant named in the description, and the two letters in the settings file's name. A caller
// must therefore pass eight char arguments.
const char kUsage[] =
    "usage: flash-run-%c [--port P]... [--units N] [--ini FILE] [--json] [--timeout-s S]\n"
    "                  [--allow-console] [--auto] [--unlocked]\n"
    "                  [--record FILE [--record-format jsonl|csv]]\n"
    "       flash-run-%c --list-ports [--ini FILE]\n"
    "       flash-run-%c --check-port [P] [--ini FILE]\n"
    "       flash-run-%c --help-errors\n"
    "       flash-run-%c --version\n"
    "\n"
    "Writes the built-in firmware of variant %c into transceivers, one unit after\n"
    "another, and shows each step as the window does.\n"
    "\n"
    "  --port P       COM port number (1-256, mapped as the window maps it: key COMn\n"
    "                 of [Ports] in the settings file, else the n-th serial device\n"
    "                 found; see --list-ports), a device path, or a network serial\n"
    "                 port rfc2217://HOST:PORT (a server's serial port over\n"
    "                 Telnet's COM-PORT option, RFC 2217; not on Windows); give it\n"
    "                 several times to write several transceivers at once\n"
    "                 (default: port 1)\n"
    "  --units N      write N units on every port without asking; without it the\n"
    "                 program waits for Enter before each unit (q and Enter, or end\n"
    "                 of input, ends)\n"
    "  --ini FILE     settings file holding the port mapping (default: the window\n"
    "                 program's, flash-%c.INI beside flash-%c, or in ~/.config when\n"
    "                 that folder cannot be written; read only, never written);\n"
    "                 Linux only: on Windows the system maps its COM ports\n"
    "  --json         one JSON record per unit on standard output; the step lines\n"
    "                 go to standard error\n"
    "  --timeout-s S  give up on a unit after S seconds (cancelled, code -1)\n"
    "  --list-ports   show which device each COM number reaches, and end\n"
    "  --allow-console  let a [Ports] entry or --port PATH open a tty that is the\n"
    "                 system console or has a login on it (refused without it;\n"
    "                 never reached by number)\n"
    "  --auto         write each unit as soon as it is connected, without Enter:\n"
    "                 the port is tried about once a second, quietly, until a\n"
    "                 unit answers; after a unit, the next is written only once\n"
    "                 the last one was taken off (the port went unanswered).\n"
    "                 Ends after --units N units on every port, else at Ctrl-C\n"
    "  --check-port [P]  check the host for port P (default: the ports of --port,\n"
    "                 else COM1): the device, its permissions, who holds it,\n"
    "                 programs that probe serial adapters, the adapter's latency;\n"
    "                 each problem with the command that mends it. Ends with 0\n"
    "                 when no problem was found, 1 otherwise\n"
    "  --unlocked     let --port choose the ports where the settings file locks\n"
    "                 them (LockPort=1 in section [Station])\n"
    "  --help-errors  every error code a unit can end with: its message, the step\n"
    "                 it comes from, likely causes at the bench and what to try\n"
    "  --record FILE  append a record of every unit to FILE: one line each, with\n"
    "                 the time, host, port and cable, the firmware's identity,\n"
    "                 the result, error code, step and error text; JSON Lines for\n"
    "                 a name ending in .jsonl (or .json, .ndjson), CSV with a\n"
    "                 header for .csv\n"
    "  --record-format jsonl|csv  the record's format whatever FILE's name\n"
    "  --version      the program's version, its variant and the identity of its\n"
    "                 built-in images (size, sum as the Standby step shows it,\n"
    "                 SHA-256), and end\n"
    "  --help         this text\n"
    "\n"
    "An option's value may also follow an equals sign: --units=25.\n"
    "\n"
    "A line counts the units at the end (\"3 passed, 1 failed\"); at the bench,\n"
    "after every unit.\n"
    "\n"
    "Two --port arguments that reach the same device are refused. A device path\n"
    "or network port takes a COM number from 200 up that nothing else uses.\n"
    "\n"
    "A unit the program ends itself has a negative code: -1 (Timeout) after\n"
    "--timeout-s, -2 (Cancelled) after Ctrl-C or a lost output. --help-errors\n"
    "lists every code.\n"
    "\n"
    "Exit code: 0 when every unit succeeded, 1 when one failed, 2 for a bad\n"
    "command line (also two ports reaching one device), 3 when another copy is\n"
    "running, 4 when the output was lost (standard output or error closed or\n"
    "unwritable, a --json record not written: the running units are cancelled and\n"
    "the ports closed), 5 when every unit succeeded but a --record line was not\n"
    "written (said on standard error; the units went on), 6 when the built-in\n"
    "firmware differs from what the program's build recorded (a damaged program\n"
    "file: no unit is written), 130 after Ctrl-C (on Windows also Ctrl-Break or the\n"
    "console window closed; the running units are cancelled and the ports closed).\n";

namespace {

// Device paths and network ports get COM numbers from here up, clear of the
// numbered ports.
const int kFirstDevicePort = 200;

// Accepts only a whole base-10 number within [minimum, maximum]. "25x" and an empty text fail, and
// a value too large for long is clamped by strtol and then fails the range test. `out` is left
// untouched on failure, though strtol still lets leading spaces and a sign through.
bool ParseLong(const char* text, long minimum, long maximum, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < minimum || v > maximum) return false;
  out = v;
  return true;
}

}  // namespace

bool Parse(int argc, char** argv, Options& o, std::string& error) {
  // Options that take no value; giving one with '=' is refused below.
  static const char* const kFlags[] = {"--help",   "--help-errors", "--json",   "--list-ports",
                                       "--allow-console", "--auto", "--unlocked", "--version"};
  // Options that take a value, read from after '=' or from the next argument.
  static const char* const kValued[] = {"--port", "--ini", "--units", "--timeout-s", "--record", "--record-format"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h") arg = "--help";
    // "--units=3" is "--units 3"; the option's name is what comes before "=".
    const size_t equals = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
    // For an argument not starting with "--", the whole of it is the name, so "-x" or a bare "3"
    // fails as unknown below.
    std::string name = arg.substr(0, equals);
    // The station's options. --check-port takes its port only when one
    // follows ("--check-port 3", "--check-port=3"); the port is then read
    // as --port's.
    if (name == "--check-port") {
      o.checkPort = true;
      // "--check-port" at the end, or followed by an option ("--check-port --ini f"), checks the
      // default ports. Any other next argument, "3" or a device path, is taken as the port, as is
      // the text after '='.
      if (equals == std::string::npos && (i + 1 >= argc || argv[i + 1][0] == '-')) continue;
      // Renamed to --port, the value goes through --port's parsing and duplicate check, joins
      // o.ports and sets portsGiven.
      name = "--port";
    }
    bool flag = false, valued = false;
    for (const char* f : kFlags) flag = flag || name == f;
    for (const char* v : kValued) valued = valued || name == v;
    if (!flag && !valued) {
      // A leading '-' picks the wording: "unknown option --foo" but "unknown argument foo".
      error = (arg[0] == '-' ? "unknown option " : "unknown argument ") + name;
      return false;
    }
    if (flag) {
      // "--json=1" is refused rather than read as --json.
      if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
      if (name == "--help") o.help = true;
      if (name == "--help-errors") o.helpErrors = true;
      if (name == "--json") o.json = true;
      if (name == "--list-ports") o.listPorts = true;
      if (name == "--allow-console") o.allowConsole = true;
      if (name == "--auto") o.autoStart = true;
      if (name == "--unlocked") o.unlocked = true;
      if (name == "--version") o.version = true;
      continue;
    }
    std::string given;
    // Without '=', the next argument is consumed as the value whatever it looks like: "--ini
    // --json" sets the settings file to "--json".
    if (equals != std::string::npos) {
      given = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      given = argv[++i];
    }
    // An option that comes last on the line, or "--units=", has an empty value and is refused.
    if (given.empty()) {
      error = name + " needs a value";
      return false;
    }
    const char* value = given.c_str();
    if (name == "--port") {
      long n = 0;
      std::string number = given;
      // "COM3" and "com3" become "3". The prefix alone ("COM") is left whole, so it fails as a
      // number and, having no slash, is refused.
      if (number.size() > 3 && (number.compare(0, 3, "COM") == 0 || number.compare(0, 3, "com") == 0))
        number = number.substr(3);
      PortArg p;
      // Every numeric form gets the label "COMn", so "3", "COM3" and "com3" count as the same port
      // in the duplicate check below.
      if (ParseLong(number.c_str(), 1, 256, n)) {
        p.com = int32_t(n);
        p.label = "COM" + std::to_string(n);
      } else if (platform::rfc2217::IsNetworkPath(value)) {
        p.kind = PortArg::kNetwork;
        p.label = value;
      } else if (std::strchr(value, '/') != nullptr || std::strchr(value, '\\') != nullptr) {
        p.kind = PortArg::kDevice;
        p.label = value;
      } else {
        error = std::string("--port takes a COM number (1-256), a device path or rfc2217://HOST:PORT, not '") +
                value + "'";
        return false;
      }
      // Only equal labels are caught here; two different labels that reach one device are refused
      // by MapPorts.
      for (const PortArg& q : o.ports)
        if (q.label == p.label) {
          error = "port " + p.label + " given twice";
          return false;
        }
      o.ports.push_back(p);
      o.portsGiven = true;
    } else if (name == "--ini") {
      o.ini = value;
    } else if (name == "--units") {
      // The lowest accepted count is 1, so units stays 0 only when --units is absent; Console
      // takes 0 to mean the bench waits for Enter.
      if (!ParseLong(value, 1, 999999, o.units)) {
        error = std::string("--units takes a number from 1, not '") + value + "'";
        return false;
      }
    } else if (name == "--record") {
      o.record = given;
    } else if (name == "--record-format") {
      station::RecordFormat f;
      if (!station::FormatFromWord(given, f)) {
        error = "--record-format takes jsonl or csv, not '" + given + "'";
        return false;
      }
      // Only the checked word is kept; the RecordFormat is worked out again from it when the
      // record writer is made.
      o.recordFormat = given;
    } else if (name == "--timeout-s") {
      char* end = nullptr;
      o.timeoutS = std::strtod(value, &end);
      // The negated test also refuses a NaN, and the upper bound refuses "inf"; "1e3" passes as
      // 1000 seconds. On refusal o.timeoutS already holds the rejected number, but Parse returns
      // false.
      if (end == value || *end != '\0' || !(o.timeoutS > 0) || o.timeoutS > 4000000) {
        error = std::string("--timeout-s takes a positive number of seconds, not '") + value + "'";
        return false;
      }
    }
  }
  // With no --port the run uses COM1, which ApplyStationLock replaces with the station's ports
  // while portsGiven is false.
  if (o.ports.empty()) o.ports.push_back({PortArg::kNumber, 1, "COM1"});
  // The record's format: named, or told by the file's extension.
  if (!o.recordFormat.empty() && o.record.empty()) {
    error = "--record-format needs --record FILE";
    return false;
  }
  station::RecordFormat format;
  // Without --record-format, the file's name must tell the format; `format` is only tested here,
  // not kept.
  if (!o.record.empty() && o.recordFormat.empty() && !station::FormatFromName(o.record, format)) {
    error = "cannot tell the record format of '" + o.record +
            "': name the file .jsonl or .csv, or give --record-format jsonl|csv";
    return false;
  }
  return true;
}

bool ApplyStationLock(Options& o, const std::vector<int32_t>& stationPorts, std::string& error) {
  // Checking a port is no choice of port: allowed on a locked station.
  if (o.portsGiven && !o.unlocked && !o.checkPort) {
    error = "the settings file locks the ports of this station (LockPort=1 in [Station]): --port needs --unlocked";
    return false;
  }
  if (o.portsGiven) return true;
  // Without --port, the station's ports replace the COM1 that Parse put in; an empty station list
  // falls back to COM1 again.
  o.ports.clear();
  for (int32_t com : stationPorts) o.ports.push_back({PortArg::kNumber, com, "COM" + std::to_string(com)});
  if (o.ports.empty()) o.ports.push_back({PortArg::kNumber, 1, "COM1"});
  return true;
}

bool MapPorts(Options& o, std::string& error) {
  // COM numbers given outright are reserved first, so a device path never takes one of them, even
  // when it comes earlier on the command line.
  std::set<int32_t> taken;
  for (const PortArg& p : o.ports)
    if (p.kind == PortArg::kNumber) taken.insert(p.com);
  int32_t next = kFirstDevicePort;
  for (PortArg& p : o.ports) {
    if (p.kind == PortArg::kNumber) continue;
    while (next <= 256 && (taken.count(next) != 0 || !PortDevice(next).empty())) ++next;
    if (next > 256) {
      error = "no COM number is left for " + p.label + ": the settings file maps every one from " +
              std::to_string(kFirstDevicePort) + " to 256";
      return false;
    }
    // The post-increment makes the next device or network port start its search one higher, so no
    // two of them share a number.
    p.com = next++;
    if (p.kind == PortArg::kNetwork) {
      std::string why;
      if (!MapPortToNetwork(p.com, p.label, &why)) {
        error = why.empty() ? "cannot use the network port " + p.label + " here" : why;
        return false;
      }
    } else if (!MapPortToDevice(p.com, p.label)) {
      error = "cannot use the device " + p.label + " here";
      return false;
    }
  }
  // Compared only after every port is mapped, since device and network ports reach no device
  // before that; empty device names never count as a match.
  std::vector<std::string> devices;
  for (const PortArg& p : o.ports) devices.push_back(PortDevice(p.com));
  // Each pair is tested once (j < i), and the error names the earlier port first. --port 3 and
  // --port /dev/ttyUSB0, when COM3 maps to that device, are refused.
  for (size_t i = 0; i < o.ports.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (!devices[i].empty() && devices[i] == devices[j]) {
        error = "ports " + o.ports[j].label + " and " + o.ports[i].label + " reach the same device (" + devices[i] +
                "); give each transceiver's port once";
        return false;
      }
  return true;
}

}  // namespace console
