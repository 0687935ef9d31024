// SHA-256 of the built-in images, for the firmware's identity. Our own small
// implementation: the same code in the Linux and the Windows build, checked
// against the standard test vectors and, at every build, against the digest
// the build system itself computes of the same images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace station {

class Sha256 {
 public:
  Sha256();
  void Update(const unsigned char* data, size_t count);
  // The digest as 64 small hexadecimal digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  uint32_t m_h[8];
  unsigned char m_buffer[64];
  size_t m_used;
  uint64_t m_total;
};

// The digest of `count` bytes at `data`, in small hexadecimal digits.
std::string Sha256Hex(const unsigned char* data, size_t count);

}  // namespace station
