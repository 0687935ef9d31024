// Network serial ports of the Linux stand-in: a COM port whose mapped path is
// "rfc2217://host:port" is a serial port of a server on the network, reached
// over TCP with Telnet's COM-PORT option (RFC 2217, option 44). CreateFileA
// (posix_comm.cpp) opens one through OpenNetworkPort; the pieces below are
// also what the tests check byte by byte. Logic classes never include this
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/commdevice.h"
#include "platform/netaddress.h"
#include "platform/winapi.h"

namespace platform {
namespace rfc2217 {

// Telnet commands (RFC 854).
enum : uint8_t {
  kSe = 240,
  kNop = 241,
  kSb = 250,
  kWill = 251,
  kWont = 252,
  kDo = 253,
  kDont = 254,
  kIac = 255,
};

// Telnet options: binary transmission (RFC 856), echo, suppress go-ahead
// (RFC 858), and the COM-PORT option.
enum : uint8_t { kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44 };

// COM-PORT commands of the client; the server answers each with the command
// plus 100 and the value it took.
enum : uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kPurgeData = 12,
};

// Values of SET-CONTROL and PURGE-DATA.
enum : uint8_t {
  kFlowNone = 1,
  kFlowXonXoff = 2,
  kFlowHardware = 3,
  kDtrOn = 8,
  kDtrOff = 9,
  kRtsOn = 11,
  kRtsOff = 12,
};
enum : uint8_t { kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3 };

// The address grammar (IsNetworkPath, Address, ParseUrl, CanonicalUrl) is
// platform/netaddress.h.

// Data bytes as they travel: every 0xFF doubled.
void AppendData(std::vector<uint8_t>* out, const uint8_t* data, size_t n);

// IAC SB COM-PORT <command> <value> IAC SE, with 0xFF in the value doubled.
void AppendCommand(std::vector<uint8_t>* out, uint8_t command, const std::vector<uint8_t>& value);

// The commands that take the server's line from `from` to `to`, in the
// order bit rate, data size, parity, stop bits, flow control, DTR, RTS; only
// those that differ, or all of them when from is null. The DCB must be one
// that a line takes (5 to 8 data bits, no DTR mode 3, a rate above 0).
void AppendLineCommands(std::vector<uint8_t>* out, const DCB* from, const DCB& to);

// Reads the server's byte stream: data (IAC IAC is one 0xFF), the option
// requests, and the subnegotiations, which carry the server's answers and
// notifications. A sequence cut by the end of one call goes on in the next.
class Decoder {
 public:
  struct Request {
    uint8_t verb;  // kWill, kWont, kDo or kDont
    uint8_t option;
  };
  struct Output {
    std::vector<uint8_t> data;
    std::vector<Request> requests;
    std::vector<std::vector<uint8_t>> subnegotiations;  // the bytes between IAC SB and IAC SE
  };

  // Decodes n bytes, appending to *out.
  void Feed(const uint8_t* in, size_t n, Output* out);

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  void Command(uint8_t b, Output* out);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
};

// Connects to the server that url names, agrees binary mode both ways and
// the COM-PORT option, and sets the server's line to 9600 bit/s, 8 data
// bits, no parity, one stop bit, no flow control, DTR and RTS off. All of it
// within a few seconds; null with *error set (and a line on standard error
// saying why) when it cannot.
std::unique_ptr<CommDevice> OpenNetworkPort(const std::string& url, DWORD* error);

// The open of OpenNetworkPort on a socket already connected to a server,
// which the port then owns, with openMs for the negotiation and the line:
// for the tests and the fuzz target, which play the server on the other
// end of a socket pair. name stands for the address in the port's lines.
std::unique_ptr<CommDevice> OpenOnSocket(int fd, const std::string& name, int openMs, DWORD* error);

// Where the ports' lines go instead of standard error (null: standard error
// again); for the fuzz target, which checks them.
using NoticeSink = void (*)(const std::string& url, const std::string& text);
void SetNoticeSink(NoticeSink sink);

}  // namespace rfc2217
}  // namespace platform
