// A COM port on a server on the network: Telnet's COM-PORT option over TCP.
//
// The handle's calls keep the meaning they have on a local tty: reads and
// writes follow the handle's time-outs, a write that times out reports how
// far it got, cbInQue counts exactly the data bytes a read can take (the
// stream is decoded into our own input buffer, Telnet's commands taken out)
// and cbOutQue the bytes that have not left this machine yet. Line changes
// go to the server as COM-PORT commands. A server that has gone away fails
// every call from then on (a read only once the data received before is
// read), so that a run ends with an error at once instead of waiting for a
// time-out; a line on standard error says what happened.
//
// The server is not trusted: every call is bounded in time and in what it
// takes in, whatever the server sends or refuses to read, and a server that
// floods the port or never reads our answers is taken for a lost one.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linestate.h"
#include "platform/posix_common.h"
#include "platform/rfc2217.h"

namespace platform {
namespace rfc2217 {

namespace {


using Clock = std::chrono::steady_clock;

// The name look-up, the connection and the negotiation together.
constexpr int kOpenMs = 3000;
// A purge that the server does not take in this time fails.
constexpr int kCommandMs = 1000;
// A line change fails unless the server takes its commands and answers each
// with the value it set within this time (DTR and RTS are not waited for: a
// server whose device has no modem lines does not answer them).
constexpr int kAnswerMs = 1000;
// Sent data not acknowledged for this long: the server's host is gone.
constexpr unsigned kUnacknowledgedMs = 10000;
// One call takes in the server's stream for at most this long once bytes
// come, however fast more keep coming (beyond the wait the call asked for).
constexpr int kTakeInMs = 100;
// Telnet command bytes (all but data) that one call may take in. A server's
// answers and notifications are a few bytes each, now and then; more than
// this at once is a flood, and the server is taken for a broken one.
constexpr size_t kCommandBytesPerCall = 64 * 1024;
// Our answers to the server's requests that it has left unread (past what
// the kernel holds): a server that asks faster than it reads is broken.
constexpr size_t kOwedMost = 64 * 1024;
// Stream a server may send before it agrees binary mode and the COM-PORT
// option (its data is dropped); a server that agrees sends a few dozen bytes.
constexpr size_t kBeforeAgreementMost = 64 * 1024;
// The largest input queue SetupComm sets.
constexpr size_t kInQueueMost = 1024 * 1024;
// While a line change waits for its answers, data may fill the input queue
// by this much beyond its size, so that answers behind it can be read.
constexpr size_t kAnswerRoom = 64 * 1024;
// Line commands whose answers are still looked for (DTR and RTS may never
// be answered); the oldest are forgotten first.
constexpr size_t kAwaitedMost = 32;
// Data dropped while closing, waiting for the server's end of the stream.
constexpr size_t kCloseDrainMost = 1024 * 1024;

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

NoticeSink noticeSink = nullptr;

void Notice(const std::string& url, const std::string& text) {
  if (noticeSink) {
    noticeSink(url, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", url.c_str(), text.c_str());
  std::fflush(stderr);
}


// ------------------------------------------------------------ option negotiation

// What each side has agreed to, and our answers to the server's requests. We
// ask for binary mode both ways and offer the COM-PORT option, agree to
// suppress go-ahead both ways, and decline everything else (the server's
// echo above all). An answer goes out only when an option changes state, so
// two sides that ask for the same thing at once do not loop (RFC 854).
class Negotiator {
 public:
  void Start(std::vector<uint8_t>* out) {
    Ask(kWill, kBinary, out);
    Ask(kDo, kBinary, out);
    Ask(kWill, kComPort, out);
  }

  void Answer(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
    switch (verb) {
      case kDo:
        if (!WeWill(option)) {
          Send(kWont, option, out);
        } else if (!us_[option]) {
          us_[option] = true;
          if (!askedUs_[option]) Send(kWill, option, out);
        }
        askedUs_[option] = false;
        break;
      case kDont:
        if (askedUs_[option] || us_[option]) {
          if (!askedUs_[option]) Send(kWont, option, out);
          askedUs_[option] = us_[option] = false;
          if (option == kBinary || option == kComPort) refused_ = true;
        }
        break;
      case kWill:
        if (!TheyMay(option)) {
          Send(kDont, option, out);
        } else if (!them_[option]) {
          them_[option] = true;
          if (!askedThem_[option]) Send(kDo, option, out);
        }
        askedThem_[option] = false;
        break;
      case kWont:
        if (askedThem_[option] || them_[option]) {
          if (!askedThem_[option]) Send(kDont, option, out);
          askedThem_[option] = them_[option] = false;
          if (option == kBinary) refused_ = true;
        }
        break;
      default:
        break;
    }
  }

  // Binary mode both ways and the COM-PORT option.
  bool Agreed() const { return us_[kBinary] && them_[kBinary] && us_[kComPort]; }
  // The server has declined or withdrawn one of those.
  bool Refused() const { return refused_; }

 private:
  static bool WeWill(uint8_t o) { return o == kBinary || o == kComPort || o == kSuppressGoAhead; }
  static bool TheyMay(uint8_t o) { return o == kBinary || o == kSuppressGoAhead; }

  void Ask(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
    (verb == kWill ? askedUs_ : askedThem_)[option] = true;
    Send(verb, option, out);
  }
  static void Send(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
    out->insert(out->end(), {kIac, verb, option});
  }

  bool us_[256] = {};
  bool them_[256] = {};
  bool askedUs_[256] = {};
  bool askedThem_[256] = {};
  bool refused_ = false;
};

// ------------------------------------------------------------ line commands

// As on a local line: hardware flow control under RTS handshake or CTS
// output flow, XON/XOFF under fOutX; DTR on when enabled or handshaking,
// RTS likewise (toggle leaves it off while idle).
uint8_t FlowOf(const DCB& d) {
  if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) return kFlowHardware;
  return d.fOutX ? kFlowXonXoff : kFlowNone;
}
uint8_t StopSizeOf(const DCB& d) { return d.StopBits == TWOSTOPBITS ? 2 : d.StopBits == ONE5STOPBITS ? 3 : 1; }

// Flow control that the COM-PORT commands carry: none, hardware, and
// XON/XOFF on the output or both ways with the usual characters. DSR or DTR
// flow control, DSR sensitivity and XON/XOFF on the input alone or with
// other characters cannot be asked of the server.
bool FlowCarried(const DCB& d) {
  if (d.fOutxDsrFlow || d.fDtrControl == DTR_CONTROL_HANDSHAKE || d.fDsrSensitivity) return false;
  if (d.fInX && !d.fOutX) return false;
  if ((d.fOutX || d.fInX) && (static_cast<uint8_t>(d.XonChar) != 0x11 || static_cast<uint8_t>(d.XoffChar) != 0x13))
    return false;
  return true;
}

struct LineCommand {
  uint8_t command;
  std::vector<uint8_t> value;
};

std::vector<LineCommand> LineCommands(const DCB* from, const DCB& to) {
  std::vector<LineCommand> out;
  if (!from || from->BaudRate != to.BaudRate) {
    const uint32_t r = to.BaudRate;
    out.push_back({kSetBaudRate,
                   {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 8),
                    static_cast<uint8_t>(r)}});
  }
  if (!from || from->ByteSize != to.ByteSize) out.push_back({kSetDataSize, {to.ByteSize}});
  if (!from || from->Parity != to.Parity) out.push_back({kSetParity, {static_cast<uint8_t>(to.Parity + 1)}});
  if (!from || StopSizeOf(*from) != StopSizeOf(to)) out.push_back({kSetStopSize, {StopSizeOf(to)}});
  if (!from || FlowOf(*from) != FlowOf(to)) out.push_back({kSetControl, {FlowOf(to)}});
  if (!from || DtrOn(*from) != DtrOn(to)) out.push_back({kSetControl, {DtrOn(to) ? kDtrOn : kDtrOff}});
  if (!from || RtsOn(*from) != RtsOn(to)) out.push_back({kSetControl, {RtsOn(to) ? kRtsOn : kRtsOff}});
  return out;
}

// SET-CONTROL carries several settings; an answer belongs to the command of
// the same setting: outbound flow control, break, DTR, RTS, inbound flow.
uint8_t SettingOf(uint8_t command, const std::vector<uint8_t>& value) {
  if (command != kSetControl) return 0;
  const uint8_t v = value.empty() ? 0 : value[0];
  return v <= 3 ? 1 : v <= 6 ? 2 : v <= 9 ? 3 : v <= 12 ? 4 : v <= 16 ? 5 : v;
}

// A value of a line command as a person reads it.
std::string Describe(uint8_t command, const std::vector<uint8_t>& v) {
  if (command == kSetBaudRate && v.size() == 4) {
    const uint32_t r = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
    return std::to_string(r) + " bit/s";
  }
  if (v.size() != 1) return "a value of " + std::to_string(v.size()) + " bytes";
  const uint8_t x = v[0];
  switch (command) {
    case kSetDataSize:
      return std::to_string(x) + " data bits";
    case kSetParity: {
      static const char* const names[] = {"no", "odd", "even", "mark", "space"};
      return x >= 1 && x <= 5 ? std::string(names[x - 1]) + " parity" : "parity " + std::to_string(x);
    }
    case kSetStopSize:
      return x == 1 ? "1 stop bit" : x == 2 ? "2 stop bits" : x == 3 ? "1.5 stop bits" : "stop size " + std::to_string(x);
    case kSetControl:
      switch (x) {
        case kFlowNone: return "no flow control";
        case kFlowXonXoff: return "XON/XOFF flow control";
        case kFlowHardware: return "hardware flow control";
        case kDtrOn: return "DTR on";
        case kDtrOff: return "DTR off";
        case kRtsOn: return "RTS on";
        case kRtsOff: return "RTS off";
        default: return "control " + std::to_string(x);
      }
    default:
      return "value " + std::to_string(x);
  }
}

std::string Kib(size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// ------------------------------------------------------------ connecting

// A name look-up that may outlive the wait for it: getaddrinfo has no time
// limit of its own (a resolver that does not answer holds it for many
// seconds), so it runs on a thread of its own, which is left to finish by
// itself when the open gives up.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int result = EAI_FAIL;
  addrinfo* list = nullptr;
  ~Lookup() {
    if (list) freeaddrinfo(list);
  }
};

addrinfo Hints(int flags) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return hints;
}

// The addresses of a; null with *error and *why when there are none in time.
std::shared_ptr<Lookup> Resolve(const Address& a, Clock::time_point deadline, DWORD* error, std::string* why) {
  auto job = std::make_shared<Lookup>();
  const std::string service = std::to_string(a.port);
  // An address written out needs no resolver.
  addrinfo hints = Hints(AI_NUMERICHOST);
  if (getaddrinfo(a.host.c_str(), service.c_str(), &hints, &job->list) == 0) return job;
  job->list = nullptr;
  const std::string host = a.host;
  try {
    std::thread([job, host, service] {
      addrinfo h = Hints(0);
      addrinfo* list = nullptr;
      const int r = getaddrinfo(host.c_str(), service.c_str(), &h, &list);
      std::lock_guard<std::mutex> lock(job->mutex);
      job->result = r;
      job->list = list;
      job->finished = true;
      job->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    *error = ERROR_GEN_FAILURE;
    *why = "cannot look up " + host + ": no thread for it";
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(job->mutex);
  if (!job->done.wait_until(lock, deadline, [&] { return job->finished; })) {
    *error = ERROR_BAD_NETPATH;
    *why = "no answer when looking up the host " + host;
    return nullptr;
  }
  if (job->result != 0 || job->list == nullptr) {
    *error = ERROR_BAD_NETPATH;
    *why = "unknown host " + host + " (" + gai_strerror(job->result) + ")";
    return nullptr;
  }
  return job;
}

// A connected, non-blocking socket to one of the addresses; -1 with *error
// and *why when none answers before the deadline.
int Connect(const addrinfo* list, Clock::time_point deadline, DWORD* error, std::string* why) {
  int last = ECONNREFUSED;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      struct pollfd p = {fd, POLLOUT, 0};
      do {
        r = ::poll(&p, 1, MillisLeft(deadline));
      } while (r < 0 && errno == EINTR);
      if (r == 0) {
        ::close(fd);
        last = ETIMEDOUT;
        break;  // no time left for the other addresses either
      }
      int soError = 0;
      socklen_t length = sizeof soError;
      if (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0) {
        r = soError == 0 ? 0 : -1;
        errno = soError;
      } else {
        r = -1;
      }
    }
    if (r == 0) return fd;
    last = errno;
    ::close(fd);
  }
  switch (last) {
    case ECONNREFUSED:
      *error = ERROR_CONNECTION_REFUSED;
      *why = "connection refused (no server listens there)";
      break;
    case ETIMEDOUT:
      *error = ERROR_TIMEOUT;
      *why = "no connection within " + std::to_string(kOpenMs / 1000) + " s";
      break;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
      *error = ERROR_BAD_NETPATH;
      *why = std::string("cannot reach the host (") + std::strerror(last) + ")";
      break;
    default:
      *error = ERROR_GEN_FAILURE;
      *why = std::string("cannot connect (") + std::strerror(last) + ")";
      break;
  }
  return -1;
}

// ------------------------------------------------------------ the device

class NetworkPort : public CommDevice {
 public:
  NetworkPort(int fd, std::string url) : fd_(fd), url_(std::move(url)), state_(FreshLineState()) {
    std::memset(&timeouts_, 0, sizeof timeouts_);
  }
  ~NetworkPort() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Negotiates the options and sets the line to the fresh state; false with
  // *error (and a line on standard error) when the server does not agree in
  // time.
  bool Start(Clock::time_point deadline, DWORD* error) {
    options_.Start(&owed_);
    while (!options_.Agreed() || !gone_why_.empty()) {
      if (!gone_why_.empty()) {
        // Broken before the agreement (the stream decoded past it in the
        // same piece may have broken it too).
        *error = ERROR_NOT_SUPPORTED;
        Notice(url_, gone_why_ + " (not an RFC 2217 port in working order)");
        return false;
      }
      if (options_.Refused()) {
        *error = ERROR_NOT_SUPPORTED;
        Notice(url_, "the server declines binary mode or the COM-PORT option (not an RFC 2217 port)");
        return false;
      }
      const int wait = MillisLeft(deadline);
      if (wait == 0) {
        *error = ERROR_TIMEOUT;
        Notice(url_, "the server did not agree binary mode and the COM-PORT option within " +
                         std::to_string(kOpenMs / 1000) + " s (not an RFC 2217 port?)");
        return false;
      }
      if (!Pump(wait) && gone_why_.empty()) {
        *error = ERROR_ACCESS_DENIED;
        Notice(url_, "the server closed the connection at once (is its port in use?)");
        return false;
      }
    }
    agreed_ = true;
    // The server may have opened its device with settings of its own.
    std::string why;
    if (!ChangeLine(nullptr, state_, deadline, error, &why)) {
      if (!why.empty()) Notice(url_, why);
      return false;
    }
    return true;
  }

  bool Setup(DWORD inQueue, DWORD) override {
    if (!Alive()) return false;
    inLimit_ = std::min<size_t>(std::max<size_t>(inQueue, 4096), kInQueueMost);
    return true;
  }

  bool Purge(DWORD flags) override {
    if (!Alive()) return false;
    const bool rx = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
    // As on a local line, only output written through this handle is
    // cleared; a fresh connection has none.
    const bool tx = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) && wroteSinceOpen_;
    if (rx) {
      Pump(0);
      in_.clear();
      inHead_ = 0;
    }
    if (gone_) return Fail(ERROR_NETNAME_DELETED);
    if (!rx && !tx) return true;
    AppendCommand(&owed_, kPurgeData, {static_cast<uint8_t>(rx && tx ? kPurgeBoth : rx ? kPurgeReceive : kPurgeTransmit)});
    return Flush(After(kCommandMs)) ? true : Fail(gone_ ? ERROR_NETNAME_DELETED : ERROR_TIMEOUT);
  }

  bool GetState(DCB* dcb) override {
    if (!Alive()) return false;
    *dcb = state_;
    return true;
  }

  bool SetState(const DCB& d) override {
    if (!Alive()) return false;
    if (!LineStateSupported(d) || !FlowCarried(d)) return Fail(ERROR_INVALID_PARAMETER);
    if (gone_) return Fail(ERROR_NETNAME_DELETED);
    DWORD error = 0;
    std::string why;
    // After a change that failed the server's line is not known: every
    // setting is sent again.
    if (!ChangeLine(lineKnown_ ? &state_ : nullptr, d, After(kAnswerMs), &error, &why)) {
      lineKnown_ = false;
      if (!why.empty()) Notice(url_, why);
      return Fail(error);
    }
    state_ = d;
    state_.DCBlength = sizeof(DCB);
    lineKnown_ = true;
    return true;
  }

  bool SetTimeouts(const COMMTIMEOUTS& t) override {
    if (!Alive()) return false;
    timeouts_ = t;
    return true;
  }

  int WaitDescriptor() override { return fd_; }

  bool ClearError(DWORD* errors, COMSTAT* stat) override {
    if (!Alive()) return false;
    Pump(0);
    if (gone_ && Buffered() == 0) return Fail(ERROR_NETNAME_DELETED);
    if (errors) *errors = 0;
    if (stat) {
      std::memset(stat, 0, sizeof *stat);
      stat->cbInQue = static_cast<DWORD>(Buffered());
      stat->cbOutQue = static_cast<DWORD>(owed_.size() + Unsent());
    }
    return true;
  }

  bool Read(void* buffer, DWORD count, DWORD* read) override {
    *read = 0;
    if (!Alive()) return false;
    if (count == 0) return true;
    const COMMTIMEOUTS& to = timeouts_;
    const bool atOnce = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 &&
                        to.ReadTotalTimeoutConstant == 0;
    const bool firstByteOnly = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD &&
                               to.ReadTotalTimeoutConstant != 0 && to.ReadTotalTimeoutConstant != MAXDWORD;
    uint64_t totalMs = static_cast<uint64_t>(to.ReadTotalTimeoutMultiplier) * count + to.ReadTotalTimeoutConstant;
    if (firstByteOnly) totalMs = to.ReadTotalTimeoutConstant;
    const bool bounded = totalMs != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? totalMs : 0);
    unsigned char* p = static_cast<unsigned char*>(buffer);
    Pump(0);
    while (*read < count) {
      const size_t n = std::min<size_t>(count - *read, Buffered());
      if (n > 0) {
        std::memcpy(p + *read, in_.data() + inHead_, n);
        Consume(n);
        *read += static_cast<DWORD>(n);
        if (atOnce || firstByteOnly) break;
        Pump(0);
        continue;
      }
      if (gone_) return *read > 0 ? true : Fail(ERROR_NETNAME_DELETED);
      if (atOnce) break;
      int wait = -1;
      if (bounded) {
        wait = MillisLeft(deadline);
        if (wait == 0) break;
      }
      if (*read > 0 && to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != MAXDWORD) {
        const int gap = to.ReadIntervalTimeout > INT_MAX ? INT_MAX : static_cast<int>(to.ReadIntervalTimeout);
        if (wait < 0 || gap < wait) wait = gap;
        Pump(wait);
        if (Buffered() == 0 && !gone_) break;  // the gap between two bytes ran out
        continue;
      }
      Pump(wait);
    }
    return true;
  }

  bool Write(const void* buffer, DWORD count, DWORD* written) override {
    *written = 0;
    if (!Alive()) return false;
    Pump(0);
    if (gone_) return Fail(ERROR_NETNAME_DELETED);
    const uint64_t totalMs =
        static_cast<uint64_t>(timeouts_.WriteTotalTimeoutMultiplier) * count + timeouts_.WriteTotalTimeoutConstant;
    const bool bounded = totalMs != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? totalMs : 0);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> piece;
    while (*written < count) {
      if (!SendOwed()) return Fail(ERROR_NETNAME_DELETED);
      if (owed_.empty()) {
        const size_t n = std::min<size_t>(count - *written, 4096);
        piece.clear();
        AppendData(&piece, p + *written, n);
        const ssize_t sent = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
          // A data byte is taken once its encoding went out whole; a doubled
          // 0xFF cut in half is taken too, and its second half is owed.
          size_t taken = 0, used = 0;
          while (taken < n) {
            const size_t width = p[*written + taken] == kIac ? 2 : 1;
            if (used + width > static_cast<size_t>(sent)) {
              if (used < static_cast<size_t>(sent)) {
                owed_.push_back(kIac);
                ++taken;
              }
              break;
            }
            used += width;
            ++taken;
          }
          *written += static_cast<DWORD>(taken);
          wroteSinceOpen_ = true;
          continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          Lost(errno);
          return Fail(ERROR_NETNAME_DELETED);
        }
      }
      // The server takes nothing now: wait for room.
      int wait = -1;
      if (bounded) {
        wait = MillisLeft(deadline);
        if (wait == 0) return true;  // timed out: the count tells how far it got
      }
      if (!WaitWritable(wait)) return Fail(ERROR_NETNAME_DELETED);
    }
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    closing_ = true;
    bool clean = false;
    if (!gone_) {
      // Let what is queued go out, within the time the server's line needs
      // for it plus a second for a busy server, at most 5 s; then tell the
      // server we are done and wait for it to close its end, which it does
      // once it has passed everything on to its line. Whatever is still
      // queued at the deadline is dropped with the connection.
      int queued = 0;
      if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
      const uint64_t rate = state_.BaudRate ? state_.BaudRate : 9600;
      uint64_t ms = (owed_.size() + static_cast<uint64_t>(queued)) * 12 * 1000 / rate + 1000;
      if (ms > 5000) ms = 5000;
      const Clock::time_point deadline = After(static_cast<int>(ms));
      if (Flush(deadline) && ::shutdown(fd_, SHUT_WR) == 0) clean = WaitForEnd(deadline);
    }
    if (!clean) {
      struct linger abort = {1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Alive() {
    if (fd_ >= 0) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }

  static bool Fail(DWORD error) {
    SetLastError(error);
    return false;
  }

  size_t Buffered() const { return in_.size() - inHead_; }

  void Consume(size_t n) {
    inHead_ += n;
    if (inHead_ == in_.size()) {
      in_.clear();
      inHead_ = 0;
    } else if (inHead_ >= 65536) {
      in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(inHead_));
      inHead_ = 0;
    }
  }

  // Bytes handed to the kernel that it has not sent yet.
  size_t Unsent() const {
    int n = 0;
    if (gone_ || ::ioctl(fd_, SIOCOUTQNSD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
  }

  // The server is gone (e: the errno that said so, 0 for the end of its
  // stream, -1 for the options withdrawn). Said once on standard error,
  // unless the port is being opened (the open says why it failed) or closed.
  void Lost(int e) {
    if (gone_) return;
    gone_ = true;
    if (!agreed_ || closing_) return;
    std::string why = e == 0    ? "the server closed the connection"
                      : e == -1 ? "the server withdrew binary mode or the COM-PORT option"
                                : std::string("connection lost (") + std::strerror(e) + ")";
    Notice(url_, "lost the network port: " + why + "; the port fails from here on");
  }

  // The server floods the port or does not read: from here on it counts as
  // lost, with the same error; why says what it did.
  void Broken(const std::string& why) {
    if (gone_) return;
    gone_ = true;
    gone_why_ = why;
    if (!agreed_ || closing_) return;
    Notice(url_, "lost the network port: " + why + "; the port fails from here on");
  }

  // Decodes n bytes of the stream: data into the input queue, requests
  // answered, answers to our line commands checked. Until the server agrees
  // binary mode both ways the stream is taken a byte at a time and its data
  // dropped (outside binary mode Telnet may change it), so that data is
  // kept from the very byte on which the agreement holds. Returns how many
  // of the bytes were Telnet commands.
  size_t Decode(const uint8_t* data, size_t n) {
    size_t i = 0, commands = 0;
    for (; i < n && !options_.Agreed() && !gone_; ++i) {
      commands += DecodePiece(data + i, 1, false);
      if (++beforeAgreement_ > kBeforeAgreementMost) {
        Broken("the server sent more than " + Kib(kBeforeAgreementMost) +
               " before agreeing binary mode and the COM-PORT option");
        return commands;
      }
    }
    if (i < n && !gone_) commands += DecodePiece(data + i, n - i, true);
    return commands;
  }

  size_t DecodePiece(const uint8_t* data, size_t n, bool keep) {
    Decoder::Output out;
    decoder_.Feed(data, n, &out);
    if (keep) in_.insert(in_.end(), out.data.begin(), out.data.end());
    for (const Decoder::Request& r : out.requests) options_.Answer(r.verb, r.option, &owed_);
    for (const std::vector<uint8_t>& sub : out.subnegotiations) TakeAnswer(sub);
    if (agreed_ && !options_.Agreed()) Lost(-1);
    // A doubled 0xFF is two bytes of data on the wire.
    const size_t dataBytes = out.data.size() + static_cast<size_t>(std::count(out.data.begin(), out.data.end(), kIac));
    return n > dataBytes ? n - dataBytes : 0;
  }

  // ---- the server's answers to our line commands

  struct Awaited {
    uint8_t command;
    uint8_t setting;  // SettingOf
    std::vector<uint8_t> value;
    uint64_t change;  // the line change that sent it
    bool needed;      // the change waits for its answer
  };

  // Sends the commands that take the server's line from `from` (null: not
  // known) to `to`, and waits until it has answered each that needs it with
  // the value asked. False with *error, and in *why a line for standard
  // error when there is something to say, when it does not by the deadline
  // or answers another value.
  bool ChangeLine(const DCB* from, const DCB& to, Clock::time_point deadline, DWORD* error, std::string* why) {
    ++change_;
    refusal_.clear();
    for (LineCommand& c : LineCommands(from, to)) {
      AppendCommand(&owed_, c.command, c.value);
      const uint8_t setting = SettingOf(c.command, c.value);
      const bool needed = !(c.command == kSetControl && (setting == 3 || setting == 4));  // not DTR, RTS
      awaited_.push_back({c.command, setting, std::move(c.value), change_, needed});
      if (awaited_.size() > kAwaitedMost) awaited_.pop_front();
    }
    for (;;) {
      if (!Flush(deadline)) break;
      if (!refusal_.empty()) {
        *error = ERROR_INVALID_PARAMETER;
        *why = refusal_;
        return false;
      }
      std::string missing;
      for (const Awaited& a : awaited_) {
        if (a.change == change_ && a.needed) missing += (missing.empty() ? "" : ", ") + Describe(a.command, a.value);
      }
      if (missing.empty()) return true;
      const int wait = MillisLeft(deadline);
      if (wait == 0) {
        *error = ERROR_TIMEOUT;
        *why = "the server did not answer the line settings (" + missing + ") within " + std::to_string(kAnswerMs) +
               " ms";
        return false;
      }
      // While the answers are awaited, data may go a little beyond the
      // input queue's size, so that the answers behind it can be read.
      if (Buffered() >= inLimit_ + kAnswerRoom) {
        *error = ERROR_TIMEOUT;
        *why = "the line settings cannot be confirmed while the input queue is full";
        return false;
      }
      if (!Pump(wait, inLimit_ + kAnswerRoom)) break;
    }
    *error = gone_ ? ERROR_NETNAME_DELETED : ERROR_TIMEOUT;
    if (!gone_) *why = "the server takes no line settings";
    return false;
  }

  // An answer of the server: the command plus 100 and the value it took. It
  // answers the oldest command of the same setting still awaited; another
  // value refuses the line change in progress.
  void TakeAnswer(const std::vector<uint8_t>& sub) {
    if (sub.size() < 2 || sub[0] != kComPort || sub[1] < 100 + kSetBaudRate || sub[1] > 100 + kSetControl) return;
    const uint8_t command = static_cast<uint8_t>(sub[1] - 100);
    const std::vector<uint8_t> value(sub.begin() + 2, sub.end());
    const uint8_t setting = SettingOf(command, value);
    for (auto a = awaited_.begin(); a != awaited_.end(); ++a) {
      if (a->command != command || a->setting != setting) continue;
      if (a->value != value && a->change == change_ && refusal_.empty()) {
        refusal_ = "the server cannot set its line to " + Describe(command, a->value) + " (it answered " +
                   Describe(command, value) + ")";
      }
      awaited_.erase(a);
      return;
    }
  }

  // Sends what is owed as far as the kernel takes it now; false once the
  // server is gone.
  bool SendOwed() {
    while (!owed_.empty() && !gone_) {
      const ssize_t n = ::send(fd_, owed_.data(), owed_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        owed_.erase(owed_.begin(), owed_.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      Lost(n < 0 ? errno : EPIPE);
    }
    return !gone_;
  }

  // Takes in what the server has sent, waiting up to waitMs for the first
  // of it (0: only what is there; -1: no limit), and sends what is owed
  // (our answers to its requests among it). Data is taken up to limit
  // bytes in the input queue (0: its size). Once bytes come, the call takes
  // in for at most kTakeInMs and at most kCommandBytesPerCall of commands.
  // False once the server is gone.
  bool Pump(int waitMs, size_t limit = 0) {
    if (limit == 0) limit = inLimit_;
    const Clock::time_point deadline = After(waitMs > 0 ? waitMs : 0);
    bool wait = waitMs != 0;
    bool taking = false;
    Clock::time_point takeUntil;
    size_t commands = 0;
    for (;;) {
      if (!SendOwed()) return false;
      if (owed_.size() > kOwedMost) {
        Broken("the server does not read our answers to its requests (" + Kib(owed_.size()) + " unread)");
        return false;
      }
      // Past the input queue's size the socket holds the rest, and the
      // server waits, until the program reads.
      if (Buffered() >= limit) return true;
      if (taking && Clock::now() >= takeUntil) return true;
      uint8_t buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        if (!taking) {
          taking = true;
          takeUntil = After(kTakeInMs);
        }
        commands += Decode(buf, static_cast<size_t>(n));
        if (gone_) return false;
        if (commands > kCommandBytesPerCall) {
          Broken("the server floods Telnet commands (more than " + Kib(kCommandBytesPerCall) + " at once)");
          return false;
        }
        wait = false;
        continue;
      }
      if (n == 0) {
        Lost(0);
        return false;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        Lost(errno);
        return false;
      }
      if (!wait) return !gone_;
      const int left = waitMs < 0 ? -1 : MillisLeft(deadline);
      if (left == 0) return true;
      struct pollfd p = {fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, left);
      if (r < 0 && errno != EINTR) {
        Lost(errno);
        return false;
      }
      if (r == 0) return true;
    }
  }

  // Waits up to waitMs (-1: no limit) for room to send; false once the
  // server is gone.
  bool WaitWritable(int waitMs) {
    // While the input queue is full its end-of-stream cannot be read, so
    // only room is waited for then.
    const short events = static_cast<short>(POLLOUT | (Buffered() < inLimit_ ? POLLRDHUP : 0));
    struct pollfd p = {fd_, events, 0};
    const int r = ::poll(&p, 1, waitMs);
    if (r < 0 && errno != EINTR) {
      Lost(errno);
      return false;
    }
    if (r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return Pump(0);
    return true;
  }

  // Sends everything owed before the deadline; false when that cannot be
  // done (gone_ tells whether the server is gone).
  bool Flush(Clock::time_point deadline) {
    for (;;) {
      if (!SendOwed()) return false;
      if (owed_.empty()) return true;
      const int wait = MillisLeft(deadline);
      if (wait == 0) return false;
      if (!WaitWritable(wait)) return false;
    }
  }

  // After our end is shut: reads (and drops) until the server closes its
  // end; false when it has not by the deadline or the connection broke.
  bool WaitForEnd(Clock::time_point deadline) {
    size_t dropped = 0;
    for (;;) {
      uint8_t buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n > 0) {
        dropped += static_cast<size_t>(n);
        if (dropped > kCloseDrainMost) return false;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const int wait = MillisLeft(deadline);
      if (wait == 0) return false;
      struct pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
    }
  }

  int fd_;
  std::string url_;
  DCB state_;  // as last sent to the server
  COMMTIMEOUTS timeouts_;
  Decoder decoder_;
  Negotiator options_;
  std::vector<uint8_t> in_;   // decoded data; the unread part starts at inHead_
  size_t inHead_ = 0;
  size_t inLimit_ = 32768;
  std::vector<uint8_t> owed_;  // bytes of the stream taken but not handed to the kernel yet
  size_t beforeAgreement_ = 0;  // bytes of the stream before the server agreed
  std::deque<Awaited> awaited_;
  uint64_t change_ = 0;  // the line change in progress, or the last one
  std::string refusal_;  // why the server's answers refuse it
  bool lineKnown_ = true;  // state_ is the server's line
  bool agreed_ = false;
  bool gone_ = false;
  std::string gone_why_;  // what a broken server did
  bool closing_ = false;
  bool wroteSinceOpen_ = false;
};

}  // namespace


// ------------------------------------------------------------ the byte stream

void AppendData(std::vector<uint8_t>* out, const uint8_t* data, size_t n) {
  out->reserve(out->size() + n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    out->push_back(data[i]);
    if (data[i] == kIac) out->push_back(kIac);
  }
}

void AppendCommand(std::vector<uint8_t>* out, uint8_t command, const std::vector<uint8_t>& value) {
  out->insert(out->end(), {kIac, kSb, kComPort, command});
  AppendData(out, value.data(), value.size());
  out->insert(out->end(), {kIac, kSe});
}

void AppendLineCommands(std::vector<uint8_t>* out, const DCB* from, const DCB& to) {
  for (const LineCommand& c : LineCommands(from, to)) AppendCommand(out, c.command, c.value);
}

void Decoder::Feed(const uint8_t* in, size_t n, Output* out) {
  // A subnegotiation longer than this is cut; its end is still found.
  const size_t kLongestSub = 1024;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out->data.push_back(b);
        }
        break;
      case State::kIac:
        Command(b, out);
        break;
      case State::kOption:
        out->requests.push_back({verb_, b});
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < kLongestSub) {
          sub_.push_back(b);
        }
        break;
      case State::kSubIac:
        if (b == kIac) {
          if (sub_.size() < kLongestSub) sub_.push_back(kIac);
          state_ = State::kSub;
          break;
        }
        // IAC SE ends it; any other command ends it too, and counts.
        out->subnegotiations.push_back(sub_);
        sub_.clear();
        if (b == kSe) {
          state_ = State::kData;
        } else {
          Command(b, out);
        }
        break;
    }
  }
}

void Decoder::Command(uint8_t b, Output* out) {
  state_ = State::kData;
  if (b == kIac) {
    out->data.push_back(kIac);
  } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
    verb_ = b;
    state_ = State::kOption;
  } else if (b == kSb) {
    sub_.clear();
    state_ = State::kSub;
  }
  // NOP, data mark, go-ahead and the rest carry nothing for a serial line.
}

// ------------------------------------------------------------ opening

void SetNoticeSink(NoticeSink sink) { noticeSink = sink; }

std::unique_ptr<CommDevice> OpenOnSocket(int fd, const std::string& name, int openMs, DWORD* error) {
  std::unique_ptr<NetworkPort> port(new NetworkPort(fd, name));
  if (!port->Start(After(openMs), error)) return nullptr;
  return std::unique_ptr<CommDevice>(std::move(port));
}

std::unique_ptr<CommDevice> OpenNetworkPort(const std::string& url, DWORD* error) {
  Address address;
  std::string why;
  if (!ParseUrl(url, &address, &why)) {
    *error = ERROR_INVALID_NAME;
    Notice(url, why);
    return nullptr;
  }
  const Clock::time_point deadline = After(kOpenMs);
  std::shared_ptr<Lookup> addresses = Resolve(address, deadline, error, &why);
  if (!addresses) {
    Notice(url, why);
    return nullptr;
  }
  const int fd = Connect(addresses->list, deadline, error, &why);
  if (fd < 0) {
    Notice(url, why);
    return nullptr;
  }
  // Every command and every frame goes out at once; data that the server's
  // host does not acknowledge for long fails the connection instead of
  // being retried for a quarter of an hour.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const unsigned userTimeout = kUnacknowledgedMs;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  std::unique_ptr<NetworkPort> port(new NetworkPort(fd, url));
  if (!port->Start(deadline, error)) return nullptr;
  return std::unique_ptr<CommDevice>(std::move(port));
}

}  // namespace rfc2217
}  // namespace platform
