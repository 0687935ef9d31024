// flash-run: the console program. It writes the built-in firmware into one
// transceiver after another, or into several at once, and tells a person
// (or a line log) what the window would: the same step lines and error texts
// from the same built-in text, through the same run core. See --help.
//
// Every port has its own controller and run core; one tick on one thread
// steps them all in turn, with the transmit tasks of every port, then sleeps
// 1 ms, as the window's tick does. Nothing is shared between threads but the
// count of Enter presses read at the bench (BenchInput).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/clsRunCore.h"
#include "app/console/BenchInput.h"
#include "app/console/Terminal.h"
#include "platform/winapi.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"
#include "sequence/clsMainSeq.h"
#include "settings/clsEnviron.h"
#include "text/clsGTex.h"
#include "toolkit/Timer.h"

namespace {

const char kUsage[] =
    "usage: flash-run-%c [--port P]... [--units N] [--ini FILE] [--json] [--timeout-s S]\n"
    "                  [--allow-console]\n"
    "       flash-run-%c --list-ports [--ini FILE]\n"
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
    "  --ini FILE     settings file holding the port mapping (default: the\n"
    "                 program's own, its path with the extension .INI, or that\n"
    "                 name in ~/.config when its folder cannot be written); Linux\n"
    "                 only: on Windows the system maps its COM ports\n"
    "  --json         one JSON record per unit on standard output; the step lines\n"
    "                 go to standard error\n"
    "  --timeout-s S  give up on a unit after S seconds (cancelled, code -1)\n"
    "  --list-ports   show which device each COM number reaches, and end\n"
    "  --allow-console  let a [Ports] entry or --port PATH open a tty that is the\n"
    "                 system console or has a login on it (refused without it;\n"
    "                 never reached by number)\n"
    "  --help         this text\n"
    "\n"
    "Two --port arguments that reach the same device are refused. A device path\n"
    "or network port takes a COM number from 200 up that nothing else uses.\n"
    "\n"
    "A unit the program ends itself has a negative code: -1 (Timeout) after\n"
    "--timeout-s, -2 (Cancelled) after Ctrl-C or a lost output.\n"
    "\n"
    "Exit code: 0 when every unit succeeded, 1 when one failed, 2 for a bad\n"
    "command line (also two ports reaching one device), 3 when another copy is\n"
    "running, 4 when the output was lost (standard output or error closed or\n"
    "unwritable, a --json record not written: the running units are cancelled and\n"
    "the ports closed), 130 after Ctrl-C (on Windows also Ctrl-Break or the\n"
    "console window closed; the running units are cancelled and the ports closed).\n";

// Exit codes beside 0 and 1.
const int kExitBadCommandLine = 2;
const int kExitOutputLost = 4;
const int kExitInterrupted = 130;

// The codes of a unit that the program itself ended.
const int32_t kCodeTimedOut = -1;
const int32_t kCodeCancelled = -2;

// Device paths and network ports get COM numbers from here up, clear of the
// numbered ports.
const int kFirstDevicePort = 200;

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
  bool listPorts = false;
  bool allowConsole = false;
};

// "rfc2217://..." in any case.
bool IsNetworkPort(const std::string& name) {
  static const char kScheme[] = "rfc2217://";
  if (name.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

bool ParseLong(const char* text, long minimum, long maximum, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < minimum || v > maximum) return false;
  out = v;
  return true;
}

bool Parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--json") {
      o.json = true;
      continue;
    }
    if (arg == "--list-ports") {
      o.listPorts = true;
      continue;
    }
    if (arg == "--allow-console") {
      o.allowConsole = true;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) {
      error = arg.compare(0, 2, "--") == 0 ? arg + " needs a value" : "unknown argument " + arg;
      return false;
    }
    ++i;
    if (arg == "--port") {
      long n = 0;
      std::string name = value;
      if (name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0))
        name = name.substr(3);
      PortArg p;
      if (ParseLong(name.c_str(), 1, 256, n)) {
        p.com = int32_t(n);
        p.label = "COM" + std::to_string(n);
      } else if (IsNetworkPort(value)) {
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
      for (const PortArg& q : o.ports)
        if (q.label == p.label) {
          error = "port " + p.label + " given twice";
          return false;
        }
      o.ports.push_back(p);
    } else if (arg == "--ini") {
      o.ini = value;
    } else if (arg == "--units") {
      if (!ParseLong(value, 1, 999999, o.units)) {
        error = std::string("--units takes a number from 1, not '") + value + "'";
        return false;
      }
    } else if (arg == "--timeout-s") {
      char* end = nullptr;
      o.timeoutS = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(o.timeoutS > 0) || o.timeoutS > 4000000) {
        error = std::string("--timeout-s takes a positive number of seconds, not '") + value + "'";
        return false;
      }
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  if (o.ports.empty()) o.ports.push_back({PortArg::kNumber, 1, "COM1"});
  return true;
}

// Gives the device paths and network ports their COM numbers, once the
// settings file is known: from kFirstDevicePort up, numbers that reach no
// device yet ([Ports] or found) and that no --port names, so that a path
// never shadows a [Ports] entry. Then refuses two ports that reach the same
// device, before any port is opened: both units would go to one transceiver.
bool MapPorts(Options& o, std::string& error) {
  std::set<int32_t> taken;
  for (const PortArg& p : o.ports)
    if (p.kind == PortArg::kNumber) taken.insert(p.com);
  int32_t next = kFirstDevicePort;
  for (PortArg& p : o.ports) {
    if (p.kind == PortArg::kNumber) continue;
    while (next <= 256 && (taken.count(next) != 0 || !console::PortDevice(next).empty())) ++next;
    if (next > 256) {
      error = "no COM number is left for " + p.label + ": the settings file maps every one from " +
              std::to_string(kFirstDevicePort) + " to 256";
      return false;
    }
    p.com = next++;
    if (p.kind == PortArg::kNetwork) {
      std::string why;
      if (!console::MapPortToNetwork(p.com, p.label, &why)) {
        error = why.empty() ? "cannot use the network port " + p.label + " here" : why;
        return false;
      }
    } else if (!console::MapPortToDevice(p.com, p.label)) {
      error = "cannot use the device " + p.label + " here";
      return false;
    }
  }
  std::vector<std::string> devices;
  for (const PortArg& p : o.ports) devices.push_back(console::PortDevice(p.com));
  for (size_t i = 0; i < o.ports.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (!devices[i].empty() && devices[i] == devices[j]) {
        error = "ports " + o.ports[j].label + " and " + o.ports[i].label + " reach the same device (" + devices[i] +
                "); give each transceiver's port once";
        return false;
      }
  return true;
}

// Whether the program's output still reaches its reader. A write or flush
// that fails (a closed pipe: SIGPIPE is ignored, so the write says EPIPE; a
// full disk) marks the output lost; the console then ends as after Ctrl-C.
class OutputState {
 public:
  // Writes text to f and flushes it when asked; false (and the output
  // lost) when either fails.
  bool Write(FILE* f, const std::string& text, bool flush) {
    errno = 0;
    const bool ok = std::fputs(text.c_str(), f) != EOF && (!flush || std::fflush(f) != EOF);
    if (!ok && !m_lost) {
      m_lost = true;
      m_why = errno != 0 ? std::strerror(errno) : "write failed";
    }
    return ok;
  }
  bool Lost() const { return m_lost; }
  const std::string& Why() const { return m_why; }

 private:
  bool m_lost = false;
  std::string m_why;
};

OutputState g_output;

// A line for the log on standard error.
void Diagnostic(const std::string& line) { g_output.Write(stderr, "flash-run: " + line + "\n", true); }

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Where the person reads: complete lines, and on a terminal a live status line
// under them that each new line first clears.
class Screen {
 public:
  Screen(FILE* out, bool live) : m_out(out), m_live(live) {}

  void Line(const std::string& text) {
    ClearStatus();
    g_output.Write(m_out, text + "\n", false);
    DrawStatus();
  }
  void SetStatus(const std::string& status) {
    if (!m_live || status == m_status) return;
    ClearStatus();
    m_status = status;
    DrawStatus();
  }
  bool Live() const { return m_live; }
  void Done() {
    ClearStatus();
    m_status.clear();
  }

 private:
  void ClearStatus() {
    if (m_live && m_drawn) g_output.Write(m_out, "\r\033[K", false);
    m_drawn = false;
  }
  void DrawStatus() {
    if (m_live && !m_status.empty()) {
      g_output.Write(m_out, m_status, false);
      m_drawn = true;
    }
    g_output.Write(m_out, "", true);
  }

  FILE* m_out;
  bool m_live;
  bool m_drawn = false;
  std::string m_status;
};

// One transceiver's port: its controller, its run core, and what the core
// tells, shown as the window's message area shows it: a line is printed once
// the next one begins (its end can still grow, "COM Open....." then "[OK]").
class Bench : public RunObserver {
 public:
  Bench(const PortArg& port, bool tagged, clsGTex& text, Screen& screen)
      : m_port(port), m_tag(tagged ? "[" + port.label + "] " : ""), m_screen(screen), m_core(m_seq, text, *this) {}

  const PortArg& Port() const { return m_port; }
  clsMainSeq& Seq() { return m_seq; }
  clsRunCore& Core() { return m_core; }

  // Running: from Start until the controller rests at Ready again.
  bool running = false;
  bool readyOnce = false;
  long unit = 0;       // units started
  long failed = 0;
  DWORD started = 0;
  int32_t code = 0;    // the unit's error, 0 so far
  int32_t percent = -1;

  void LinesAdded(const std::vector<RunLinePart>& parts, RunLines /*what*/) override {
    for (const RunLinePart& p : parts) {
      if (p.newLine) {
        FinishLine();
        m_open = p.text;
        m_hasOpen = true;
      } else {
        m_open += p.text;
        m_hasOpen = true;
      }
    }
  }

  // The error block itself follows as lines.
  void ErrorRaised(int32_t code, const std::string& /*message*/, bool /*fatal*/) override {
    if (running && this->code == 0) this->code = code;
  }

  void ProgressChanged(int32_t /*position*/, int32_t pc, const std::string& /*title*/) override {
    if (!m_screen.Live() && running && pc / 10 != percent / 10 && pc > 0) Print(std::to_string(pc / 10 * 10) + "%");
    percent = pc;
  }

  // The line still growing, printed as it stands (at the bench's prompt and
  // at the end).
  void FinishLine() {
    if (m_hasOpen) Print(m_open);
    m_open.clear();
    m_hasOpen = false;
  }

  std::string Status() const {
    if (!running) return "";
    char s[32];
    std::snprintf(s, sizeof s, "%3d%% ", percent < 0 ? 0 : percent);
    return m_tag + s + m_open;
  }

  void Print(const std::string& line) { m_screen.Line(m_tag + line); }

 private:
  PortArg m_port;
  std::string m_tag;
  Screen& m_screen;
  clsMainSeq m_seq;
  clsRunCore m_core;
  std::string m_open;
  bool m_hasOpen = false;
};

class Console {
 public:
  explicit Console(const Options& o)
      : m_o(o),
        m_table(ProfileSeqTable()),
        m_human(o.json ? stderr : stdout),
        m_screen(m_human, console::IsTerminal(m_human)) {
    m_text.AttachLines(ProfileTextLines());
    for (const PortArg& p : o.ports)
      m_benches.emplace_back(new Bench(p, o.ports.size() > 1, m_text, m_screen));
  }

  int Run() {
    if (m_o.units == 0) m_input = console::BenchInput::Start(std::cin);
    // To Ready on every port: the image sum is shown on the way.
    const DWORD begun = timeGetTime();
    while (!AllReady()) {
      Tick();
      if (console::Interrupted()) return kExitInterrupted;
      if (g_output.Lost()) {
        Diagnostic("the output is lost (" + g_output.Why() + ")");
        return kExitOutputLost;
      }
      if (TimedOut(begun)) {
        Diagnostic("the controller did not get ready");
        return 1;
      }
    }
    const ProfileConstants& profile = Profile();
    const unsigned sum = unsigned(m_benches[0]->Seq().RomImage().Sum16(profile.sumFirst, profile.sumLast));
    char line[32];
    std::snprintf(line, sizeof line, "sum %04X", sum);
    m_sum = line + 4;
    if (!m_o.json) m_screen.Line(line);

    // A lost output ends the program as Ctrl-C does: the running units are
    // cancelled, not finished. Nobody reads their outcome any more, so a
    // finished unit would be written again all the same, while finishing it
    // keeps the program (and the pipeline waiting for it) busy for up to a
    // whole unit; a cancelled write is the window's Cancel, which leaves
    // the transceiver to be written again.
    while (true) {
      if (console::Interrupted() || g_output.Lost()) {
        const bool lost = !console::Interrupted();
        if (lost) Diagnostic("the output is lost (" + g_output.Why() + "): the running units are cancelled");
        CancelAll();
        m_screen.Done();
        return lost ? kExitOutputLost : kExitInterrupted;
      }
      if (!StartUnits()) break;  // nothing more to write
      Tick();
    }
    m_screen.Done();
    for (auto& b : m_benches) b->FinishLine();
    if (g_output.Lost()) {
      Diagnostic("the output is lost (" + g_output.Why() + ")");
      return kExitOutputLost;
    }
    for (auto& b : m_benches)
      if (b->failed > 0) return 1;
    return 0;
  }

 private:
  void Tick() {
    for (auto& b : m_benches) {
      const int32_t before = b->Seq().State();
      const int32_t e = b->Core().Tick(b->Port().com);
      if (e != 0)
        Diagnostic(b->Port().label + ": error " + std::to_string(e) + " in state " + std::to_string(before) + " (" +
                   StateName(before) + ")");
      if (b->running) {
        if (b->Seq().State() == m_table.ready) {
          EndUnit(*b);
        } else if (TimedOut(b->started)) {
          Diagnostic(b->Port().label + ": unit " + std::to_string(b->unit) + " timed out in state " +
                     std::to_string(b->Seq().State()) + " (" + StateName(b->Seq().State()) + ")");
          if (b->code == 0) b->code = kCodeTimedOut;
          b->Core().Cancel();
        }
      }
    }
    toolkit::PumpTimers();
    if (m_screen.Live()) {  // a status line only on a terminal: not built for a log
      std::string status;
      for (auto& b : m_benches) {
        const std::string s = b->Status();
        if (s.empty()) continue;
        if (!status.empty()) status += " | ";
        status += s;
      }
      m_screen.SetStatus(status);
    }
    Sleep(1);
  }

  bool AllReady() {
    bool all = true;
    for (auto& b : m_benches) all = all && b->Seq().State() == m_table.ready;
    return all;
  }

  // Starts the next unit where one is due; false once every port is done.
  bool StartUnits() {
    bool more = false;
    bool anyRunning = false;
    for (auto& b : m_benches) anyRunning = anyRunning || b->running;
    for (auto& b : m_benches) {
      if (b->running) {
        more = true;
        continue;
      }
      if (m_o.units > 0) {
        if (b->unit >= m_o.units) continue;
        more = true;
        if (b->Seq().State() == m_table.ready) StartUnit(*b);
        continue;
      }
      more = true;
    }
    if (m_o.units > 0) return more;

    // At the bench: every port waits for Enter before its next unit.
    if (anyRunning) return true;
    if (!m_prompted) {
      for (auto& b : m_benches) b->FinishLine();
      m_screen.Line(m_benches.size() > 1 ? "Press Enter to write the next units (q to end)."
                                         : "Press Enter to write the next unit (q to end).");
      m_prompted = true;
    }
    if (m_input->Ended()) return false;
    if (m_input->Enters() > m_enterUsed) {
      ++m_enterUsed;
      m_prompted = false;
      for (auto& b : m_benches)
        if (b->Seq().State() == m_table.ready) StartUnit(*b);
    }
    return true;
  }

  void StartUnit(Bench& b) {
    ++b.unit;
    b.running = true;
    b.code = 0;
    b.percent = -1;
    b.started = timeGetTime();
    b.Seq().Start();
  }

  void EndUnit(Bench& b) {
    b.running = false;
    const double seconds = double(timeGetTime() - b.started) / 1000.0;
    if (b.code != 0) ++b.failed;
    char line[96];
    if (b.code == 0) {
      std::snprintf(line, sizeof line, "unit %ld ok %.3f", b.unit, seconds);
    } else {
      std::snprintf(line, sizeof line, "unit %ld error %d %.3f", b.unit, b.code, seconds);
    }
    b.FinishLine();
    b.Print(line);
    if (m_o.json) {
      std::string rec = "{\"unit\":" + std::to_string(b.unit) + ",\"port\":" + JsonString(b.Port().label) +
                        ",\"result\":\"" + (b.code == 0 ? "ok" : "error") + "\",\"code\":" + std::to_string(b.code) +
                        ",\"error\":" + JsonString(ErrorText(b));
      char tail[64];
      std::snprintf(tail, sizeof tail, ",\"seconds\":%.3f,\"sum\":\"%s\"}\n", seconds, m_sum.c_str());
      rec += tail;
      // One write, flushed: the record is told as written only when both
      // succeeded.
      if (!g_output.Write(stdout, rec, true))
        Diagnostic(b.Port().label + ": the record of unit " + std::to_string(b.unit) + " was not written (" +
                   g_output.Why() + ")");
    }
  }

  static std::string ErrorText(Bench& b) {
    if (b.code == 0) return "";
    if (b.code == kCodeTimedOut) return "Timeout";
    if (b.code == kCodeCancelled) return "Cancelled";
    return b.Core().ErrorName(b.code);
  }

  void CancelAll() {
    for (auto& b : m_benches)
      if (b->running && b->Seq().IsBusy()) {
        if (b->code == 0) b->code = kCodeCancelled;
        b->Core().Cancel();
      }
    // The next steps close the ports and come back to Ready; a port still
    // open after the grace is closed when its controller goes.
    const DWORD begun = timeGetTime();
    const DWORD grace = console::CancelGraceMs();
    while (!AllReady() && timeGetTime() - begun < grace) Tick();
  }

  bool TimedOut(DWORD started) const {
    if (m_o.timeoutS <= 0) return false;
    return double(timeGetTime() - started) >= m_o.timeoutS * 1000.0;
  }

  const char* StateName(int32_t state) const {
    if (state < 0 || state >= m_table.count) return "?";
    return m_table.states[state].name;
  }

  const Options& m_o;
  const SeqTable& m_table;
  clsGTex m_text;
  FILE* m_human;
  Screen m_screen;
  std::vector<std::unique_ptr<Bench>> m_benches;
  std::string m_sum;
  bool m_prompted = false;
  long m_enterUsed = 0;
  std::shared_ptr<console::BenchInput> m_input;  // at the bench: the lines typed
};

}  // namespace

int main(int argc, char** argv) {
  const char variant = char(Profile().variant - 'A' + 'a');
  Options options;
  std::string error;
  if (!Parse(argc, argv, options, error)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, error.c_str());
    std::fprintf(stderr, "try flash-run-%c --help\n", variant);
    return kExitBadCommandLine;
  }
  if (options.help) {
    std::printf(kUsage, variant, variant, Profile().variant);
    return 0;
  }
  // The settings file's port table, read once, before anything opens.
  std::string why;
  if (!console::UseSettingsFile(options.ini, &why)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, why.c_str());
    return kExitBadCommandLine;
  }
  if (options.allowConsole) console::AllowConsolePorts();
  if (options.listPorts) {
    const std::vector<std::string> lines = console::PortListing();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("no COM port reaches a device\n");
    return 0;
  }
  // The settings file is known: the paths and addresses get their numbers.
  if (!MapPorts(options, error)) {
    std::fprintf(stderr, "flash-run-%c: %s\n", variant, error.c_str());
    return kExitBadCommandLine;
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
    Console c(options);
    rc = c.Run();
  }  // every port is closed here
  console::PortsClosed();
  CloseHandle(mutex);
  // What is still buffered must reach the reader too.
  if ((std::fflush(stdout) == EOF || g_output.Lost()) && rc != kExitInterrupted) rc = kExitOutputLost;
  std::fflush(stderr);
  // The bench's reader thread may still wait for input.
  std::_Exit(rc);
}
