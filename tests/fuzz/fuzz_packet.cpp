// The packet builder over arbitrary data: the input is cut into chunks, each
// built as a data, sum or carrier frame on the same builder (so its buffers
// are reused at every size). Every frame starts FE FE and ends FD, stays
// inside its bound, escapes so that no byte of 0xFA or above is left in the
// escaped fields, and unescapes back to what went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sequence/clsPacket.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Unescape(const unsigned char* p, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 0xFA && p[i] != 0xFF) std::abort();  // never raw on the line
    if (p[i] == 0xFF) {
      if (i + 1 >= n || p[i + 1] > 0x0F) std::abort();
      out.push_back(static_cast<unsigned char>(0xF0 | p[++i]));
    } else {
      out.push_back(p[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clsPacket packet;
  size_t at = 0;
  while (at + 4 <= size) {
    const uint8_t kind = data[at] % 3;
    const size_t want = (static_cast<size_t>(data[at + 1]) << 8 | data[at + 2]) % 1024;
    const int32_t address = static_cast<int32_t>(data[at + 3]) * 0x10101;
    at += 4;
    const size_t n = want < size - at ? want : size - at;
    const unsigned char* chunk = data + at;
    at += n;

    if (kind == 0) {
      packet.BuildDataFrame(chunk, address, static_cast<int32_t>(n));
    } else if (kind == 1) {
      packet.BuildSumFrame(static_cast<uint16_t>(n * 257 + address));
    } else {
      packet.SetFrameKind(data[at - n - 4]);
      packet.BuildCarrierFrame(chunk, static_cast<int32_t>(n));
    }
    const int32_t length = packet.FrameLength();
    if (length < 4) std::abort();
    Bytes frame(static_cast<size_t>(length));
    packet.CopyFrame(frame.data());
    if (frame.back() != 0xFD) std::abort();

    if (kind == 0) {
      if (frame[0] != 0xFE || frame[1] != 0xFE || frame[2] != 0x00) std::abort();
      if (static_cast<size_t>(length) > 3 + 2 * (3 + n) + 1) std::abort();
      const Bytes inner = Unescape(frame.data() + 3, frame.size() - 4);
      if (inner.size() != 3 + n) std::abort();
      const unsigned char a[3] = {static_cast<unsigned char>(address >> 16), static_cast<unsigned char>(address >> 8),
                                  static_cast<unsigned char>(address)};
      if (std::memcmp(inner.data(), a, 3) != 0) std::abort();
      if (n > 0 && std::memcmp(inner.data() + 3, chunk, n) != 0) std::abort();
    } else if (kind == 1) {
      if (frame[0] != 0xFE || frame[1] != 0xFE || frame[2] != 0x01 || length > 8) std::abort();
      const Bytes inner = Unescape(frame.data() + 3, frame.size() - 4);
      const uint16_t s = static_cast<uint16_t>(n * 257 + address);
      if (inner.size() != 2 || inner[0] != (s >> 8) || inner[1] != (s & 0xFF)) std::abort();
    } else {
      // Carrier: header, kind, the payload as given, FD.
      if (static_cast<size_t>(length) != 9 + 1 + n + 1) std::abort();
      if (n > 0 && std::memcmp(frame.data() + 10, chunk, n) != 0) std::abort();
    }

    // The escape rule on its own, into a buffer of exactly twice the input.
    Bytes escaped(2 * n + 1);
    const int32_t w = clsPacket::Escape(escaped.data(), chunk, static_cast<int32_t>(n));
    if (w < static_cast<int32_t>(n) || w > 2 * static_cast<int32_t>(n)) std::abort();
    const Bytes back = Unescape(escaped.data(), static_cast<size_t>(w));
    if (back.size() != n || (n > 0 && std::memcmp(back.data(), chunk, n) != 0)) std::abort();
  }
  return 0;
}
