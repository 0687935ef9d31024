// radio-sim: a simulated transceiver on a pseudo-terminal. See README.md.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/radio-sim/Conversation.h"
#include "tools/radio-sim/PtyDevice.h"

using namespace radiosim;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  ssize_t r = write(g_signalPipe[1], &c, 1);
  (void)r;
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Options {
  Variant variant = Variant::K;
  bool variantSet = false;
  std::string link;
  long units = 0;  // 0: no limit
  bool echo = false;
  bool lineRate = false;
  std::vector<Fault> faults;
  std::vector<std::string> faultTexts;
  long faultUnit = 1;
  long wakeCount = 3;
  long syncCount = 1;
  unsigned long seed = 1;
  std::string dump;
  bool verbose = false;
  // Take-off and put-on: the spans (seconds from the start; `to` < 0 for
  // no end) in which no unit is on the cable, and the pause after each unit
  // before the next one is put on (ms, 0 for none).
  struct OffSpan {
    double from = 0;
    double to = -1;
  };
  std::vector<OffSpan> off;
  long swapMs = 0;
};

void Usage(FILE* f) {
  std::fprintf(f, "usage: radio-sim --variant %s --link PATH [options]\n", VariantNames("|").c_str());
  std::fputs(
      "  --units N         stop after N units (default: no limit)\n"
      "  --echo            the cable returns every byte the program sends\n"
      "  --line-rate       bytes take 10 bits at the line's bit rate\n"
      "  --wake-count N    variant k: answer the Nth wake string (default 3)\n"
      "  --sync-count N    variant k: answer the Nth sync byte 00 (default 1)\n"
      "  --fault F         silence:<phase>, wrong:<phase>, noise, corrupt-echo,\n"
      "                    stop-after:<N>, vanish:<N>, slow:<phase>:<ms>,\n"
      "                    off:<from>-[<to>] (no unit on the cable from <from> to\n"
      "                    <to> seconds after the start), swap:<ms> (each unit is\n"
      "                    taken off as its port closes, the next put on <ms> later)\n"
      "                    (may be given more than once)\n"
      "  --fault-unit N    the unit the faults apply to (default 1, 0 for every unit)\n"
      "  --seed N          seed of the noise (default 1)\n"
      "  --dump FILE       write each unit's rebuilt image window to FILE.<unit>\n"
      "  --verbose         trace units on standard error\n"
      "phases: boot, bitrate, flashcheck, length (k), writer (k), start (m), rom, sum\n",
      f);
}

bool ParseNumber(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno || !end || *end || end == s || v < lo || v > hi) return false;
  out = v;
  return true;
}

// "off:<from>-[<to>]" and "swap:<ms>": a unit taken off the cable and
// another put on, at given times or after each unit. Not a fault of a unit's
// conversation, so they hold for every unit whatever --fault-unit says.
// Returns 1 when `text` is one of them (taken into o), 0 when it is another
// fault, -1 when it is one of them but malformed.
int ParseTakeOff(const std::string& text, Options& o) {
  if (text.compare(0, 4, "off:") == 0) {
    const std::string span = text.substr(4);
    const size_t dash = span.find('-');
    char* end = nullptr;
    Options::OffSpan s;
    if (dash == std::string::npos || dash == 0) return -1;
    const std::string from = span.substr(0, dash), to = span.substr(dash + 1);
    s.from = std::strtod(from.c_str(), &end);
    if (*end != '\0' || !(s.from >= 0)) return -1;
    if (!to.empty()) {
      s.to = std::strtod(to.c_str(), &end);
      if (*end != '\0' || !(s.to > s.from)) return -1;
    }
    o.off.push_back(s);
    return 1;
  }
  if (text.compare(0, 5, "swap:") == 0) {
    long ms = 0;
    if (!ParseNumber(text.c_str() + 5, 1, 3600000L, ms)) return -1;
    o.swapMs = ms;
    return 1;
  }
  return 0;
}

// Returns 0 to run, or an exit code.
int ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "radio-sim: %s needs %s\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return -1;
    } else if (a == "--variant") {
      const std::string names = VariantNames(" or ");
      const char* v = value(names.c_str());
      if (!v) return 2;
      if (!ParseVariant(v, o.variant)) {
        std::fprintf(stderr, "radio-sim: unknown variant '%s' (%s)\n", v, names.c_str());
        return 2;
      }
      o.variantSet = true;
    } else if (a == "--link") {
      const char* v = value("a path");
      if (!v) return 2;
      o.link = v;
    } else if (a == "--units" || a == "--fault-unit" || a == "--wake-count" ||
               a == "--sync-count" || a == "--seed") {
      const char* v = value("a number");
      if (!v) return 2;
      const long lo = a == "--units" || a == "--wake-count" || a == "--sync-count" ? 1 : 0;
      if (!ParseNumber(v, lo, 1000000000L, n)) {
        std::fprintf(stderr, "radio-sim: %s needs a number of at least %ld, not '%s'\n", a.c_str(), lo, v);
        return 2;
      }
      if (a == "--units") o.units = n;
      if (a == "--fault-unit") o.faultUnit = n;
      if (a == "--wake-count") o.wakeCount = n;
      if (a == "--sync-count") o.syncCount = n;
      if (a == "--seed") o.seed = (unsigned long)n;
    } else if (a == "--echo") {
      o.echo = true;
    } else if (a == "--line-rate") {
      o.lineRate = true;
    } else if (a == "--fault") {
      const char* v = value("a fault");
      if (!v) return 2;
      o.faultTexts.push_back(v);
    } else if (a == "--dump") {
      const char* v = value("a file name");
      if (!v) return 2;
      o.dump = v;
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else {
      std::fprintf(stderr, "radio-sim: unknown option '%s'\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!o.variantSet || o.link.empty()) {
    std::fprintf(stderr, "radio-sim: --variant and --link are required\n");
    Usage(stderr);
    return 2;
  }
  if (o.variant == Variant::M && o.syncCount != 1) {
    std::fprintf(stderr, "radio-sim: --sync-count is for variant k; variant m sends the sync byte once\n");
    return 2;
  }
  for (const std::string& t : o.faultTexts) {
    const int takeOff = ParseTakeOff(t, o);
    if (takeOff < 0) {
      std::fprintf(stderr, "radio-sim: '%s': off:<from>-[<to>] takes seconds, to after from; swap:<ms> a number of "
                   "milliseconds\n", t.c_str());
      return 2;
    }
    if (takeOff > 0) continue;
    Fault f;
    std::string error;
    if (!ParseFault(t, o.variant, f, error)) {
      std::fprintf(stderr, "radio-sim: %s\n", error.c_str());
      return 2;
    }
    if (f.kind == Fault::CorruptEcho && !o.echo) {
      std::fprintf(stderr, "radio-sim: corrupt-echo needs --echo\n");
      return 2;
    }
    o.faults.push_back(f);
  }
  return 0;
}

struct RxByte {
  LineByte b;
  double deliverMs;
};

struct TxByte {
  uint8_t v;
  double dueMs;
};

class Simulator {
 public:
  explicit Simulator(const Options& o) : o_(o) {}

  int Run() {
    std::string error;
    if (!pty_.Create(o_.link, error)) {
      std::fprintf(stderr, "radio-sim: %s\n", error.c_str());
      return 1;
    }
    Log("serving %s on %s (variant %s)", o_.link.c_str(), pty_.SlavePath().c_str(),
        VariantName(o_.variant));
    // The kernel may let a timed wait run up to 50 us late by default so as
    // to batch wake-ups; a transceiver answers on the line's own time, so
    // the stand-in asks for its wake-ups to be exact.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    startMs_ = NowMs();
    bool stop = false;
    while (!stop) {
      double now = NowMs();
      double timeout = 50;
      if (!rx_.empty()) timeout = std::min(timeout, rx_.front().deliverMs - now);
      if (!tx_.empty()) timeout = std::min(timeout, tx_.front().dueMs - now);
      if (timeout < 0) timeout = 0;

      pollfd fds[3];
      int nfds = 0;
      fds[nfds++] = {g_signalPipe[0], POLLIN, 0};
      fds[nfds++] = {pty_.Notify(), POLLIN, 0};
      const bool watchMaster = opens_ > 0;
      if (watchMaster) {
        short ev = POLLIN;
        if (txBlocked_) ev |= POLLOUT;
        fds[nfds++] = {pty_.Master(), ev, 0};
      }
      // Wake at the exact moment the next byte is due: with line-rate
      // emulation a whole-millisecond poll would add up to a millisecond to
      // every acknowledgement and hide the program's own latency.
      timespec ts;
      const long long ns = static_cast<long long>(timeout * 1e6);
      ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
      ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
      const int r = ppoll(fds, nfds_t(nfds), &ts, nullptr);
      if (r < 0 && errno != EINTR) {
        std::fprintf(stderr, "radio-sim: poll: %s\n", std::strerror(errno));
        return 1;
      }
      now = NowMs();
      if (r > 0 && (fds[0].revents & POLLIN)) stop = true;
      if (watchMaster && (fds[2].revents & POLLOUT)) txBlocked_ = false;
      if (watchMaster && !(fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        quietMs_ = now;
        quietRate_ = pty_.Rate();
      }
      ReadLine();
      if (pending_vanish_) Vanish(NowMs());
      Deliver(NowMs(), false);
      if (pending_vanish_) Vanish(NowMs());
      Transmit(NowMs());
      if (o_.units > 0 && unitsDone_ >= o_.units) break;
    }
    if (conv_) {
      Deliver(NowMs(), true);
      EndUnit(NowMs(), "simulator stopped");
    }
    pty_.Destroy();
    return 0;
  }

 private:
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!o_.verbose) return;
    va_list ap;
    va_start(ap, fmt);
    std::fputs("radio-sim: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
  }

  void StartUnit(double now) {
    if (conv_) return;
    UnitConfig c;
    c.variant = o_.variant;
    c.echo = o_.echo;
    c.lineRate = o_.lineRate;
    c.wakeCount = int32_t(o_.wakeCount);
    c.syncCount = int32_t(o_.syncCount);
    c.seed = uint32_t(o_.seed + unitNumber_);
    const int32_t unit = unitNumber_ + 1;
    if (o_.faultUnit == 0 || o_.faultUnit == unit) c.faults = o_.faults;
    Conversation::Hooks h;
    h.send = [this](const uint8_t* d, size_t n, bool echo) { return Queue(d, n, echo); };
    h.vanish = [this] { pending_vanish_ = true; };
    h.sendLate = [this](const uint8_t* d, size_t n, double delayMs) { return QueueLate(d, n, delayMs); };
    conv_.reset(new Conversation(c, unit, now, h));
    txLast_ = rxLast_ = now;
    unitLateMs_ = 0;
    // A unit put on while the port is open missed the start of the
    // conversation (its boot request): it answers nothing until the next open.
    answering_ = UnitOn(now);
    Log("unit %d: port opened%s", unit, answering_ ? "" : " with no unit on the cable");
  }

  void EndUnit(double now, const char* why) {
    if (!conv_) return;
    tx_.clear();
    txBlocked_ = false;
    rx_.clear();
    if (!conv_->Started()) {
      Log("port opened and closed without a byte; not counted as a unit");
      conv_.reset();
      return;
    }
    Verdict v = conv_->Finish(now, why);
    v.answerLateMs = o_.lineRate ? unitLateMs_ : -1;
    ++unitNumber_;
    ++unitsDone_;
    std::printf("%s\n", v.Json().c_str());
    std::fflush(stdout);
    if (!o_.dump.empty()) {
      const std::string path = o_.dump + "." + std::to_string(v.unit);
      FILE* f = std::fopen(path.c_str(), "wb");
      const std::vector<uint8_t>& img = conv_->Image();
      if (!f || std::fwrite(img.data(), 1, img.size(), f) != img.size())
        std::fprintf(stderr, "radio-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      if (f) std::fclose(f);
    }
    Log("unit %d: %s", v.unit, v.pass ? "pass" : v.reason.c_str());
    conv_.reset();
    if (o_.swapMs > 0) {
      swapOnMs_ = now + double(o_.swapMs);
      Log("unit %d taken off; the next is put on in %ld ms", v.unit, o_.swapMs);
    }
  }

  // Whether a unit is on the cable at `now` (take-off and put-on).
  bool UnitOn(double now) const {
    if (now < swapOnMs_) return false;
    const double s = (now - startMs_) / 1000.0;
    for (const Options::OffSpan& span : o_.off)
      if (s >= span.from && (span.to < 0 || s < span.to)) return false;
    return true;
  }

  void Opened(double now) {
    if (opens_++ == 0) StartUnit(now);
  }

  void Closed(double now) {
    if (opens_ > 0) --opens_;
    if (opens_ > 0) return;
    Deliver(now, true);
    if (pending_vanish_) {
      Vanish(now);
      return;
    }
    EndUnit(now, "port closed");
  }

  // One look at the line: the bytes waiting on it, then the opens and closes
  // of the device. A unit is the program's bytes from its open to its close,
  // however late the simulator gets to read them: when it waits for the CPU
  // while the program closes the port and opens it again for the next unit,
  // one read can hold the end of one unit and the start of the next. The
  // notifications are read after the bytes, so a close followed by an open
  // among them says that the bytes may hold both; they are then parted where
  // the next unit starts, at its echo probe.
  void ReadLine() {
    Chunk got = ReadMaster();
    std::deque<int> events = ReadEvents();
    // Does the last handle close, and the device open again, among them?
    bool closing = false, reopened = false;
    int opens = opens_;
    for (int e : events) {
      if (e > 0 && opens++ == 0 && closing) reopened = true;
      if (e < 0 && opens > 0 && --opens == 0) closing = true;
    }
    Chunk next;  // the next unit's bytes, taken at its open
    if (closing && reopened) next = SplitAtNextUnit(got);
    if (!events.empty())
      Log("line: %zu bytes, %zu events (closing %d, reopened %d), %zu for the next unit", got.bytes.size(),
          events.size(), int(closing), int(reopened), next.bytes.size());
    Take(got);
    bool closed = false;  // the last handle has closed: the next open starts a unit
    while (!events.empty()) {
      const int e = events.front();
      events.pop_front();
      if (e > 0) {
        Opened(NowMs());
        if (closed && !next.bytes.empty()) {
          Take(next);
          next.bytes.clear();
        }
        closed = false;
        continue;
      }
      if (opens_ == 1 && next.bytes.empty()) {
        // The last handle closed. Bytes the program wrote just before it may
        // reach the line only now; read them, and part them from the next
        // unit's if the device was opened again meanwhile.
        Chunk more = ReadMaster();
        const std::deque<int> later = ReadEvents();
        events.insert(events.end(), later.begin(), later.end());
        if (std::find(events.begin(), events.end(), 1) != events.end()) next = SplitAtNextUnit(more);
        Log("closed: %zu more bytes, %zu for the next unit", more.bytes.size(), next.bytes.size());
        Take(more);
      }
      Closed(NowMs());
      closed = opens_ == 0;
    }
  }

  std::deque<int> ReadEvents() {
    std::deque<int> events;
    pty_.ReadNotifications([&] { events.push_back(1); }, [&] { events.push_back(-1); });
    return events;
  }

  struct Chunk {
    std::vector<uint8_t> bytes;
    double readMs = 0;
    double earliestMs = 0;
    uint32_t rate = 0;
    uint32_t earlierRate = 0;
  };

  // Everything waiting on the line, read now.
  Chunk ReadMaster() {
    Chunk c;
    c.earliestMs = quietMs_;
    c.earlierRate = quietRate_;
    if (pty_.Master() < 0) return c;
    c.rate = pty_.Rate();
    uint8_t buf[4096];
    for (;;) {
      const ssize_t n = read(pty_.Master(), buf, sizeof buf);
      if (n <= 0) break;
      c.bytes.insert(c.bytes.end(), buf, buf + n);
    }
    c.readMs = NowMs();
    quietMs_ = c.readMs;  // the last read found the line empty
    quietRate_ = c.rate;
    return c;
  }

  // Cuts the bytes of the next unit off the end of c: from the first echo
  // probe FE FE FE FE that is not the closing unit's own first bytes (its
  // frames escape FE, so no run of four FE appears later in a unit; the probe
  // and the baud-change command that follows it make a run of six, whose
  // start is the probe). Returns them (empty when none are there yet).
  Chunk SplitAtNextUnit(Chunk& c) {
    static const uint8_t kProbe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
    Chunk next = c;
    next.bytes.clear();
    const std::vector<uint8_t>& b = c.bytes;
    const bool oldStarted = conv_ && conv_->Started();
    for (size_t i = 0; i + 4 <= b.size(); ++i) {
      if (std::memcmp(b.data() + i, kProbe, 4) != 0) continue;
      if (i == 0 && !oldStarted) {
        i += 3;  // the closing unit's own probe
        while (i + 1 < b.size() && b[i + 1] == 0xFE) ++i;
        continue;
      }
      next.bytes.assign(b.begin() + long(i), b.end());
      c.bytes.resize(i);
      break;
    }
    return next;
  }

  // Hands read bytes to the running unit (starting one when bytes come
  // before the open notification was read).
  void Take(const Chunk& c) {
    if (c.bytes.empty()) return;
    StartUnit(c.readMs);
    if (answering_ && !UnitOn(c.readMs)) {
      answering_ = false;
      Log("unit taken off the cable");
    }
    if (!answering_) {
      conv_->Echo(c.bytes.data(), c.bytes.size());  // the cable still echoes
      return;
    }
    for (uint8_t v : c.bytes) {
      RxByte r;
      r.b.value = v;
      r.b.readMs = c.readMs;
      r.b.earliestMs = c.earliestMs;
      r.b.earlierRate = c.earlierRate;
      r.b.rate = c.rate;
      if (o_.lineRate) {
        rxLast_ = std::max(rxLast_, c.readMs) + ByteMs(c.rate);
        r.deliverMs = rxLast_;
      } else {
        r.deliverMs = c.readMs;
      }
      rx_.push_back(r);
    }
    conv_->Echo(c.bytes.data(), c.bytes.size());
  }

  static double ByteMs(uint32_t rate) { return 10000.0 / double(rate >= 300 ? rate : 9600); }

  void Deliver(double now, bool all) {
    while (conv_ && !rx_.empty() && !pending_vanish_ && (all || rx_.front().deliverMs <= now)) {
      const RxByte r = rx_.front();
      rx_.pop_front();
      lineMs_ = o_.lineRate ? r.deliverMs : -1;
      conv_->Line(r.b, std::max(now, r.deliverMs));
      lineMs_ = -1;
    }
  }

  // An answer is timed from the moment its question's last byte was on the
  // line (lineMs_, while a received byte is handed over), not from when this
  // loop got round to it: how late the simulator wakes must not count
  // against the program.
  double Queue(const uint8_t* d, size_t n, bool echo) {
    const double now = lineMs_ >= 0 ? lineMs_ : NowMs();
    const double bt = o_.lineRate ? ByteMs(pty_.Rate()) : 0;
    for (size_t i = 0; i < n; ++i) {
      double due = std::max(now + (echo ? 0 : bt), txLast_ + bt);
      if (!o_.lineRate) due = now;
      txLast_ = due;
      tx_.push_back({d[i], due});
    }
    return o_.lineRate ? txLast_ : now;
  }

  // A late answer (slow fault): its bytes are due delayMs from now, or after
  // what is queued before them.
  double QueueLate(const uint8_t* d, size_t n, double delayMs) {
    const double bt = o_.lineRate ? ByteMs(pty_.Rate()) : 0;
    double due = std::max(NowMs() + delayMs, txLast_);
    for (size_t i = 0; i < n; ++i) {
      due += bt;
      tx_.push_back({d[i], due});
    }
    txLast_ = due;
    return due;
  }

  void Transmit(double now) {
    if (pty_.Master() < 0 || txBlocked_) return;
    uint8_t buf[4096];
    size_t n = 0;
    for (const TxByte& t : tx_) {
      if (t.dueMs > now || n == sizeof buf) break;
      buf[n++] = t.v;
    }
    if (n == 0) return;
    const ssize_t w = write(pty_.Master(), buf, n);
    if (w < 0) {
      if (errno == EAGAIN) txBlocked_ = true;
      return;
    }
    // How much later than due the last of these bytes reached the program:
    // time that the simulator's own wake-up added to the unit, not the
    // program (reported, so that a benchmark can tell the two apart).
    if (o_.lineRate && w > 0) unitLateMs_ += std::max(0.0, NowMs() - tx_[size_t(w) - 1].dueMs);
    tx_.erase(tx_.begin(), tx_.begin() + w);
    if (size_t(w) < n) txBlocked_ = true;
  }

  // The device disappears: the program's open handle hangs up, the link goes,
  // and a fresh device appears under the same link for the next unit.
  void Vanish(double now) {
    pending_vanish_ = false;
    Log("device vanishes");
    EndUnit(now, "device vanished");
    opens_ = 0;
    pty_.Destroy();
    std::string error;
    if (!pty_.Create(o_.link, error)) {
      std::fprintf(stderr, "radio-sim: %s\n", error.c_str());
      std::exit(1);
    }
    Log("serving %s on %s again", o_.link.c_str(), pty_.SlavePath().c_str());
  }

  Options o_;
  PtyDevice pty_;
  std::unique_ptr<Conversation> conv_;
  std::deque<RxByte> rx_;
  std::deque<TxByte> tx_;
  bool txBlocked_ = false;
  double txLast_ = 0;
  double rxLast_ = 0;
  double quietMs_ = 0;  // when the line was last seen empty ...
  uint32_t quietRate_ = 0;  // ... and its bit rate then
  int opens_ = 0;
  int32_t unitNumber_ = 0;  // units finished so far
  long unitsDone_ = 0;
  bool pending_vanish_ = false;
  double startMs_ = 0;
  double lineMs_ = -1;  // line time of the byte being handed over, else -1
  double unitLateMs_ = 0;  // the unit's answers: the sum of their lateness
  double swapOnMs_ = 0;     // swap: no unit on the cable before this
  bool answering_ = true;   // the unit of this open is on the cable
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int rc = ParseArgs(argc, argv, o);
  if (rc != 0) return rc < 0 ? 0 : rc;

  if (pipe(g_signalPipe) != 0) {
    std::perror("radio-sim: pipe");
    return 1;
  }
  for (int fd : g_signalPipe) fcntl(fd, F_SETFL, O_NONBLOCK), fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The simulator stands in for hardware, which answers (and an echoing
  // cable echoes) at once, however busy the computer is: the program gives
  // an echo 100 ms to come back before it decides that the cable does not
  // echo. So it asks for a higher priority where it may (as root); elsewhere
  // it runs as it is.
  if (setpriority(PRIO_PROCESS, 0, -10) != 0 && o.verbose)
    std::fprintf(stderr, "radio-sim: running at normal priority (%s)\n", std::strerror(errno));

  Simulator sim(o);
  return sim.Run();
}
