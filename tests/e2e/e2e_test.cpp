// End to end: the windowless program of one variant writes its built-in image
// over the real serial stack into radio-sim on a real pseudo-terminal, or
// through ser2net serving that pseudo-terminal as a network serial port. Each
// test starts its own simulator on its own link (and its own server on its
// own port), so tests may run in parallel; every wait is bounded and every
// process is always reaped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/BuiltinImages.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* VariantName() { return Profile().variant == 'K' ? "k" : "m"; }

// The console program's name, which begins each of its messages.
std::string Program() { return std::string("flash-run-") + VariantName(); }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// One flat JSON object of the verdict: key to value text (strings unquoted).
std::map<std::string, std::string> ParseVerdict(const std::string& line) {
  std::map<std::string, std::string> m;
  size_t i = 1;
  auto str = [&](std::string& out) {
    ++i;  // opening quote
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\') ++i;
      out += line[i++];
    }
    ++i;
  };
  while (i < line.size() && line[i] == '"') {
    std::string key, value;
    str(key);
    ++i;  // colon
    if (line[i] == '"') {
      str(value);
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') value += line[i++];
    }
    m[key] = value;
    if (i < line.size() && line[i] == ',') ++i;
  }
  return m;
}

// The built-in image as the simulator's window should hold it after a write.
const std::vector<uint8_t>& ExpectedWindow() {
  static const std::vector<uint8_t> window = [] {
    std::vector<uint8_t> w(size_t(Profile().imageWindowSize), 0xFF);
    const BuiltinImage& img = ProfileRomImage();
    const int32_t n = img.last - img.first + 1;
    std::memcpy(&w[size_t(img.first)], img.bytes, size_t(n));
    Descramble(&w[size_t(img.first)], n);
    return w;
  }();
  return window;
}

int32_t ExpectedBlocks() {
  const std::vector<uint8_t>& w = ExpectedWindow();
  int32_t blocks = 0;
  for (size_t a = 0; a < w.size(); a += 128) {
    bool blank = true;
    for (size_t i = 0; i < 128 && blank; ++i) blank = w[a + i] == 0xFF;
    blocks += !blank;
  }
  return blocks;
}

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    Kill();
    CloseStdin();
    CloseStdout();
  }

  bool Start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int outPipe[2] = {-1, -1};
    if (stdoutToPipe) {
      // Close-on-exec: no other child holds the reading end, so closing it
      // here leaves the child's writes with no reader.
      if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
      posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in[2] = {-1, -1};
    if (withStdin) {
      if (pipe(in) != 0) return false;
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      posix_spawn_file_actions_addclose(&fa, in[1]);
    }
    // A runtime folder of the test's own: the console program's instance
    // guard lives there, and tests run side by side.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.push_back(*e);
    if (!runtimeDir.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // SIGPIPE as the child gets it: default, or ignored as a parent such as
    // a shell with `trap '' PIPE` hands it down.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    if (sigpipeIgnored) {
      sigaction(SIGPIPE, &ignore, &before);
    } else {
      posix_spawnattr_setsigdefault(&attr, &pipeSignal);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }
    const int r = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), envp.data());
    if (sigpipeIgnored) sigaction(SIGPIPE, &before, nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (stdoutToPipe) {
      close(outPipe[1]);
      stdout_ = outPipe[0];
    }
    if (withStdin) {
      close(in[0]);
      stdin_ = in[1];
    }
    if (r != 0) pid_ = -1;
    return r == 0;
  }

  // Types text at the child's standard input (withStdin); Close ends it.
  void Type(const std::string& text) {
    if (stdin_ >= 0 && write(stdin_, text.data(), text.size()) != ssize_t(text.size())) ADD_FAILURE() << "typing";
  }
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  bool withStdin = false;

  // Standard output into a pipe that the test reads (ReadUntil) and may close
  // while the child still writes; sigpipeIgnored starts the child with
  // SIGPIPE ignored.
  bool stdoutToPipe = false;
  bool sigpipeIgnored = false;

  // Reads the child's standard output (stdoutToPipe) until `text` came, for
  // at most seconds; everything read so far goes to *got.
  bool ReadUntil(const std::string& text, double seconds, std::string* got) {
    const auto end = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (stdout_ >= 0 && got->find(text) == std::string::npos) {
      const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      struct pollfd p = {stdout_, POLLIN, 0};
      if (poll(&p, 1, int(std::min(left, 200L))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got->append(buffer, size_t(n));
    }
    return stdout_ >= 0;
  }
  void CloseStdout() {
    if (stdout_ >= 0) close(stdout_);
    stdout_ = -1;
  }

  pid_t Pid() const { return pid_; }
  std::string runtimeDir;  // XDG_RUNTIME_DIR of the child (empty: as inherited)

  // Waits at most seconds for the exit; true with the exit status when it came.
  bool Wait(double seconds, int* code) {
    const auto end = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Asks the process to stop, then forces it; always reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    int code = 0;
    kill(pid_, SIGTERM);
    if (Wait(5, &code)) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

struct RunResult {
  int runExit = -1;
  int simExit = -1;
  std::string sum;                                 // the program's image sum
  std::vector<std::string> units;                  // "ok" or "error <code>"
  std::vector<double> seconds;                     // each unit's time as the program reports it
  std::vector<std::map<std::string, std::string>> verdicts;
  std::string dir;
  bool linkGone = false;
  std::string runLog, simLog;
};

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/flash-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "kept %s for inspection\n", dir_.c_str());
      return;
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }

  // Runs the simulator and the program for units units; simArgs are added to
  // the simulator's command line.
  //
  // stallMs > 0 stops the simulator for that long each time the program
  // reports a unit (SIGSTOP, SIGCONT), just when it closes the port and opens
  // it for the next one: a simulator that gets no CPU at the worst moment.
  RunResult Run(int units, const std::vector<std::string>& simArgs, double unitTimeoutS = 60, int stallMs = 0) {
    RunResult r;
    r.dir = dir_;
    const std::string link = dir_ + "/radio";
    const std::string ini = dir_ + "/ports.ini";
    std::ofstream(ini) << "[Ports]\nCOM1=" << link << "\n";

    std::vector<std::string> sa = {RADIO_SIM_PATH, "--variant", VariantName(), "--link", link,
                                   "--units", std::to_string(units), "--dump", dir_ + "/image"};
    sa.insert(sa.end(), simArgs.begin(), simArgs.end());
    Process sim, run;
    run.runtimeDir = dir_;
    if (!sim.Start(sa, dir_ + "/sim.out", dir_ + "/sim.err")) {
      ADD_FAILURE() << "cannot start radio-sim";
      return r;
    }
    struct stat st;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (lstat(link.c_str(), &st) != 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (lstat(link.c_str(), &st) != 0) {
      ADD_FAILURE() << "radio-sim made no link: " << ReadFile(dir_ + "/sim.err");
      return r;
    }

    char timeout[32];
    std::snprintf(timeout, sizeof timeout, "%g", unitTimeoutS);
    const std::vector<std::string> ra = {FLASH_RUN_PATH, "--port", "1", "--ini", ini,
                                         "--units", std::to_string(units), "--timeout-s", timeout};
    if (!run.Start(ra, dir_ + "/run.out", dir_ + "/run.err")) {
      ADD_FAILURE() << "cannot start flash-run";
      return r;
    }
    // The program gives way to the kernel's workers and to the simulator. A
    // pseudo-terminal hands bytes to its peer through a kernel worker, which
    // a busy machine can hold back for longer than the 100 ms in which the
    // program waits for the echo of its probe, while an echoing cable
    // answers at once; the program's wait is a busy loop that would itself
    // hold the worker back.
    setpriority(PRIO_PROCESS, run.Pid(), 10);
    if (stallMs > 0) {
      const auto end = Clock::now() + std::chrono::milliseconds(long((unitTimeoutS * units + 20) * 1000));
      size_t reported = 0;
      while (!run.Wait(0.01, &r.runExit) && Clock::now() < end) {
        size_t n = 0;
        for (const std::string& line : Lines(ReadFile(dir_ + "/run.out"))) n += line.compare(0, 5, "unit ") == 0;
        if (n <= reported) continue;
        reported = n;
        kill(sim.Pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        kill(sim.Pid(), SIGCONT);
      }
      if (run.Pid() > 0) ADD_FAILURE() << "flash-run did not finish";
    } else if (!run.Wait(unitTimeoutS * units + 20, &r.runExit)) {
      ADD_FAILURE() << "flash-run did not finish";
    }
    run.Kill();
    // The simulator stops by itself after its units.
    if (!sim.Wait(10, &r.simExit)) ADD_FAILURE() << "radio-sim did not stop after its units";
    sim.Kill();
    r.linkGone = lstat(link.c_str(), &st) != 0;
    Collect(r);
    return r;
  }

  // What the program (run.out, run.err) and the simulator (sim.out, sim.err)
  // of the test's folder reported.
  void Collect(RunResult& r) {
    r.dir = dir_;
    r.runLog = ReadFile(dir_ + "/run.out") + ReadFile(dir_ + "/run.err");
    r.simLog = ReadFile(dir_ + "/sim.out") + ReadFile(dir_ + "/sim.err");
    for (const std::string& line : Lines(ReadFile(dir_ + "/run.out"))) {
      char state[16] = {0};
      int n = 0, code = 0;
      if (std::sscanf(line.c_str(), "unit %d %15s %d", &n, state, &code) >= 2) {
        const bool ok = std::string(state) == "ok";
        r.units.push_back(ok ? "ok" : "error " + std::to_string(code));
        double s = -1;
        if (ok ? std::sscanf(line.c_str(), "unit %*d ok %lf", &s) : std::sscanf(line.c_str(), "unit %*d error %*d %lf", &s))
          r.seconds.push_back(s);
      }
    }
    for (const std::string& line : Lines(ReadFile(dir_ + "/sim.out"))) r.verdicts.push_back(ParseVerdict(line));
    // The image sum as the window shows it, once at the start (on standard
    // error beside --json).
    for (const std::string& line : Lines(r.runLog)) {
      const size_t at = line.find("Sum=$");
      if (at != std::string::npos && r.sum.empty()) r.sum = line.substr(at + 5, 4);
    }
  }

  // Unit n (from 1) wrote the whole built-in image and the simulator agrees.
  void ExpectCleanUnit(const RunResult& r, size_t n) {
    SCOPED_TRACE("unit " + std::to_string(n));
    ASSERT_GE(r.units.size(), n) << r.runLog;
    EXPECT_EQ(r.units[n - 1], "ok") << r.runLog;
    ASSERT_GE(r.verdicts.size(), n) << r.simLog;
    const auto& v = r.verdicts[n - 1];
    EXPECT_EQ(v.at("unit"), std::to_string(n));
    EXPECT_EQ(v.at("result"), "pass") << v.at("reason");
    EXPECT_EQ(v.at("sum_ok"), "true");
    EXPECT_EQ(v.at("rate_ok"), "true");
    EXPECT_EQ(v.at("sum"), r.sum);
    EXPECT_EQ(v.at("blocks"), std::to_string(ExpectedBlocks()));
    const std::string dump = ReadFile(r.dir + "/image." + std::to_string(n));
    ASSERT_EQ(dump.size(), ExpectedWindow().size());
    EXPECT_TRUE(std::memcmp(dump.data(), ExpectedWindow().data(), dump.size()) == 0)
        << "the rebuilt image differs from the built-in one";
  }

  std::string dir_;
};

TEST_F(E2e, WritesThreeUnitsInARow) {
  const RunResult r = Run(3, {});
  EXPECT_EQ(r.runExit, 0) << r.runLog;
  EXPECT_EQ(r.simExit, 0) << r.simLog;
  EXPECT_TRUE(r.linkGone);
  ASSERT_EQ(r.units.size(), 3u) << r.runLog;
  for (size_t n = 1; n <= 3; ++n) ExpectCleanUnit(r, n);
  EXPECT_EQ(r.verdicts[0].at("echo"), "false");
}

// The simulator gets no CPU for 300 ms whenever a unit ends, while the
// program closes the port, opens it for the next unit and starts waking the
// transceiver: the units stay apart and the paced phases still pass. Four
// sync bytes are asked for in variant K (M sends one only), so their 50 ms
// pacing is judged too.
TEST_F(E2e, KeepsUnitsApartWhenTheSimulatorIsLate) {
  const bool k = Profile().variant == 'K';
  const RunResult r = Run(3, {"--sync-count", k ? "4" : "1"}, 60, 300);
  EXPECT_EQ(r.runExit, 0) << r.runLog;
  EXPECT_EQ(r.simExit, 0) << r.simLog;
  ASSERT_EQ(r.units.size(), 3u) << r.runLog;
  for (size_t n = 1; n <= 3; ++n) {
    ExpectCleanUnit(r, n);
    EXPECT_EQ(r.verdicts[n - 1].at("sync_bytes"), k ? "4" : "1");
  }
}

// The worst case of the above, made exact: the simulator is stopped while a
// program opens the device, writes the start of a unit, closes it, opens it
// again and starts the next. One read then holds both units' bytes.
TEST_F(E2e, PartsUnitsThatOneReadHolds) {
  const std::string link = dir_ + "/radio";
  Process sim;
  ASSERT_TRUE(sim.Start({RADIO_SIM_PATH, "--variant", VariantName(), "--link", link, "--units", "2"},
                        dir_ + "/sim.out", dir_ + "/sim.err"));
  struct stat st;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (lstat(link.c_str(), &st) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(lstat(link.c_str(), &st), 0) << ReadFile(dir_ + "/sim.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the simulator waits in poll

  const uint8_t probe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
  const uint8_t baud[13] = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x39, 0xFD};
  auto unit = [&](bool withBaud) {
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, probe, 4), 4);
    if (withBaud) {
      ASSERT_EQ(write(fd, baud, 13), 13);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the bytes reach the line
    close(fd);
  };
  kill(sim.Pid(), SIGSTOP);
  unit(true);
  unit(false);
  kill(sim.Pid(), SIGCONT);
  int code = -1;
  ASSERT_TRUE(sim.Wait(10, &code)) << "radio-sim counted fewer than two units";
  EXPECT_EQ(code, 0);
  const std::vector<std::string> lines = Lines(ReadFile(dir_ + "/sim.out"));
  ASSERT_EQ(lines.size(), 2u) << ReadFile(dir_ + "/sim.out");
  EXPECT_EQ(ParseVerdict(lines[0]).at("line_bytes"), "17");
  EXPECT_EQ(ParseVerdict(lines[1]).at("line_bytes"), "4");
  EXPECT_EQ(ParseVerdict(lines[1]).at("unit"), "2");
}

TEST_F(E2e, WritesThreeUnitsInARowThroughAnEchoingCable) {
  const RunResult r = Run(3, {"--echo"});
  EXPECT_EQ(r.runExit, 0) << r.runLog;
  ASSERT_EQ(r.units.size(), 3u) << r.runLog;
  for (size_t n = 1; n <= 3; ++n) ExpectCleanUnit(r, n);
  EXPECT_EQ(r.verdicts[0].at("echo"), "true");
}

// The cable pulled during the ROM blocks (the device vanishes after five
// blocks and comes back for the next unit): the unit ends with code 8 once
// the 5000 ms acknowledgement timer runs out, not after the driver's own
// 45 s limit; the program goes on and writes the next unit on the device
// that came back, without a restart. The bound leaves a loaded machine
// plenty of room and still tells a run-out timer from a hang.
TEST_F(E2e, CablePulledMidWriteEndsWithinTheStepTimeout) {
  const RunResult r = Run(2, {"--fault", "vanish:5"}, 45);
  ASSERT_EQ(r.units.size(), 2u) << r.runLog;
  ASSERT_EQ(r.seconds.size(), 2u) << r.runLog;
  EXPECT_EQ(r.units[0], "error 8") << r.runLog;
  EXPECT_GT(r.seconds[0], 5.0);
  EXPECT_LT(r.seconds[0], 30.0);
  EXPECT_EQ(r.runExit, 1);  // an error, not a signal
  ASSERT_EQ(r.verdicts.size(), 2u) << r.simLog;
  EXPECT_EQ(r.verdicts[0].at("phase"), "rom");
  EXPECT_EQ(r.verdicts[0].at("blocks"), "5");
  ExpectCleanUnit(r, 2);
}

// A fault in the first unit, and what the program must make of it.
struct FaultCase {
  const char* fault;
  bool echo;
  int codeK;  // -2: the fault does not exist in this variant; 0: the unit succeeds
  int codeM;
};

const FaultCase kFaults[] = {
    {"silence:boot", false, 4, 4},
    {"wrong:boot", false, 4, 4},
    {"silence:bitrate", false, 5, 5},
    {"wrong:bitrate", false, 5, 5},
    {"silence:flashcheck", false, 7, 7},
    {"wrong:flashcheck", false, 0, 0},  // any answer to a flash check counts
    {"silence:length", false, 6, -2},
    {"wrong:length", false, 6, -2},
    {"silence:writer", false, 6, -2},   // waits out the program's 31 s
    {"wrong:writer", false, 6, -2},
    {"silence:start", false, -2, 6},    // the start request times out: 6
    {"wrong:start", false, -2, 7},      // the transceiver refuses: 7
    {"silence:rom", false, 8, 8},
    {"wrong:rom", false, 8, 8},
    {"silence:sum", false, 8, 8},
    {"wrong:sum", false, 8, 8},
    {"stop-after:5", false, 8, 8},
    {"vanish:5", false, 8, 8},
    {"noise", false, 0, 0},
    {"noise", true, 0, 0},
    {"corrupt-echo", true, 13, 11},
    // A transceiver that answers slowly, the first answer of the phase late
    // but inside the program's limit for it (K: 31 s for the bit rate and the
    // flash check; M: the 5 s from the first sync byte on; 12 s for M's start
    // request; 5 s for each acknowledgement).
    {"slow:bitrate:4000", false, 0, 0},
    {"slow:flashcheck:3500", false, 0, 0},
    {"slow:start:10000", false, -2, 0},
    {"slow:rom:4000", false, 0, 0},
    {"slow:sum:4000", false, 0, 0},
};

void PrintTo(const FaultCase& f, std::ostream* os) { *os << f.fault << (f.echo ? " with an echoing cable" : ""); }

std::vector<FaultCase> FaultsOfThisVariant() {
  std::vector<FaultCase> out;
  for (const FaultCase& f : kFaults)
    if ((Profile().variant == 'K' ? f.codeK : f.codeM) != -2) out.push_back(f);
  return out;
}

class E2eFault : public E2e, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(E2eFault, EndsTheUnitWithItsCodeAndTheNextUnitWritesCleanly) {
  const FaultCase& f = GetParam();
  const int code = Profile().variant == 'K' ? f.codeK : f.codeM;
  std::vector<std::string> args = {"--fault", f.fault};
  if (f.echo) args.push_back("--echo");
  const RunResult r = Run(2, args, 45);
  ASSERT_EQ(r.units.size(), 2u) << r.runLog;
  EXPECT_EQ(r.units[0], code == 0 ? "ok" : "error " + std::to_string(code)) << r.runLog;
  EXPECT_EQ(r.runExit, code == 0 ? 0 : 1);
  ASSERT_EQ(r.verdicts.size(), 2u) << r.simLog;
  // The simulator only closes a unit when the program has closed the port
  // (or the device vanished), so a second verdict means the port was let go.
  EXPECT_EQ(r.verdicts[0].at("fault"), f.fault);
  EXPECT_EQ(r.verdicts[0].at("result"), code == 0 ? "pass" : "fail") << r.verdicts[0].at("reason");
  if (code != 0) {
    EXPECT_EQ(r.verdicts[0].at("reason").rfind("fault ", 0), 0u) << r.verdicts[0].at("reason");
  }
  ExpectCleanUnit(r, 2);
  EXPECT_TRUE(r.linkGone);
}

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string n = info.param.fault;
  for (char& c : n)
    if (c == ':' || c == '-') c = '_';
  return n + (info.param.echo ? "_echo" : "");
}

INSTANTIATE_TEST_SUITE_P(Faults, E2eFault, ::testing::ValuesIn(FaultsOfThisVariant()), FaultName);

// ---- The console program: what a person, or a line log, is told ----------

class Console : public E2e {
 protected:
  // Starts a simulator on link `name` in the test's folder.
  void StartSim(Process& sim, const std::string& name, std::vector<std::string> extra) {
    const std::string link = dir_ + "/" + name;
    std::vector<std::string> a = {RADIO_SIM_PATH, "--variant", VariantName(), "--link", link};
    a.insert(a.end(), extra.begin(), extra.end());
    ASSERT_TRUE(sim.Start(a, dir_ + "/" + name + ".out", dir_ + "/" + name + ".err"));
    struct stat st;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (lstat(link.c_str(), &st) != 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << ReadFile(dir_ + "/" + name + ".err");
  }
  // A settings file mapping COM1, COM2, ... onto the given links.
  std::string Ini(const std::vector<std::string>& names) {
    const std::string ini = dir_ + "/ports.ini";
    std::ofstream f(ini);
    f << "[Ports]\n";
    for (size_t i = 0; i < names.size(); ++i) f << "COM" << i + 1 << "=" << dir_ << "/" << names[i] << "\n";
    return ini;
  }
  // Polls until the file holds `text` (at least `times` times).
  bool WaitFor(const std::string& file, const std::string& text, int times = 1, double seconds = 60) {
    const auto until = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (Clock::now() < until) {
      const std::string t = ReadFile(file);
      int n = 0;
      for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Four transceivers on one tick; the third answers nothing in its first unit.
// Its failure is told with its port and its error text, and slows no other:
// every other unit completes, and the third port's second unit too.
TEST_F(Console, WritesSeveralTransceiversAtOnceAndOneFailureStopsNoOther) {
  const std::vector<std::string> names = {"r1", "r2", "r3", "r4"};
  Process sims[4];
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::string> extra = {"--units", "2"};
    if (i == 2) extra.insert(extra.end(), {"--fault", "silence:boot"});
    StartSim(sims[i], names[i], extra);
  }
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--port", "2", "--port", "3", "--port", "4", "--ini",
                         Ini(names), "--units", "2", "--json", "--timeout-s", "60"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  int code = -1;
  ASSERT_TRUE(run.Wait(180, &code)) << ReadFile(dir_ + "/run.err");
  EXPECT_EQ(code, 1);  // one unit failed

  std::map<std::string, std::vector<std::map<std::string, std::string>>> records;
  for (const std::string& line : Lines(ReadFile(dir_ + "/run.out"))) {
    auto rec = ParseVerdict(line);
    records[rec["port"]].push_back(rec);
  }
  ASSERT_EQ(records.size(), 4u) << ReadFile(dir_ + "/run.out");
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE("COM" + std::to_string(p));
    const auto& units = records["COM" + std::to_string(p)];
    ASSERT_EQ(units.size(), 2u);
    for (size_t u = 0; u < 2; ++u) {
      const bool faulty = p == 3 && u == 0;
      EXPECT_EQ(units[u].at("unit"), std::to_string(u + 1));
      EXPECT_EQ(units[u].at("result"), faulty ? "error" : "ok");
      EXPECT_EQ(units[u].at("code"), faulty ? "4" : "0");
      EXPECT_EQ(units[u].at("error"), faulty ? "Boot" : "");
    }
    // radio-sim writes a unit's verdict once it sees the port closed, which
    // on a busy machine may come after the program has ended.
    const std::string verdictFile = dir_ + "/r" + std::to_string(p) + ".out";
    WaitFor(verdictFile, "\"result\"", 2, 30);
    const std::vector<std::string> verdicts = Lines(ReadFile(verdictFile));
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(ParseVerdict(verdicts[0]).at("result"), p == 3 ? "fail" : "pass") << ParseVerdict(verdicts[0]).at("reason");
    EXPECT_EQ(ParseVerdict(verdicts[1]).at("result"), "pass") << ParseVerdict(verdicts[1]).at("reason");
  }
  // The person's lines (on standard error with --json) carry their port.
  const std::string human = ReadFile(dir_ + "/run.err");
  EXPECT_NE(human.find("[COM3] ***********************\n[COM3] Error "), std::string::npos) << human;
  EXPECT_NE(human.find("[COM3] unit 1 error 4 "), std::string::npos);
  EXPECT_NE(human.find("[COM1] unit 2 ok "), std::string::npos);
  EXPECT_NE(human.find("[COM4] Sum=$"), std::string::npos) << human;
}

// Four transceivers at once, each kept at its own pace: the waits of one
// port (the echo probe's 100 ms window, a 100 ms drain) hold no other, so
// every port's baud-change command follows its probe, and its wake strings
// follow each other, about as soon as on a port alone (about 100 ms and
// 50 ms). The bounds leave a loaded machine room; ports that wait for one
// another stack their windows, several hundred milliseconds more.
TEST_F(Console, EveryPortOfFourKeepsItsOwnPace) {
  const std::vector<std::string> names = {"r1", "r2", "r3", "r4"};
  Process sims[4];
  for (size_t i = 0; i < 4; ++i) StartSim(sims[i], names[i], {"--units", "1"});
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--port", "2", "--port", "3", "--port", "4", "--ini",
                         Ini(names), "--units", "1", "--json", "--timeout-s", "120"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  int code = -1;
  ASSERT_TRUE(run.Wait(180, &code)) << ReadFile(dir_ + "/run.err");
  EXPECT_EQ(code, 0) << ReadFile(dir_ + "/run.err");
  const double kProbeGapMaxMs = 250;  // alone: the 100 ms echo window
  const double kWakeIntervalMaxMs = 80;  // alone: 50 ms
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE("COM" + std::to_string(p));
    const std::string verdictFile = dir_ + "/r" + std::to_string(p) + ".out";
    ASSERT_TRUE(WaitFor(verdictFile, "\"result\"", 1, 30));
    const auto v = ParseVerdict(Lines(ReadFile(verdictFile))[0]);
    EXPECT_EQ(v.at("result"), "pass") << v.at("reason");
    EXPECT_LT(std::stod(v.at("probe_gap_ms")), kProbeGapMaxMs);
    EXPECT_GT(std::stod(v.at("probe_gap_ms")), 0);
    if (std::string(VariantName()) == "k") {
      EXPECT_LT(std::stod(v.at("wake_interval_avg_ms")), kWakeIntervalMaxMs);
    }
  }
}

// At the bench: nothing is written until Enter; each unit is asked for by
// its number, as the window asks; q ends the program.
TEST_F(Console, AtTheBenchWaitsForEnterBeforeEachUnit) {
  Process sim;
  StartSim(sim, "r1", {});
  Process run;
  run.runtimeDir = dir_;
  run.withStdin = true;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"})}, dir_ + "/run.out",
                        dir_ + "/run.err"));
  const std::string out = dir_ + "/run.out";
  ASSERT_TRUE(WaitFor(out, "Press Enter")) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("(No.1)."), std::string::npos) << ReadFile(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile(dir_ + "/r1.out"), "") << "a unit began without Enter";

  run.Type("\n");
  ASSERT_TRUE(WaitFor(out, "unit 1 ok ")) << ReadFile(out) << ReadFile(dir_ + "/run.err");
  ASSERT_TRUE(WaitFor(out, "Press Enter", 2)) << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("(No.2)."), std::string::npos) << text;
  // The unit's end line comes before the next unit is asked for; the
  // console asks in its own words (it has no OK button); the image sum is
  // shown once.
  EXPECT_LT(text.find("unit 1 ok "), text.find("(No.2).")) << text;
  EXPECT_EQ(text.find("[OK] to Start"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sum=$"), text.rfind("Sum=$")) << text;
  EXPECT_EQ(text.find("\nsum "), std::string::npos) << text;
  run.Type("q\n");
  int code = -1;
  ASSERT_TRUE(run.Wait(10, &code)) << "q did not end the program";
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 1, 5));
  EXPECT_EQ(ParseVerdict(Lines(ReadFile(dir_ + "/r1.out"))[0]).at("result"), "pass");
}

// Ctrl-C while writing: the unit is cancelled as Cancel does, the port is
// closed (the simulator sees the unit end) and the program ends with 130.
TEST_F(Console, CtrlCCancelsTheRunningUnitAndClosesThePort) {
  Process sim;
  StartSim(sim, "r1", {"--line-rate"});  // slow enough to be caught mid-write
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"}), "--units", "1"}, dir_ + "/run.out",
                        dir_ + "/run.err"));
  ASSERT_TRUE(WaitFor(dir_ + "/run.out", "Pre Processing")) << ReadFile(dir_ + "/run.out");
  kill(run.Pid(), SIGINT);
  int code = -1;
  ASSERT_TRUE(run.Wait(10, &code));
  EXPECT_EQ(code, 130);
  const std::string out = ReadFile(dir_ + "/run.out");
  EXPECT_NE(out.find("\n\n\n* Cancel *\n"), std::string::npos) << out;
  // The program ends: no next transceiver is asked for.
  EXPECT_EQ(out.find("Connect Transceiver", out.find("* Cancel *")), std::string::npos) << out;
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 1, 5)) << "the port was not closed";
  EXPECT_NE(ParseVerdict(Lines(ReadFile(dir_ + "/r1.out"))[0]).at("reason").find("port closed"), std::string::npos);
}

// A second copy is refused while the first runs.
TEST_F(Console, RefusesASecondCopy) {
  Process sim;
  StartSim(sim, "r1", {});
  Process first, second;
  first.runtimeDir = second.runtimeDir = dir_;
  first.withStdin = true;  // waits at the bench
  ASSERT_TRUE(first.Start({FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"})}, dir_ + "/a.out", dir_ + "/a.err"));
  ASSERT_TRUE(WaitFor(dir_ + "/a.out", "Press Enter"));
  ASSERT_TRUE(second.Start({FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"}), "--units", "1"}, dir_ + "/b.out",
                           dir_ + "/b.err"));
  int code = -1;
  ASSERT_TRUE(second.Wait(10, &code));
  EXPECT_EQ(code, 3);
  EXPECT_NE(ReadFile(dir_ + "/b.err").find("another copy is running"), std::string::npos);
  first.Type("q\n");
  ASSERT_TRUE(first.Wait(10, &code));
  EXPECT_EQ(code, 0);
}

// The port listing shows what each COM number of the settings file reaches
// (found devices come after; this machine's are none of the test's business).
TEST_F(Console, ListsWhichDeviceEachComNumberReaches) {
  Process list;
  list.runtimeDir = dir_;
  ASSERT_TRUE(list.Start({FLASH_RUN_PATH, "--list-ports", "--ini", Ini({"r1", "r2"})}, dir_ + "/l.out",
                         dir_ + "/l.err"));
  int code = -1;
  ASSERT_TRUE(list.Wait(10, &code));
  EXPECT_EQ(code, 0) << ReadFile(dir_ + "/l.err");
  const std::string out = ReadFile(dir_ + "/l.out");
  EXPECT_EQ(out.find("COM1   " + dir_ + "/r1  [Ports]\nCOM2   " + dir_ + "/r2  [Ports]\n"), 0u) << out;
}

// The settings file is read once, before any port opens, and only when it
// is one: a FIFO given as --ini is refused at once instead of blocking the
// program (or being read anew at every unit).
TEST_F(Console, SettingsFileThatIsNoFileIsRefused) {
  const std::string fifo = dir_ + "/ports.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* mode : {"--list-ports", "--units"}) {
    SCOPED_TRACE(mode);
    Process run;
    run.runtimeDir = dir_;
    std::vector<std::string> args = {FLASH_RUN_PATH, "--ini", fifo, mode};
    if (std::string(mode) == "--units") args.insert(args.end(), {"1", "--port", "1"});
    ASSERT_TRUE(run.Start(args, dir_ + "/f.out", dir_ + "/f.err"));
    int code = -1;
    ASSERT_TRUE(run.Wait(10, &code)) << "the program blocked on the FIFO";
    EXPECT_EQ(code, 2);
    EXPECT_NE(ReadFile(dir_ + "/f.err").find("is no settings file"), std::string::npos) << ReadFile(dir_ + "/f.err");
  }
}

// Without --ini the console takes its port table from the window program's
// settings file of its variant, found as the window finds it, in the build
// tree (app/flash-k, app/console/flash-run-k) and installed (both in one bin
// folder); it never writes that file. Port 250: a number that no device
// found on a machine reaches, so a lookup that misses the file fails with
// code 3 rather than opening one of the machine's ports.
TEST_F(Console, UsesThePortsOfTheWindowProgramsSettingsFile) {
  const std::string window = std::string("flash-") + VariantName();
  const struct {
    const char* layout;
    std::string windowFolder;
    std::string consoleFolder;
  } cases[] = {{"build tree", dir_ + "/tree/app", dir_ + "/tree/app/console"},
               {"installed", dir_ + "/usr/bin", dir_ + "/usr/bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    std::filesystem::create_directories(c.consoleFolder);
    const std::string console = c.consoleFolder + "/" + Program();
    std::filesystem::copy_file(FLASH_RUN_PATH, console, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(c.windowFolder + "/" + window) << "";  // the window program's place is all that counts
    const std::string ini = c.windowFolder + "/" + window + ".INI";
    const std::string settings = "[Global]\nComPort=3\n[Ports]\nCOM250=" + dir_ + "/r1\n";
    std::ofstream(ini) << settings;
    // The console's own file of old maps the port nowhere.
    std::ofstream(c.consoleFolder + "/" + Program() + ".INI") << "[Ports]\nCOM250=" << dir_ << "/absent\n";

    Process sim;
    StartSim(sim, "r1", {"--units", "1"});
    Process run;
    run.runtimeDir = dir_;
    ASSERT_TRUE(run.Start({console, "--port", "250", "--units", "1"}, dir_ + "/run.out", dir_ + "/run.err"));
    int code = -1;
    ASSERT_TRUE(run.Wait(60, &code));
    EXPECT_EQ(code, 0) << ReadFile(dir_ + "/run.out") << ReadFile(dir_ + "/run.err");
    EXPECT_NE(ReadFile(dir_ + "/run.out").find("unit 1 ok "), std::string::npos);
    EXPECT_EQ(ReadFile(ini), settings) << "the console wrote the window's settings file";
    sim.Wait(10, &code);
  }
}

// --help-errors prints the variant's table of error codes and ends with 0;
// a table that cannot be written (a full device) is reported, exit 4.
TEST_F(Console, HelpErrorsPrintsTheTableOrSaysItWasNotWritten) {
  const struct {
    std::string out;
    int exitCode;
  } cases[] = {{dir_ + "/h.out", 0}, {"/dev/full", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    Process run;
    run.runtimeDir = dir_;
    ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--help-errors"}, c.out, dir_ + "/h.err"));
    int code = -1;
    ASSERT_TRUE(run.Wait(10, &code));
    EXPECT_EQ(code, c.exitCode) << ReadFile(dir_ + "/h.err");
    if (c.exitCode == 0) {
      const std::string out = ReadFile(c.out);
      EXPECT_NE(out.find("\n4  Boot\n    shown:  Error / Cannot make boot mode.\n"), std::string::npos) << out;
      EXPECT_NE(out.find("\n-2  Cancelled\n"), std::string::npos) << out;
      EXPECT_EQ(ReadFile(dir_ + "/h.err"), "");
    } else {
      EXPECT_NE(ReadFile(dir_ + "/h.err").find("was not written"), std::string::npos) << ReadFile(dir_ + "/h.err");
    }
  }
}

// A unit that the program itself ends has a code and a text of its own in
// its record: Ctrl-C cancels it (-2, "Cancelled", exit 130), --timeout-s
// gives up on it (-1, "Timeout", exit 1). Either way the port is closed.
struct EndedUnitCase {
  const char* name;
  bool ctrlC;  // else the unit runs into --timeout-s
  int exitCode;
  const char* code;
  const char* error;
};

void PrintTo(const EndedUnitCase& c, std::ostream* os) { *os << c.name; }

class ConsoleEndedUnit : public Console, public ::testing::WithParamInterface<EndedUnitCase> {};

TEST_P(ConsoleEndedUnit, IsRecordedWithItsOwnCode) {
  const EndedUnitCase& c = GetParam();
  Process sim;
  StartSim(sim, "r1", {"--line-rate"});  // slow enough to be caught mid-write
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"}), "--units", "1", "--json",
                         "--timeout-s", c.ctrlC ? "600" : "4"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  const std::string err = dir_ + "/run.err";  // the person's lines under --json
  if (c.ctrlC) {
    ASSERT_TRUE(WaitFor(err, "Pre Processing")) << ReadFile(err);
    kill(run.Pid(), SIGINT);
  }
  int code = -1;
  ASSERT_TRUE(run.Wait(30, &code)) << ReadFile(err);
  EXPECT_EQ(code, c.exitCode) << ReadFile(err);
  const std::vector<std::string> records = Lines(ReadFile(dir_ + "/run.out"));
  ASSERT_EQ(records.size(), 1u) << ReadFile(dir_ + "/run.out");
  const auto rec = ParseVerdict(records[0]);
  EXPECT_EQ(rec.at("result"), "error");
  EXPECT_EQ(rec.at("code"), c.code);
  EXPECT_EQ(rec.at("error"), c.error);
  EXPECT_NE(ReadFile(err).find("\n\n\n* Cancel *\n"), std::string::npos) << ReadFile(err);
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 1, 5)) << "the port was not closed";
  EXPECT_EQ(ParseVerdict(Lines(ReadFile(dir_ + "/r1.out"))[0]).at("reason").rfind("port closed", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleEndedUnit,
                         ::testing::Values(EndedUnitCase{"CtrlC", true, 130, "-2", "Cancelled"},
                                           EndedUnitCase{"TimeOut", false, 1, "-1", "Timeout"}),
                         [](const ::testing::TestParamInfo<EndedUnitCase>& i) { return std::string(i.param.name); });

// The reader of standard output goes away (`flash-run ... | head -1`) while
// two ports write: COM1 quickly, COM2 at line rate. The program does not die
// of SIGPIPE, nor go on writing for nobody: it cancels the running unit as
// Ctrl-C does, closes both ports and ends with 4 (the output was lost), with
// SIGPIPE left as it comes and with SIGPIPE ignored by the parent. Under
// --json the lost record is COM1's second one, and it is said to be lost.
struct LostOutputCase {
  const char* name;
  bool json;
  bool sigpipeIgnored;
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

class ConsoleLostOutput : public Console, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(ConsoleLostOutput, CancelsTheRunningUnitsClosesThePortsAndSaysSo) {
  const LostOutputCase& c = GetParam();
  Process fast, slow;
  StartSim(fast, "r1", {"--units", "2"});
  StartSim(slow, "r2", {"--line-rate"});
  Process run;
  run.runtimeDir = dir_;
  run.stdoutToPipe = true;
  run.sigpipeIgnored = c.sigpipeIgnored;
  std::vector<std::string> args = {FLASH_RUN_PATH, "--port", "1", "--port", "2", "--ini", Ini({"r1", "r2"}),
                                   "--units", "2", "--timeout-s", "600"};
  if (c.json) args.push_back("--json");
  ASSERT_TRUE(run.Start(args, "", dir_ + "/run.err"));
  setpriority(PRIO_PROCESS, run.Pid(), 10);  // as in Run: the kernel's pseudo-terminal workers come first
  std::string got;
  ASSERT_TRUE(run.ReadUntil(c.json ? "{\"unit\":1,\"port\":\"COM1\",\"result\":\"ok\"" : "[COM1] unit 1 ok", 90, &got))
      << got << ReadFile(dir_ + "/run.err");
  run.CloseStdout();  // COM2's first unit is still being written

  int code = -1;
  ASSERT_TRUE(run.Wait(60, &code)) << "still running 60 s after its output was lost\n" << ReadFile(dir_ + "/run.err");
  const std::string err = ReadFile(dir_ + "/run.err");
  EXPECT_EQ(code, 4) << err;
  EXPECT_NE(err.find(Program() + ": the output is lost"), std::string::npos) << err;
  if (c.json) {
    EXPECT_NE(err.find(Program() + ": COM1: the record of unit 2 was not written"), std::string::npos) << err;
    EXPECT_NE(err.find("[COM2] * Cancel *\n"), std::string::npos) << err;
  }
  // The port at line rate was closed mid-unit, the other after its units.
  ASSERT_TRUE(WaitFor(dir_ + "/r2.out", "\"result\"", 1, 5)) << "COM2 was not closed";
  const auto cut = ParseVerdict(Lines(ReadFile(dir_ + "/r2.out"))[0]);
  EXPECT_EQ(cut.at("result"), "fail");
  EXPECT_EQ(cut.at("reason").rfind("port closed", 0), 0u) << cut.at("reason");
  int simCode = -1;
  if (c.json) {
    EXPECT_TRUE(fast.Wait(10, &simCode)) << "COM1's simulator did not see its two units end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleLostOutput,
    ::testing::Values(LostOutputCase{"RecordsSigpipeDefault", true, false},
                      LostOutputCase{"RecordsSigpipeIgnored", true, true},
                      LostOutputCase{"LinesSigpipeDefault", false, false},
                      LostOutputCase{"LinesSigpipeIgnored", false, true}),
    [](const ::testing::TestParamInfo<LostOutputCase>& i) { return std::string(i.param.name); });

// Two --port arguments that reach one device are refused before any port is
// opened: a COM number and the path its [Ports] entry names, two paths to
// one device, a COM number and the network address its entry names in
// other letters. Nothing listens at that address: a connection attempt
// would fail the unit (exit 1), the refusal is a command-line error (2).
struct SamePortCase {
  const char* name;
  std::vector<std::string> ports;  // "@" stands for the test's folder
  std::string entry;               // [Ports] COMn=... , "@" likewise
};

void PrintTo(const SamePortCase& c, std::ostream* os) { *os << c.name; }

class ConsoleSamePort : public Console, public ::testing::WithParamInterface<SamePortCase> {};

TEST_P(ConsoleSamePort, IsRefusedBeforeAnyPortIsOpened) {
  const SamePortCase& c = GetParam();
  auto here = [&](std::string s) {
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir_.size())) s.replace(at, 1, dir_);
    return s;
  };
  std::ofstream(dir_ + "/dev");  // a device node stand-in: only its path matters
  ASSERT_EQ(symlink((dir_ + "/dev").c_str(), (dir_ + "/alias").c_str()), 0);
  const std::string ini = dir_ + "/ports.ini";
  std::ofstream(ini) << "[Ports]\n" << here(c.entry) << "\n";
  std::vector<std::string> args = {FLASH_RUN_PATH, "--ini", ini, "--units", "1", "--timeout-s", "10"};
  for (const std::string& p : c.ports) args.insert(args.end(), {"--port", here(p)});
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start(args, dir_ + "/run.out", dir_ + "/run.err"));
  int code = -1;
  ASSERT_TRUE(run.Wait(30, &code));
  const std::string err = ReadFile(dir_ + "/run.err");
  EXPECT_EQ(code, 2) << err << ReadFile(dir_ + "/run.out");
  EXPECT_NE(err.find("reach the same device"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(dir_ + "/run.out"), "");
}

std::vector<SamePortCase> SamePortCases() {
  return {
      {"NumberAndItsPath", {"1", "@/dev"}, "COM1=@/dev"},
      {"PathAndALinkToIt", {"@/alias", "@/./dev"}, "COM1=@/r1"},
      {"NumberAndItsAddressInOtherLetters", {"COM200", "rfc2217://LocalHost:4"}, "COM200=RFC2217://localhost:4"},
  };
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleSamePort, ::testing::ValuesIn(SamePortCases()),
                         [](const ::testing::TestParamInfo<SamePortCase>& i) { return std::string(i.param.name); });

// A path given to --port takes a COM number that no [Ports] entry uses: here
// COM200 leads to one simulator by [Ports], the path to another, and each
// gets its own unit (the path took COM200 before, so both units went to it).
TEST_F(Console, APathNeverShadowsAPortsEntry) {
  Process a, b;
  StartSim(a, "r1", {});
  StartSim(b, "r2", {});
  const std::string ini = dir_ + "/ports.ini";
  std::ofstream(ini) << "[Ports]\nCOM200=" << dir_ << "/r1\n";
  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "200", "--port", dir_ + "/r2", "--ini", ini, "--units", "1",
                         "--json", "--timeout-s", "60"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  setpriority(PRIO_PROCESS, run.Pid(), 10);
  int code = -1;
  ASSERT_TRUE(run.Wait(120, &code)) << ReadFile(dir_ + "/run.err");
  EXPECT_EQ(code, 0) << ReadFile(dir_ + "/run.err") << ReadFile(dir_ + "/run.out");
  for (const char* sim : {"r1", "r2"}) {
    SCOPED_TRACE(sim);
    ASSERT_TRUE(WaitFor(dir_ + "/" + sim + ".out", "\"result\"", 1, 5)) << "no unit reached " << sim;
    EXPECT_EQ(ParseVerdict(Lines(ReadFile(dir_ + "/" + sim + ".out"))[0]).at("result"), "pass");
  }
}

// ---- A locked station and the host check --------------------------------

// A settings file that locks the station's port: --port is refused without
// --unlocked, before any port is opened; without --port the station's own
// port is written; checking a port is no choice of port and is allowed.
TEST_F(Console, ALockedStationRefusesPortWithoutUnlocked) {
  Process sim;
  StartSim(sim, "r1", {});
  const std::string ini = Ini({"r1"});
  std::ofstream(ini, std::ios::app) << "[Station]\nLockPort=1\nPorts=1\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;  // on standard error, or "" for a unit written
  } cases[] = {
      {{"--port", "1", "--units", "1"}, 2, "locks the ports of this station (LockPort=1 in [Station]): --port needs --unlocked"},
      {{"--port", dir_ + "/r1", "--units", "1"}, 2, "--port needs --unlocked"},
      {{"--units", "1"}, 0, ""},
      {{"--port", "1", "--unlocked", "--units", "1"}, 0, ""},
      {{"--check-port", "1"}, 0, ""},
  };
  int units = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Process run;
    run.runtimeDir = dir_;
    std::vector<std::string> a = {FLASH_RUN_PATH, "--ini", ini, "--timeout-s", "60"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(run.Start(a, dir_ + "/run.out", dir_ + "/run.err"));
    int code = -1;
    ASSERT_TRUE(run.Wait(60, &code));
    EXPECT_EQ(code, c.code) << ReadFile(dir_ + "/run.err");
    EXPECT_NE(ReadFile(dir_ + "/run.err").find(c.said), std::string::npos) << ReadFile(dir_ + "/run.err");
    if (c.code == 0 && c.args[0] != "--check-port") {
      ++units;
      EXPECT_NE(ReadFile(dir_ + "/run.out").find("unit 1 ok "), std::string::npos) << ReadFile(dir_ + "/run.out");
    }
  }
  // Only the two runs allowed reached the transceiver.
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", units, 10));
  EXPECT_EQ(Lines(ReadFile(dir_ + "/r1.out")).size(), size_t(units));
}

// --check-port over ports the settings file maps: a pseudo-terminal the
// simulator serves passes, one that another process holds and a device
// that is not there are problems, each with its mend; a run on the missing
// one shows the check's cause under the error it always showed.
TEST_F(Console, CheckPortSaysWhatIsWrongAndTheRunShowsTheCause) {
  Process sim;
  StartSim(sim, "r1", {});
  const std::string ini = dir_ + "/ports.ini";
  std::ofstream(ini) << "[Ports]\nCOM1=" << dir_ << "/r1\nCOM2=" << dir_ << "/gone\n";
  auto check = [&](const std::vector<std::string>& args, int* code) {
    Process run;
    run.runtimeDir = dir_;
    std::vector<std::string> a = {FLASH_RUN_PATH, "--ini", ini};
    a.insert(a.end(), args.begin(), args.end());
    EXPECT_TRUE(run.Start(a, dir_ + "/check.out", dir_ + "/check.err"));
    EXPECT_TRUE(run.Wait(30, code));
    return ReadFile(dir_ + "/check.out");
  };
  int code = -1;
  std::string out = check({"--check-port", "1"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("COM1 leads to " + dir_ + "/r1 ([Ports] or --port).\n"), 0u) << out;
  EXPECT_NE(out.find("No problem found.\n"), std::string::npos) << out;

  out = check({"--check-port=2"}, &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("Problem: COM2 leads to " + dir_ + "/gone, which does not exist."), std::string::npos) << out;
  EXPECT_NE(out.find("  To mend: "), std::string::npos) << out;

  // A process holding the device is named.
  Process holder;
  ASSERT_TRUE(holder.Start({"/bin/sh", "-c", "exec 3<>\"$0\"; exec sleep 30", dir_ + "/r1"}, dir_ + "/h.out",
                           dir_ + "/h.err"));
  const std::string pid = std::to_string(holder.Pid());
  const auto until = Clock::now() + std::chrono::seconds(5);
  do {
    out = check({"--check-port", "--port", "1"}, &code);
  } while (out.find("process " + pid) == std::string::npos && Clock::now() < until);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("is held by another process: sleep, process " + pid + "."), std::string::npos) << out;
  EXPECT_NE(out.find("To mend: end it, e.g. kill " + pid), std::string::npos) << out;
  holder.Kill();

  Process run;
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--ini", ini, "--port", "2", "--units", "1"}, dir_ + "/run.out",
                        dir_ + "/run.err"));
  ASSERT_TRUE(run.Wait(30, &code));
  EXPECT_EQ(code, 1);
  out = ReadFile(dir_ + "/run.out");
  const size_t error = out.find("Cannot open COM port.\n");
  const size_t cause = out.find("Cause: " + dir_ + "/gone does not exist (");
  EXPECT_NE(error, std::string::npos) << out;
  EXPECT_NE(cause, std::string::npos) << out;
  EXPECT_LT(error, cause) << out;
  EXPECT_LT(cause, out.find("unit 1 error 3 ")) << out;
}

// ---- Units started as they are connected (--auto) ------------------------

class AutoStart : public Console {
 protected:
  // Starts the program with --auto on COM1 (the simulator "r1") and the
  // extra arguments.
  void StartRun(Process& run, const std::vector<std::string>& extra) {
    run.runtimeDir = dir_;
    std::vector<std::string> a = {FLASH_RUN_PATH, "--port", "1", "--ini", Ini({"r1"}), "--auto", "--timeout-s", "60"};
    a.insert(a.end(), extra.begin(), extra.end());
    ASSERT_TRUE(run.Start(a, dir_ + "/run.out", dir_ + "/run.err"));
    setpriority(PRIO_PROCESS, run.Pid(), 10);
  }
  // The station's own lines, in order: the states and the unit lines (of
  // the port whose lines start with `tag`, "[COM2] " say).
  std::vector<std::string> StationLines(const std::string& tag = "") {
    std::vector<std::string> kept;
    for (std::string line : Lines(ReadFile(dir_ + "/run.out"))) {
      if (line.compare(0, tag.size(), tag) != 0) continue;
      line = line.substr(tag.size());
      if (line == "Waiting for a unit." || line == "Unit connected: writing." || line == "Take the unit off." ||
          line.compare(0, 5, "unit ") == 0)
        kept.push_back(line.compare(0, 5, "unit ") == 0 ? line.substr(0, line.rfind(' ')) : line);
    }
    return kept;
  }
  std::vector<std::map<std::string, std::string>> Verdicts() {
    std::vector<std::map<std::string, std::string>> v;
    for (const std::string& line : Lines(ReadFile(dir_ + "/r1.out"))) v.push_back(ParseVerdict(line));
    return v;
  }
};

// No unit on the cable for the first 2 s, then three units one after
// another, each taken off as its write ends and the next put on 4 s later
// (the station tries a second after a unit ends, so even a busy machine
// finds the cable empty in between). The second unit on the cable answers
// nothing at first (its boot answer is silent): that attempt is as quiet as
// the empty cable's, and the next attempt writes it. Each unit is written
// once, as it comes.
TEST_F(AutoStart, WritesThreeUnitsPutOnOneAfterAnother) {
  Process sim, run;
  StartSim(sim, "r1", {"--units", "4", "--fault", "off:0-2", "--fault", "swap:4000", "--fault", "silence:boot",
                       "--fault-unit", "2"});
  StartRun(run, {"--units", "3"});
  int code = -1;
  ASSERT_TRUE(run.Wait(140, &code)) << ReadFile(dir_ + "/run.out");
  EXPECT_EQ(code, 0) << ReadFile(dir_ + "/run.out") << ReadFile(dir_ + "/run.err");
  const std::vector<std::string> expected = {
      "Waiting for a unit.", "Unit connected: writing.", "unit 1 ok", "Take the unit off.",
      "Waiting for a unit.", "Unit connected: writing.", "unit 2 ok", "Take the unit off.",
      "Waiting for a unit.", "Unit connected: writing.", "unit 3 ok", "Take the unit off."};
  EXPECT_EQ(StationLines(), expected) << ReadFile(dir_ + "/run.out");
  // The unanswered attempts showed nothing: no error block, no diagnostic.
  EXPECT_EQ(ReadFile(dir_ + "/run.out").find("****"), std::string::npos) << ReadFile(dir_ + "/run.out");
  EXPECT_EQ(ReadFile(dir_ + "/run.err"), "");
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 4, 10));
  const auto v = Verdicts();
  ASSERT_EQ(v.size(), 4u);
  const char* results[] = {"pass", "fail", "pass", "pass"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v[i].at("result"), results[i]) << i << ": " << v[i].at("reason");
  EXPECT_EQ(v[1].at("blocks"), "0");
}

// A unit left on the cable after its write answers every attempt: it is
// never written again, and the station keeps asking for it to be taken off.
TEST_F(AutoStart, AUnitLeftOnIsNotWrittenAgain) {
  Process sim, run;
  StartSim(sim, "r1", {});
  StartRun(run, {"--units", "2"});
  ASSERT_TRUE(WaitFor(dir_ + "/run.out", "Take the unit off.", 1, 60)) << ReadFile(dir_ + "/run.out");
  const auto tookOff = Clock::now();
  // Four attempts after the write, each answered and cancelled, a second
  // apart at the most: a busy machine only spreads them further.
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 5, 30)) << ReadFile(dir_ + "/r1.out");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - tookOff).count(), 3.5) << "attempts came faster than 1/s";
  kill(run.Pid(), SIGINT);
  int code = -1;
  ASSERT_TRUE(run.Wait(10, &code));
  EXPECT_EQ(code, 130);
  const std::vector<std::string> expected = {"Waiting for a unit.", "Unit connected: writing.", "unit 1 ok",
                                             "Take the unit off."};
  EXPECT_EQ(StationLines(), expected) << ReadFile(dir_ + "/run.out");
  const auto v = Verdicts();
  ASSERT_GE(v.size(), 5u);
  EXPECT_EQ(v[0].at("result"), "pass");
  for (size_t i = 1; i < v.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].at("result"), "fail");
    EXPECT_EQ(v[i].at("blocks"), "0") << "a unit left on was written again";
  }
}

// Two ports, each on its own: a unit left on the first port's cable holds
// that port at "Take the unit off." while the second writes its units as
// they are put on.
TEST_F(AutoStart, EachPortGoesItsOwnWay) {
  Process sim1, sim2, run;
  StartSim(sim1, "r1", {});
  StartSim(sim2, "r2", {"--fault", "off:0-2", "--fault", "swap:4000"});
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "1", "--port", "2", "--ini", Ini({"r1", "r2"}), "--auto",
                         "--units", "2", "--timeout-s", "60"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  setpriority(PRIO_PROCESS, run.Pid(), 10);
  ASSERT_TRUE(WaitFor(dir_ + "/run.out", "[COM2] unit 2 ", 1, 120)) << ReadFile(dir_ + "/run.out");
  kill(run.Pid(), SIGINT);
  int code = -1;
  ASSERT_TRUE(run.Wait(10, &code));
  EXPECT_EQ(code, 130);
  const std::vector<std::string> leftOn = {"Waiting for a unit.", "Unit connected: writing.", "unit 1 ok",
                                           "Take the unit off."};
  const std::vector<std::string> swapped = {"Waiting for a unit.", "Unit connected: writing.", "unit 1 ok",
                                            "Take the unit off.",  "Waiting for a unit.",      "Unit connected: writing.",
                                            "unit 2 ok",           "Take the unit off."};
  EXPECT_EQ(StationLines("[COM1] "), leftOn) << ReadFile(dir_ + "/run.out");
  EXPECT_EQ(StationLines("[COM2] "), swapped) << ReadFile(dir_ + "/run.out");
}

// A unit that fails after it answered is reported with its error, is to be
// taken off like any other, and the next unit is written.
TEST_F(AutoStart, AFailedUnitIsReportedAndTheNextStillStarts) {
  Process sim, run;
  StartSim(sim, "r1", {"--units", "3", "--fault", "wrong:bitrate", "--fault-unit", "2", "--fault", "swap:4000"});
  StartRun(run, {"--units", "3"});
  int code = -1;
  ASSERT_TRUE(run.Wait(140, &code)) << ReadFile(dir_ + "/run.out");
  EXPECT_EQ(code, 1) << ReadFile(dir_ + "/run.out") << ReadFile(dir_ + "/run.err");
  const std::vector<std::string> expected = {
      "Waiting for a unit.", "Unit connected: writing.", "unit 1 ok",        "Take the unit off.",
      "Waiting for a unit.", "Unit connected: writing.", "unit 2 error 5",   "Take the unit off.",
      "Waiting for a unit.", "Unit connected: writing.", "unit 3 ok",        "Take the unit off."};
  EXPECT_EQ(StationLines(), expected) << ReadFile(dir_ + "/run.out");
  EXPECT_NE(ReadFile(dir_ + "/run.out").find("***********************\nError"), std::string::npos);
  ASSERT_TRUE(WaitFor(dir_ + "/r1.out", "\"result\"", 3, 10));
  const auto v = Verdicts();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].at("result"), "pass");
  EXPECT_EQ(v[1].at("result"), "fail");
  EXPECT_EQ(v[2].at("result"), "pass");
}

// ---- Network serial ports: the console program through a real server -----

// Where ser2net (Debian's serial-to-network server) is; empty when it is not
// installed.
std::string Ser2netPath() {
  for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// Whether a socket listens on 127.0.0.1:port. Read from /proc: a probing
// connection would make the server open its device, a unit to the simulator.
bool Listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::ifstream f("/proc/net/tcp");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

// A loopback port that nothing uses now.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// radio-sim's pseudo-terminal served by ser2net with Telnet's COM-PORT
// option (RFC 2217) on a loopback port, and the console program writing
// through it. ser2net must be there in CI; elsewhere its absence skips.
class Network : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    ser2net_ = Ser2netPath();
    if (!ser2net_.empty()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "ser2net is not installed (scripts/install-deps.sh)";
    GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
  }

  // Starts ser2net in the foreground with a configuration file of the
  // test's own (no UUCP lock files), serving the device at link; answers the
  // port's address once ser2net listens, or empty.
  std::string StartServer(Process& server, const std::string& link) {
    const std::string config = dir_ + "/ser2net.yaml";
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = FreeLoopbackPort();
      std::ofstream(config) << "%YAML 1.1\n---\nconnection: &radio\n"
                            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                            << "  connector: serialdev," << link << ",9600n81,local\n";
      if (!server.Start({ser2net_, "-n", "-d", "-u", "-c", config}, dir_ + "/ser2net.out", dir_ + "/ser2net.err"))
        break;
      const auto until = Clock::now() + std::chrono::seconds(10);
      int code = 0;
      while (!Listening(port) && Clock::now() < until && !server.Wait(0.02, &code)) {
      }
      if (Listening(port)) return "rfc2217://127.0.0.1:" + std::to_string(port);
      server.Kill();  // the port was taken meanwhile: another one
    }
    ADD_FAILURE() << "ser2net does not listen: " << ReadFile(dir_ + "/ser2net.out") << ReadFile(dir_ + "/ser2net.err");
    return "";
  }

  std::string ser2net_;
};

// Two whole units through the server, the port mapped in the settings file:
// every byte, the bit-rate changes (radio-sim reads the rate off its line,
// which ser2net set from our commands) and the paced phases pass radio-sim's
// judgement, as over a local line; the first unit's end (our close, the
// server's close of the device) parts the units. Variant K asks for four
// sync bytes, so their 50 ms pacing is judged across the network too.
TEST_F(Network, WritesUnitsThroughAnRfc2217Server) {
  const bool k = Profile().variant == 'K';
  Process sim, server, run;
  StartSim(sim, "sim", {"--units", "2", "--dump", dir_ + "/image", "--sync-count", k ? "4" : "1"});
  const std::string url = StartServer(server, dir_ + "/sim");
  ASSERT_FALSE(url.empty());
  const std::string ini = dir_ + "/ports.ini";
  std::ofstream(ini) << "[Ports]\nCOM3=" << url << "\n";
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", "3", "--ini", ini, "--units", "2", "--timeout-s", "60"},
                        dir_ + "/run.out", dir_ + "/run.err"));
  setpriority(PRIO_PROCESS, run.Pid(), 10);  // as in Run: the kernel's pseudo-terminal workers come first
  RunResult r;
  ASSERT_TRUE(run.Wait(150, &r.runExit)) << ReadFile(dir_ + "/run.err");
  ASSERT_TRUE(sim.Wait(10, &r.simExit)) << "radio-sim did not see two units end";
  Collect(r);
  EXPECT_EQ(r.runExit, 0) << r.runLog;
  EXPECT_EQ(r.simExit, 0) << r.simLog;
  ASSERT_EQ(r.units.size(), 2u) << r.runLog;
  for (size_t n = 1; n <= 2; ++n) {
    ExpectCleanUnit(r, n);
    EXPECT_EQ(r.verdicts[n - 1].at("sync_bytes"), k ? "4" : "1");
  }
}

// ser2net killed (SIGKILL) while the program waits in the ROM write for the
// acknowledgement of a block that the simulator holds back: the program
// says that the network port is lost, ends the unit with an error (8 when
// the acknowledgement timer runs out, or the failed-write error when a
// block was due just then) and exits with its failure code within a few
// seconds, not after its own 60 s limit; the simulator sees the unit end in
// the ROM phase.
TEST_F(Network, AServerKilledMidWriteFailsTheUnitAndTheProgramEnds) {
  Process sim, server, run;
  StartSim(sim, "sim", {"--units", "1", "--fault", "slow:rom:30000"});
  const std::string url = StartServer(server, dir_ + "/sim");
  ASSERT_FALSE(url.empty());
  run.runtimeDir = dir_;
  ASSERT_TRUE(run.Start({FLASH_RUN_PATH, "--port", url, "--units", "1", "--timeout-s", "60"}, dir_ + "/run.out",
                        dir_ + "/run.err"));
  // The ROM write has begun once the line before it is finished; past its
  // pause (K 500 ms, M 1000 ms) the first block waits for its answer.
  ASSERT_TRUE(WaitFor(dir_ + "/run.out", "Pre Processing.....[OK]")) << ReadFile(dir_ + "/run.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_EQ(kill(server.Pid(), SIGKILL), 0);
  const auto killed = Clock::now();
  RunResult r;
  ASSERT_TRUE(run.Wait(30, &r.runExit)) << "flash-run still runs 30 s after the server went away";
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  server.Kill();
  ASSERT_TRUE(sim.Wait(10, &r.simExit));
  Collect(r);
  EXPECT_EQ(r.runExit, 1) << r.runLog;
  EXPECT_LT(seconds, 15.0);
  ASSERT_EQ(r.units.size(), 1u) << r.runLog;
  const std::string failedWrite = "error " + std::to_string(ProfileSeqTable().unknownError);
  EXPECT_TRUE(r.units[0] == "error 8" || r.units[0] == failedWrite) << r.units[0];
  const std::string err = ReadFile(dir_ + "/run.err");
  EXPECT_NE(err.find(url + ": lost the network port: "), std::string::npos) << err;
  EXPECT_NE(err.find(Program() + ": " + url + ": error "), std::string::npos) << err;
  ASSERT_EQ(r.verdicts.size(), 1u) << r.simLog;
  EXPECT_EQ(r.verdicts[0].at("phase"), "rom");
  EXPECT_EQ(r.verdicts[0].at("result"), "fail");
}

}  // namespace
