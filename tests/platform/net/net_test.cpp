// Network serial ports: the Telnet COM-PORT stream byte by byte, and the port
// behind a COM number against a small server of the test's own on a loopback
// port, which greets as a serial-port server does, answers each COM-PORT
// command with the value it took, records the bytes it gets and plays
// whatever the test needs: refusals, silence, a stream cut into single
// bytes, a server that stops reading or goes away, answers of another value,
// floods of commands or data.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/cmcComm.h"
#include "platform/hooks.h"
#include "platform/rfc2217.h"
#include "platform/winapi.h"

namespace {

namespace t = platform::rfc2217;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const int kPort = 9;
const char* kName = "\\\\.\\COM9";

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Opt(uint8_t verb, uint8_t option) { return {t::kIac, verb, option}; }

Bytes Cmd(uint8_t command, Bytes value) {
  Bytes out;
  t::AppendCommand(&out, command, value);
  return out;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a serial-port server sends first: it offers and asks for suppress
// go-ahead, offers to echo but asks us not to, asks for binary mode both ways
// and for the COM-PORT option.
Bytes ServerGreeting() {
  return Cat({Opt(t::kWill, t::kSuppressGoAhead), Opt(t::kDo, t::kSuppressGoAhead), Opt(t::kWill, t::kEcho),
              Opt(t::kDont, t::kEcho), Opt(t::kDo, t::kBinary), Opt(t::kWill, t::kBinary),
              Opt(t::kDo, t::kComPort)});
}

// Our side's opening: binary mode both ways and the COM-PORT option asked
// for, then the answers to the greeting (suppress go-ahead agreed both ways,
// the echo declined), then the whole line: 9600 bit/s, 8 data bits, no
// parity, one stop bit, no flow control, DTR off, RTS off.
Bytes ClientOpening() {
  return Cat({Opt(t::kWill, t::kBinary), Opt(t::kDo, t::kBinary), Opt(t::kWill, t::kComPort),
              Opt(t::kDo, t::kSuppressGoAhead), Opt(t::kWill, t::kSuppressGoAhead), Opt(t::kDont, t::kEcho),
              Cmd(t::kSetBaudRate, {0, 0, 0x25, 0x80}), Cmd(t::kSetDataSize, {8}), Cmd(t::kSetParity, {1}),
              Cmd(t::kSetStopSize, {1}), Cmd(t::kSetControl, {t::kFlowNone}), Cmd(t::kSetControl, {t::kDtrOff}),
              Cmd(t::kSetControl, {t::kRtsOff})});
}

// The data in a stream of ours (commands and option requests taken out).
Bytes DataOf(const Bytes& stream) {
  t::Decoder d;
  t::Decoder::Output out;
  d.Feed(stream.data(), stream.size(), &out);
  return out.data;
}

struct Script {
  Bytes greeting;
  bool closeAtOnce;  // accept, then close before a word
};

class FakeServer {
 public:
  explicit FakeServer(Script script = {ServerGreeting(), false}) : script_(script) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeServer() {
    stop_ = true;
    if (flood_.joinable()) flood_.join();
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  Bytes Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // The bytes after our opening.
  Bytes ReceivedAfterOpening() {
    Bytes all = Received();
    const size_t skip = std::min(all.size(), ClientOpening().size());
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
  }
  // Waits up to five seconds until n bytes have come.
  bool WaitReceived(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= n; });
  }
  // Waits up to five seconds for our end of the connection to be closed.
  bool WaitClientEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return clientEnded_; });
  }

  // Sends bytes to the client, one send each with a pause between when
  // singly is set, so that the client gets them in separate reads.
  void Send(const Bytes& bytes, bool singly = false) {
    const int fd = Connection();
    std::lock_guard<std::mutex> sending(sendMutex_);
    if (!singly) {
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
      return;
    }
    for (uint8_t b : bytes) {
      ASSERT_EQ(::send(fd, &b, 1, MSG_NOSIGNAL), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Answers SET-BAUDRATE with this rate whatever was asked (0: the rate
  // asked), or no command at all.
  void AnswerRate(uint32_t rate) { rateAnswer_ = rate; }
  void AnswerNothing() { answerNothing_ = true; }

  // Sends pattern over and over, burst bytes at a time with pauseMs between
  // bursts, from a thread of its own, for at most 15 s, until the client's
  // end goes or the server is destroyed.
  void Flood(const Bytes& pattern, size_t burst = 65536, int pauseMs = 0) {
    flooding_ = true;
    flood_ = std::thread([this, pattern, burst, pauseMs] {
      const int fd = Connection();
      Bytes chunk;
      while (chunk.size() < burst) chunk.insert(chunk.end(), pattern.begin(), pattern.end());
      const auto until = Clock::now() + std::chrono::seconds(15);
      while (!stop_ && Clock::now() < until) {
        size_t off = 0;
        while (off < chunk.size() && !stop_ && Clock::now() < until) {
          struct pollfd p = {fd, POLLOUT, 0};
          if (::poll(&p, 1, 10) != 1) continue;
          std::lock_guard<std::mutex> sending(sendMutex_);
          const ssize_t n = ::send(fd, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0 && errno != EAGAIN && errno != EINTR) return;
          if (n > 0) off += static_cast<size_t>(n);
        }
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
    });
  }

  void StopReading() { reading_ = false; }
  void StartReading() { reading_ = true; }
  // When the client shuts its end, the server closes too (as a server does
  // once it has passed everything on), unless told to hold on.
  void HoldOpen() { holdOpen_ = true; }

  // Goes away: shuts the connection, or resets it when abort is set.
  void Drop(bool abort) {
    const int fd = Connection();
    dropped_ = true;
    if (!abort) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    struct linger l = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(conn_);
    conn_ = -1;
  }

 private:
  int Connection() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return conn_ >= 0; });
    return conn_;
  }

  void Serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      struct pollfd p = {listen_, POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    if (script_.closeAtOnce) {
      ::close(fd);
      return;
    }
    {
      std::lock_guard<std::mutex> sending(sendMutex_);
      if (!script_.greeting.empty()) ::send(fd, script_.greeting.data(), script_.greeting.size(), MSG_NOSIGNAL);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      conn_ = fd;
    }
    changed_.notify_all();
    while (!stop_) {
      if (!reading_ || dropped_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      struct pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, 10) != 1) continue;
      uint8_t buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) Answer(fd, buf, static_cast<size_t>(n));
      std::lock_guard<std::mutex> lock(mutex_);
      if (n > 0) {
        // Our answers to a flood are not all kept.
        const size_t room = flooding_ ? kKeptMost - std::min(kKeptMost, received_.size()) : static_cast<size_t>(n);
        const size_t keep = std::min(static_cast<size_t>(n), room);
        received_.insert(received_.end(), buf, buf + keep);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        clientEnded_ = true;
        if (!holdOpen_) ::shutdown(fd, SHUT_WR);
        reading_ = false;
      }
      changed_.notify_all();
    }
  }

  // Answers each COM-PORT command of ours as a server does: the command plus
  // 100 and the value it took.
  void Answer(int fd, const uint8_t* data, size_t n) {
    t::Decoder::Output out;
    decoder_.Feed(data, n, &out);
    if (answerNothing_) return;
    for (const Bytes& sub : out.subnegotiations) {
      if (sub.size() < 3 || sub[0] != t::kComPort || sub[1] < t::kSetBaudRate || sub[1] > t::kPurgeData) continue;
      Bytes value(sub.begin() + 2, sub.end());
      const uint32_t rate = rateAnswer_;
      if (sub[1] == t::kSetBaudRate && rate != 0)
        value = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 8),
                 static_cast<uint8_t>(rate)};
      const Bytes answer = Cmd(static_cast<uint8_t>(sub[1] + 100), value);
      std::lock_guard<std::mutex> sending(sendMutex_);
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  static constexpr size_t kKeptMost = 1 << 20;

  Script script_;
  t::Decoder decoder_;
  std::mutex sendMutex_;
  std::atomic<bool> answerNothing_{false};
  std::atomic<bool> flooding_{false};
  std::atomic<uint32_t> rateAnswer_{0};
  std::thread flood_;
  int listen_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Bytes received_;
  bool clientEnded_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};
  std::atomic<bool> holdOpen_{false};
  std::atomic<bool> dropped_{false};
};

class NetworkPort : public ::testing::Test {
 protected:
  void TearDown() override { platform::MapComPort(kPort, ""); }

  HANDLE Open(const std::string& url) {
    platform::MapComPort(kPort, url);
    return CreateFileA(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  static COMSTAT Stat(HANDLE h) {
    COMSTAT st;
    std::memset(&st, 0, sizeof st);
    DWORD errors = 0;
    EXPECT_TRUE(ClearCommError(h, &errors, &st));
    return st;
  }

  // Polls cbInQue until it reaches n (five seconds at most).
  static DWORD WaitInQueue(HANDLE h, DWORD n) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    DWORD have = Stat(h).cbInQue;
    while (have < n && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      have = Stat(h).cbInQue;
    }
    return have;
  }
};

// ---------------------------------------------------------------- the stream

TEST(Rfc2217Url, TakesHostAndPortAndRefusesTheRest) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:7000", true, "127.0.0.1", 7000},
      {"RFC2217://bench-7.example:2217/", true, "bench-7.example", 2217},
      {"rfc2217://[::1]:65535", true, "::1", 65535},
      {"rfc2217://127.0.0.1", false, "", 0},
      {"rfc2217://127.0.0.1:", false, "", 0},
      {"rfc2217://127.0.0.1:0", false, "", 0},
      {"rfc2217://127.0.0.1:65536", false, "", 0},
      {"rfc2217://127.0.0.1:7000x", false, "", 0},
      {"rfc2217://:7000", false, "", 0},
      {"rfc2217://host:7000/path", false, "", 0},
      {"rfc2217://user@host:7000", false, "", 0},
      {"rfc2217://::1:7000", false, "", 0},
      {"rfc2217://[::1:7000", false, "", 0},
      {"/dev/ttyUSB0", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    t::Address a;
    std::string why;
    EXPECT_EQ(t::ParseUrl(c.url, &a, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host);
      EXPECT_EQ(a.port, c.port);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
  EXPECT_TRUE(t::IsNetworkPath("Rfc2217://x"));
  EXPECT_FALSE(t::IsNetworkPath("rfc2217:/x"));
}

TEST(Rfc2217Stream, DataAndCommandValuesDoubleEveryIac) {
  const Bytes data = {0x00, 0xFF, 0x41, 0xFF, 0xFF, 0xFE};
  Bytes out;
  t::AppendData(&out, data.data(), data.size());
  EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(DataOf(out), data);
  EXPECT_EQ(Cmd(t::kSetBaudRate, {0x00, 0x00, 0xFF, 0xFF}),
            (Bytes{0xFF, 0xFA, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
}

DCB Fresh() {
  DCB d;
  std::memset(&d, 0, sizeof d);
  d.DCBlength = sizeof(DCB);
  d.BaudRate = 9600;
  d.fBinary = 1;
  d.ByteSize = 8;
  return d;
}

TEST(Rfc2217Stream, ALineChangeSendsOnlyTheCommandsOfWhatChanged) {
  struct Case {
    const char* what;
    void (*change)(DCB&);
    Bytes expected;
  };
  const Case cases[] = {
      {"nothing", [](DCB&) {}, {}},
      {"38400 bit/s", [](DCB& d) { d.BaudRate = 38400; }, Cmd(t::kSetBaudRate, {0, 0, 0x96, 0x00})},
      {"65535 bit/s", [](DCB& d) { d.BaudRate = 65535; }, Cmd(t::kSetBaudRate, {0, 0, 0xFF, 0xFF})},
      {"7 data bits", [](DCB& d) { d.ByteSize = 7; }, Cmd(t::kSetDataSize, {7})},
      {"even parity", [](DCB& d) { d.Parity = EVENPARITY; }, Cmd(t::kSetParity, {3})},
      {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }, Cmd(t::kSetParity, {5})},
      {"two stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, Cmd(t::kSetStopSize, {2})},
      {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }, Cmd(t::kSetStopSize, {3})},
      {"DTR on", [](DCB& d) { d.fDtrControl = DTR_CONTROL_ENABLE; }, Cmd(t::kSetControl, {t::kDtrOn})},
      {"RTS on", [](DCB& d) { d.fRtsControl = RTS_CONTROL_ENABLE; }, Cmd(t::kSetControl, {t::kRtsOn})},
      {"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }, {}},
      {"RTS handshake",
       [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
       Cat({Cmd(t::kSetControl, {t::kFlowHardware}), Cmd(t::kSetControl, {t::kRtsOn})})},
      {"XON/XOFF", [](DCB& d) { d.fOutX = 1; }, Cmd(t::kSetControl, {t::kFlowXonXoff})},
      {"rate, DTR and RTS",
       [](DCB& d) {
         d.BaudRate = 38400;
         d.fDtrControl = DTR_CONTROL_ENABLE;
         d.fRtsControl = RTS_CONTROL_ENABLE;
       },
       Cat({Cmd(t::kSetBaudRate, {0, 0, 0x96, 0x00}), Cmd(t::kSetControl, {t::kDtrOn}),
            Cmd(t::kSetControl, {t::kRtsOn})})},
  };
  const DCB from = Fresh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DCB to = from;
    c.change(to);
    Bytes out;
    t::AppendLineCommands(&out, &from, to);
    EXPECT_EQ(out, c.expected);
  }
  Bytes all;
  t::AppendLineCommands(&all, nullptr, from);
  const Bytes opening = ClientOpening();
  EXPECT_EQ(all, Bytes(opening.end() - static_cast<std::ptrdiff_t>(all.size()), opening.end()));
}

// The server's stream holds data with doubled IACs, answers and notifications
// (one with a doubled IAC in its value), a NOP and option requests; cut at
// any byte, and fed byte by byte, it decodes the same.
TEST(Rfc2217Stream, DecodesTheSameWhereverTheStreamIsCut) {
  const Bytes stream = Cat({{0x55, 0xFF, 0xFF, 0x0D, 0x00}, Cmd(100 + t::kSetBaudRate, {0, 0, 0x96, 0}),
                            {0xAA}, Cmd(107, {0xFF}), {t::kIac, t::kNop, 0xFB}, Opt(t::kWill, t::kEcho),
                            {0xFF, 0xFF}, Opt(t::kDo, 24), {0x01}});
  const Bytes data = {0x55, 0xFF, 0x0D, 0x00, 0xAA, 0xFB, 0xFF, 0x01};
  auto check = [&](const t::Decoder::Output& out) {
    EXPECT_EQ(out.data, data);
    ASSERT_EQ(out.requests.size(), 2u);
    EXPECT_EQ(out.requests[0].verb, t::kWill);
    EXPECT_EQ(out.requests[0].option, t::kEcho);
    EXPECT_EQ(out.requests[1].verb, t::kDo);
    EXPECT_EQ(out.requests[1].option, 24);
    ASSERT_EQ(out.subnegotiations.size(), 2u);
    EXPECT_EQ(out.subnegotiations[0], (Bytes{44, 101, 0, 0, 0x96, 0}));
    EXPECT_EQ(out.subnegotiations[1], (Bytes{44, 107, 0xFF}));
  };
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    t::Decoder d;
    t::Decoder::Output out;
    d.Feed(stream.data(), cut, &out);
    d.Feed(stream.data() + cut, stream.size() - cut, &out);
    check(out);
  }
  t::Decoder d;
  t::Decoder::Output out;
  for (uint8_t b : stream) d.Feed(&b, 1, &out);
  check(out);
}

// ---------------------------------------------------------------- the port

TEST_F(NetworkPort, NegotiatesBinaryModeAndTheComPortOptionAndSetsTheLine) {
  FakeServer server;
  HANDLE h = Open(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size()));
  EXPECT_EQ(server.Received(), ClientOpening());
  DCB d;
  ASSERT_TRUE(GetCommState(h, &d));
  EXPECT_EQ(d.BaudRate, 9600u);
  EXPECT_EQ(d.DCBlength, 28u);

  // A request that comes later is answered too: no terminal type here.
  server.Send(Opt(t::kDo, 24));
  const Bytes answer = Opt(t::kWont, 24);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (server.ReceivedAfterOpening() != answer && Clock::now() < until) {
    Stat(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.ReceivedAfterOpening(), answer);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(server.WaitClientEnd());
}

TEST_F(NetworkPort, OpenFailsWhenTheServerDoesNotAgree) {
  struct Case {
    const char* what;
    Script script;
    DWORD error;
  };
  Bytes noComPort = ServerGreeting();
  noComPort.back() = t::kComPort;
  noComPort[noComPort.size() - 2] = t::kDont;
  const Bytes noBinary = Cat({Opt(t::kDo, t::kBinary), Opt(t::kWont, t::kBinary), Opt(t::kDo, t::kComPort)});
  const Case cases[] = {
      {"declines the COM-PORT option", {noComPort, false}, ERROR_NOT_SUPPORTED},
      {"declines to send in binary", {noBinary, false}, ERROR_NOT_SUPPORTED},
      {"closes at once (its port in use)", {Bytes(), true}, ERROR_ACCESS_DENIED},
      {"says nothing (not a Telnet server)", {Bytes(), false}, ERROR_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server(c.script);
    const auto start = Clock::now();
    EXPECT_EQ(Open(server.Url()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_LT(SecondsSince(start), 8.0);
  }
}

TEST_F(NetworkPort, BadAddressesFailTheOpenWithinSeconds) {
  // A port nobody listens on: one just let go.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(probe);
  const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  // A label longer than names may have: the resolver refuses it without
  // asking any server.
  const std::string unknown = "rfc2217://" + std::string(70, 'x') + ".invalid:7000";
  struct Case {
    std::string url;
    DWORD error;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1", ERROR_INVALID_NAME},
      {"rfc2217://127.0.0.1:0", ERROR_INVALID_NAME},
      {"rfc2217://127.0.0.1:65536", ERROR_INVALID_NAME},
      {"rfc2217://:7000", ERROR_INVALID_NAME},
      {unknown, ERROR_BAD_NETPATH},
      {closed, ERROR_CONNECTION_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto start = Clock::now();
    EXPECT_EQ(Open(c.url), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_LT(SecondsSince(start), 5.0);
    cmcComm port;
    EXPECT_FALSE(port.Open(kPort, "9600,N,8,1"));
    EXPECT_FALSE(port.IsOpen());
  }
}

// What the serial layer's calls put on the wire after the opening: the
// open's purge of the server's receive buffer and the port's RTS level, then
// each line change as the command of what changed, data with its IAC
// doubled, and a purge of both buffers once something was written.
TEST_F(NetworkPort, SerialCallsGoOutAsComPortCommands) {
  FakeServer server;
  platform::MapComPort(kPort, server.Url());
  cmcComm port;
  ASSERT_TRUE(port.Open(kPort, "9600,N,8,1"));
  Bytes expected = Cat({Cmd(t::kPurgeData, {t::kPurgeReceive}), Cmd(t::kSetControl, {t::kRtsOn})});
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size() + expected.size()));
  EXPECT_EQ(server.ReceivedAfterOpening(), expected);

  ASSERT_TRUE(port.SetBaudRate(38400));
  ASSERT_TRUE(port.SetDtr(1));
  ASSERT_TRUE(port.SetRts(0));
  const uint8_t frame[] = {0xFE, 0xFE, 0xFF, 0x00, 0xFD};
  port.Send(frame, sizeof frame);
  expected = Cat({expected, Cmd(t::kSetBaudRate, {0, 0, 0x96, 0}), Cmd(t::kSetControl, {t::kDtrOn}),
                  Cmd(t::kSetControl, {t::kRtsOff}), {0xFE, 0xFE, 0xFF, 0xFF, 0x00, 0xFD}});
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size() + expected.size()));
  EXPECT_EQ(server.ReceivedAfterOpening(), expected);
  EXPECT_FALSE(port.WriteFailed());
  EXPECT_EQ(port.TxPending(), 0u);

  port.Close();
  EXPECT_TRUE(server.WaitClientEnd());
  EXPECT_EQ(server.ReceivedAfterOpening(), expected);
}

TEST_F(NetworkPort, PurgeClearsTheInputAndTellsTheServer) {
  FakeServer server;
  HANDLE h = Open(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  server.Send({1, 2, 3});
  EXPECT_EQ(WaitInQueue(h, 3), 3u);
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));  // nothing written yet: the receive side only
  EXPECT_EQ(Stat(h).cbInQue, 0u);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT));
  const Bytes expected = Cat({Cmd(t::kPurgeData, {t::kPurgeReceive}), {'x'}, Cmd(t::kPurgeData, {t::kPurgeTransmit})});
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size() + expected.size()));
  EXPECT_EQ(server.ReceivedAfterOpening(), expected);
  EXPECT_TRUE(CloseHandle(h));
}

// The server's stream arrives a byte per read, Telnet sequences cut in the
// middle among the data: the input queue never counts a byte that a read
// cannot take, and the data comes out whole.
TEST_F(NetworkPort, DataComesThroughExactlyWhateverTheServerMixesIn) {
  FakeServer server;
  HANDLE h = Open(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS to = {MAXDWORD, 0, 0, 0, 3000};
  ASSERT_TRUE(SetCommTimeouts(h, &to));
  const Bytes stream = Cat({{0x55, 0xFF, 0xFF}, Cmd(107, {0x00}), {0x0D, 0x00}, {t::kIac, t::kNop},
                            Cmd(106, {0xFF}), {0xFF, 0xFF, 0xAA}});
  const Bytes data = {0x55, 0xFF, 0x0D, 0x00, 0xFF, 0xAA};
  std::thread sender([&] { server.Send(stream, true); });
  Bytes got;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (got.size() < data.size() && Clock::now() < until) {
    const DWORD queued = Stat(h).cbInQue;
    if (queued == 0) continue;
    uint8_t buf[16];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, queued);  // exactly what the queue promised
    got.insert(got.end(), buf, buf + n);
  }
  sender.join();
  EXPECT_EQ(got, data);

  // And the other way: every 0xFF of the data goes out doubled.
  const Bytes out = {0xFF, 0x00, 0xFF, 0xFF, 'A'};
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr));
  EXPECT_EQ(n, out.size());
  const Bytes wire = {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'A'};
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size() + wire.size()));
  EXPECT_EQ(server.ReceivedAfterOpening(), wire);
  EXPECT_TRUE(CloseHandle(h));
}

// A server that reads nothing: the write ends at its time-out with the count
// of the bytes taken, which may end in half of a doubled 0xFF. Once the
// server reads again it gets exactly those bytes, nothing torn, and the
// close lets them all out before the end of the stream.
TEST_F(NetworkPort, AWriteCutShortByItsTimeoutLosesAndTearsNothing) {
  FakeServer server;
  HANDLE h = Open(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(server.WaitReceived(ClientOpening().size()));
  server.StopReading();
  COMMTIMEOUTS to = {MAXDWORD, 0, 0, 0, 50};
  ASSERT_TRUE(SetCommTimeouts(h, &to));
  Bytes data(32 << 20);  // far more than the two sockets buffer
  for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 3 == 0) ? 0xFF : static_cast<uint8_t>(i);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, data.size());
  EXPECT_GT(Stat(h).cbOutQue, 0u);

  server.StartReading();
  EXPECT_TRUE(CloseHandle(h));
  ASSERT_TRUE(server.WaitClientEnd());
  const Bytes stream = server.ReceivedAfterOpening();
  const size_t iacs = static_cast<size_t>(std::count(data.begin(), data.begin() + n, 0xFF));
  EXPECT_EQ(stream.size(), n + iacs) << "the wire holds the taken bytes, each 0xFF doubled";
  EXPECT_TRUE(DataOf(stream) == Bytes(data.begin(), data.begin() + n));
}

// The server goes away, with an orderly close or a reset, while a write
// waits for it to take more: the write fails at once with the count it got
// to, and so does every call after it, except that bytes that came before
// the end can still be read. No SIGPIPE ends the process.
TEST_F(NetworkPort, AServerThatGoesAwayFailsTheCallsAtOnce) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    FakeServer server;
    HANDLE h = Open(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(server.WaitReceived(ClientOpening().size()));
    if (!reset) {
      server.Send({0x01, 0x02});
      EXPECT_EQ(WaitInQueue(h, 2), 2u);
    }
    server.StopReading();
    COMMTIMEOUTS to = {MAXDWORD, 0, 0, 0, 20000};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    std::thread drop([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      server.Drop(reset);
    });
    Bytes data(32 << 20, 0x5A);
    DWORD n = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    EXPECT_LT(SecondsSince(start), 10.0) << "the write waited for its time-out";
    EXPECT_LT(n, data.size());
    drop.join();

    uint8_t buf[8];
    DWORD got = 0;
    if (!reset) {
      // What came before the close is still there to read.
      EXPECT_EQ(Stat(h).cbInQue, 2u);
      ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
      EXPECT_EQ(got, 2u);
    }
    COMSTAT st;
    EXPECT_FALSE(ClearCommError(h, nullptr, &st));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    DCB d;
    ASSERT_TRUE(GetCommState(h, &d));
    d.BaudRate = 38400;
    EXPECT_FALSE(SetCommState(h, &d));
    const auto closing = Clock::now();
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_LT(SecondsSince(closing), 1.0);
  }
}

// The serial layer over a server that goes away: the write-failed flag stops
// the run, and the port closes without waiting.
TEST_F(NetworkPort, TheSerialLayerSeesTheServerGone) {
  FakeServer server;
  platform::MapComPort(kPort, server.Url());
  cmcComm port;
  ASSERT_TRUE(port.Open(kPort, "38400,N,8,1"));
  server.Drop(false);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (port.RxCount() == 0 && !port.WriteFailed() && Clock::now() < until) {
    const uint8_t frame[] = {0xFE, 0xFE, 0x00, 0xFD};
    port.Send(frame, sizeof frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(port.WriteFailed());
  EXPECT_EQ(port.RxCount(), 0u);
  const auto closing = Clock::now();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_LT(SecondsSince(closing), 1.0);
}

// Closing waits for the server to close its end, so that everything was
// passed on; a server that never does is given up on: the close ends
// within its bound (a second plus the line time of what is queued).
TEST_F(NetworkPort, CloseDoesNotHangOnAServerThatNeverLetsGo) {
  FakeServer server;
  server.HoldOpen();
  HANDLE h = Open(server.Url());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "last frame", 10, &n, nullptr));
  const auto closing = Clock::now();
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_LT(SecondsSince(closing), 4.0);
  ASSERT_TRUE(server.WaitClientEnd());
  EXPECT_EQ(DataOf(server.ReceivedAfterOpening()), Bytes({'l', 'a', 's', 't', ' ', 'f', 'r', 'a', 'm', 'e'}));
}

// ---------------------------------------------------------------- misbehaving servers

// Resident memory of this process, in bytes.
size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
  struct rusage u;
  ::getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A call that should return at once still does on a loaded two-core machine
// well within this; the unbounded loops took many seconds, or never ended.
constexpr double kCallBoundS = 2.0;
// Memory a flood may cost: the unbounded queue of answers grew by
// hundreds of MB in seconds.
constexpr size_t kMemoryBound = size_t(64) << 20;

// A server that floods Telnet commands, whether or not it reads our answers,
// is a broken server: each call returns within its bound, the port fails as
// for a lost server, with one line on standard error, and memory stays
// bounded.
TEST_F(NetworkPort, AServerThatFloodsCommandsFailsThePortWithinEachCallsBound) {
  struct Case {
    const char* what;
    Bytes pattern;
    bool reading;
    size_t burst;
    int pauseMs;
  };
  const Case cases[] = {
      {"option requests, our answers read", Opt(t::kDo, 99), true, 65536, 0},
      {"option requests, our answers never read", Opt(t::kDo, 99), false, 65536, 0},
      {"NOPs", {t::kIac, t::kNop}, true, 65536, 0},
      {"option requests in short bursts, our answers never read", Opt(t::kDo, 99), false, 12288, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    HANDLE h = Open(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(server.WaitReceived(ClientOpening().size()));
    if (!c.reading) server.StopReading();
    const size_t before = Resident();
    testing::internal::CaptureStderr();
    server.Flood(c.pattern, c.burst, c.pauseMs);
    const auto until = Clock::now() + std::chrono::seconds(12);
    double slowest = 0;
    bool failed = false;
    while (!failed && Clock::now() < until) {
      COMSTAT st;
      DWORD errors = 0;
      const auto start = Clock::now();
      failed = !ClearCommError(h, &errors, &st);
      slowest = std::max(slowest, SecondsSince(start));
      if (!failed) {
        EXPECT_EQ(st.cbInQue, 0u);
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const size_t grown = Resident() - std::min(Resident(), before);
    EXPECT_LT(slowest, kCallBoundS);
    ASSERT_TRUE(failed) << "the port took the flood for 12 s";
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    EXPECT_LT(grown, kMemoryBound);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(server.Url() + ": lost the network port: the server "), std::string::npos) << said;
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    uint8_t buf[4];
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    const auto closing = Clock::now();
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_LT(SecondsSince(closing), 1.0);
  }
}

// Data before the server agrees binary mode and the COM-PORT option is not
// the device's data yet (outside binary mode Telnet may change it): it is
// dropped, and the open goes on. A server that floods it fails the open at
// once, without the open spinning on it for its 3 s.
TEST_F(NetworkPort, DataBeforeTheAgreementIsDroppedAndAFloodOfItFailsTheOpen) {
  {
    FakeServer server({Cat({Bytes(3000, 'd'), ServerGreeting()}), false});
    HANDLE h = Open(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    server.Send({'x'});
    EXPECT_EQ(WaitInQueue(h, 1), 1u) << "only the data after the agreement";
    EXPECT_TRUE(CloseHandle(h));
  }
  FakeServer server({Bytes(), false});
  server.Flood(Bytes(1, 'd'));
  const size_t before = Resident();
  testing::internal::CaptureStderr();
  const double cpu = ThreadCpuSeconds();
  const auto start = Clock::now();
  EXPECT_EQ(Open(server.Url()), INVALID_HANDLE_VALUE);
  const double took = SecondsSince(start);
  const double used = ThreadCpuSeconds() - cpu;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_LT(took, kCallBoundS) << "the open waited for its 3 s bound";
  EXPECT_LT(used, 1.0) << "the open spun on the buffered data";
  EXPECT_LT(Resident() - std::min(Resident(), before), kMemoryBound);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("before agreeing"), std::string::npos) << said;
}

// The server answers each line setting with the value it took: a line
// change it answers with another value, or does not answer within the
// bound, fails, at the open as later; the port stays usable.
TEST_F(NetworkPort, ALineChangeTheServerDoesNotConfirmFails) {
  struct Case {
    const char* what;
    uint32_t answer;  // the rate the server answers with; 0: the one asked
    bool silent;
    bool ok;
    DWORD error;
    const char* said;
  };
  const Case cases[] = {
      {"answers the rate asked", 0, false, true, 0, ""},
      {"answers another rate", 19200, false, false, ERROR_INVALID_PARAMETER, "19200 bit/s"},
      {"does not answer", 0, true, false, ERROR_TIMEOUT, "did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    HANDLE h = Open(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    server.AnswerRate(c.answer);
    if (c.silent) server.AnswerNothing();
    DCB d;
    ASSERT_TRUE(GetCommState(h, &d));
    d.BaudRate = 38400;
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(SetCommState(h, &d) != FALSE, c.ok);
    EXPECT_LT(SecondsSince(start), kCallBoundS + 1.0);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.ok) {
      EXPECT_EQ(said, "");
      ASSERT_TRUE(GetCommState(h, &d));
      EXPECT_EQ(d.BaudRate, 38400u);
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      ASSERT_TRUE(GetCommState(h, &d));
      EXPECT_EQ(d.BaudRate, 9600u) << "the line the server last confirmed";
      COMSTAT st;
      EXPECT_TRUE(ClearCommError(h, nullptr, &st)) << "the port itself still works";
    }
    EXPECT_TRUE(CloseHandle(h));
  }

  // At the open: the server cannot take 9600 bit/s.
  FakeServer server;
  server.AnswerRate(115200);
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  EXPECT_EQ(Open(server.Url()), INVALID_HANDLE_VALUE);
  EXPECT_LT(SecondsSince(start), 4.0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_NE(said.find("115200 bit/s"), std::string::npos) << said;
}

// Flow control the COM-PORT commands cannot carry (DSR or DTR flow control,
// XON/XOFF on the input only or with other characters, DSR sensitivity)
// fails the line change instead of leaving the server's line without it;
// nothing goes out. XON/XOFF both ways is sent as XON/XOFF.
TEST_F(NetworkPort, FlowControlThatCannotBeSentFailsTheLineChange) {
  struct Case {
    const char* what;
    void (*change)(DCB&);
    bool ok;
  };
  const Case cases[] = {
      {"DSR output flow", [](DCB& d) { d.fOutxDsrFlow = 1; }, false},
      {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }, false},
      {"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, false},
      {"XON/XOFF on the input only", [](DCB& d) { d.fInX = 1; }, false},
      {"XON/XOFF with another XOFF",
       [](DCB& d) {
         d.fOutX = 1;
         d.XoffChar = 0x14;
       },
       false},
      {"XON/XOFF both ways",
       [](DCB& d) {
         d.fOutX = 1;
         d.fInX = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    HANDLE h = Open(server.Url());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(server.WaitReceived(ClientOpening().size()));
    DCB d;
    ASSERT_TRUE(GetCommState(h, &d));
    c.change(d);
    EXPECT_EQ(SetCommState(h, &d) != FALSE, c.ok);
    if (c.ok) {
      ASSERT_TRUE(server.WaitReceived(ClientOpening().size() + 1));
      EXPECT_EQ(server.ReceivedAfterOpening(), Cmd(t::kSetControl, {t::kFlowXonXoff}));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(server.ReceivedAfterOpening(), Bytes());
    }
    EXPECT_TRUE(CloseHandle(h));
  }
}

}  // namespace
