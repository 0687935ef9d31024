// The network port's input: the Telnet / COM-PORT decoder, and the whole
// port fed through a socket pair, with arbitrary bytes from the server.
//
// The decoder, on the input cut anywhere, gives the same data, requests and
// subnegotiations as on the whole input; no more data than bytes, no
// subnegotiation beyond its cut, and data encoded again decodes the same.
//
// The port: the first byte's low bit chooses the stage. Clear, the input is
// all the server says at the open, and its end follows: the open ends at
// once (no waiting for its time bound) and a port it gives works. Set, the
// server first greets and answers every line command as a conforming one
// does, so that the open and a change to 38400 bit/s must succeed; then the
// input follows, then its end. Every read gives exactly the count the queue
// promised, the data read is a prefix of the data in the input, the port
// then fails as a lost one, and it says so in at most one line.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rfc2217.h"

namespace t = platform::rfc2217;
using Bytes = std::vector<uint8_t>;

namespace {

int lostLines = 0;
int lines = 0;

void CountNotice(const std::string&, const std::string& text) {
  ++lines;
  if (text.find("lost the network port") != std::string::npos) ++lostLines;
}

void CheckDecoder(const uint8_t* data, size_t size) {
  t::Decoder whole;
  t::Decoder::Output all;
  whole.Feed(data, size, &all);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  t::Decoder pieces;
  t::Decoder::Output split;
  pieces.Feed(data, cut, &split);
  pieces.Feed(data + cut, size - cut, &split);
  if (split.data != all.data || split.subnegotiations != all.subnegotiations ||
      split.requests.size() != all.requests.size())
    std::abort();
  for (size_t i = 0; i < all.requests.size(); ++i) {
    const t::Decoder::Request& r = all.requests[i];
    if (r.verb != split.requests[i].verb || r.option != split.requests[i].option) std::abort();
    if (r.verb != t::kWill && r.verb != t::kWont && r.verb != t::kDo && r.verb != t::kDont) std::abort();
  }
  if (all.data.size() > size || all.requests.size() * 3 > size) std::abort();
  for (const Bytes& sub : all.subnegotiations)
    if (sub.size() > 1024) std::abort();
  Bytes again;
  t::AppendData(&again, all.data.data(), all.data.size());
  t::Decoder back;
  t::Decoder::Output out;
  back.Feed(again.data(), again.size(), &out);
  if (out.data != all.data || !out.requests.empty() || !out.subnegotiations.empty()) std::abort();
}

Bytes Opt(uint8_t verb, uint8_t option) { return {t::kIac, verb, option}; }

// The server's end: sends under a lock, and answers each COM-PORT command
// of ours with the command plus 100 and the value asked, until stopped.
class Server {
 public:
  explicit Server(int fd) : fd_(fd) {}
  ~Server() { Stop(); }

  void Send(const Bytes& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t off = 0;
    while (off < b.size()) {
      const ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;  // a full pair: the rest is not sent
      off += static_cast<size_t>(n);
    }
  }
  void StartAnswering() {
    thread_ = std::thread([this] {
      t::Decoder decoder;
      while (!stop_) {
        struct pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, 5) != 1) continue;
        uint8_t buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return;
        t::Decoder::Output out;
        decoder.Feed(buf, static_cast<size_t>(n), &out);
        for (const Bytes& sub : out.subnegotiations) {
          if (sub.size() < 2 || sub[0] != t::kComPort || sub[1] < t::kSetBaudRate || sub[1] > t::kSetControl) continue;
          Bytes answer;
          t::AppendCommand(&answer, static_cast<uint8_t>(sub[1] + 100), Bytes(sub.begin() + 2, sub.end()));
          Send(answer);
        }
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void CheckPort(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const bool greeted = data[0] & 1;
  const Bytes input(data + 1, data + size);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int serverFd = pair[1];
  lines = lostLines = 0;
  {
    Server server(serverFd);
    if (greeted) {
      Bytes greeting;
      for (const Bytes& o : {Opt(t::kWill, t::kSuppressGoAhead), Opt(t::kDo, t::kBinary),
                             Opt(t::kWill, t::kBinary), Opt(t::kDo, t::kComPort)})
        greeting.insert(greeting.end(), o.begin(), o.end());
      server.Send(greeting);
      server.StartAnswering();
    } else {
      server.Send(input);
      server.End();
    }
    DWORD error = 0;
    std::unique_ptr<platform::CommDevice> port = t::OpenOnSocket(pair[0], "fuzz", 3000, &error);
    if (greeted && !port) std::abort();
    if (!port) {
      if (lines != 1) std::abort();  // a failed open says why, once
    } else {
      COMMTIMEOUTS to = {MAXDWORD, 0, 0, 0, 0};
      if (!port->SetTimeouts(to)) std::abort();
      if (greeted) {
        DCB d;
        if (!port->GetState(&d)) std::abort();
        d.BaudRate = 38400;
        if (!port->SetState(d)) std::abort();
        server.Stop();
        server.Send(input);
        server.End();
      }
      t::Decoder decoder;
      t::Decoder::Output expected;
      decoder.Feed(input.data(), input.size(), &expected);
      Bytes got;
      int calls = 0;
      for (;;) {
        if (++calls > 100000) std::abort();  // the server's end never failed the port
        COMSTAT st;
        DWORD errors = 0;
        if (!port->ClearError(&errors, &st)) break;
        if (st.cbInQue == 0) continue;
        std::vector<uint8_t> buf(st.cbInQue + 16);
        DWORD n = 0;
        if (!port->Read(buf.data(), static_cast<DWORD>(buf.size()), &n) || n != st.cbInQue) std::abort();
        got.insert(got.end(), buf.begin(), buf.begin() + n);
      }
      if (GetLastError() != ERROR_NETNAME_DELETED) std::abort();
      if (greeted && (got.size() > expected.data.size() || !std::equal(got.begin(), got.end(), expected.data.begin())))
        std::abort();
      if (lostLines > 1) std::abort();
      port->Close();
    }
  }
  ::close(serverFd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (t::SetNoticeSink(CountNotice), true);
  (void)quiet;
  CheckDecoder(data, size);
  CheckPort(data, size);
  return 0;
}
