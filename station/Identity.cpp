// The firmware's identity (see Identity.h).
#include "station/Identity.h"

#include <cstdio>

#include "image/BuiltinImages.h"
#include "image/clsMotS.h"
#include "station/Sha256.h"

#ifndef FLASH_VERSION
#error "the build defines FLASH_VERSION"
#endif

namespace station {

ImageIdentity IdentityOf(const char* name, const BuiltinImage& image, int32_t windowSize, int32_t sumFirst,
                         int32_t sumLast) {
  ImageIdentity id;
  id.name = name;
  clsMotS store(windowSize);
  if (!PlaceBuiltinImage(store, image)) return id;  // size 0: the check refuses it
  // The image's range is inclusive: first 0x100 and last 0x1FF give 256 bytes.
  const int32_t count = image.last - image.first + 1;
  std::vector<unsigned char> plain(static_cast<size_t>(count));
  // The digest is taken over the bytes as placed in the store, not over the built-in data as
  // linked.
  store.CopyOut(image.first, count, plain.data());
  id.size = count;
  // The sum uses the caller's range, which for the ROM image is the profile's sumFirst..sumLast
  // rather than the image's own bounds.
  id.sum = store.Sum16(sumFirst, sumLast);
  id.sha256 = Sha256Hex(plain.data(), plain.size());
  return id;
}

const std::vector<ImageIdentity>& BuiltinIdentity() {
  // A function-local static: the lambda runs once, on the first call, and later calls return the
  // same vector.
  static const std::vector<ImageIdentity> ids = [] {
    const ProfileConstants& p = Profile();
    std::vector<ImageIdentity> out;
    // Writer first, then ROM: IdentityMismatch compares by position against the build's record.
    if (const BuiltinImage* writer = ProfileFlashWriterImage())
      out.push_back(IdentityOf("writer", *writer, p.imageWindowSize, writer->first, writer->last));
    out.push_back(IdentityOf("rom", ProfileRomImage(), p.imageWindowSize, p.sumFirst, p.sumLast));
    return out;
  }();
  return ids;
}

std::string IdentityMismatch(const std::vector<ImageIdentity>& actual, const RecordedImages& recorded) {
  const std::string damaged = ": the program file is damaged or was changed after its build; install it again";
  // The counts are checked first so that indexing actual by the recorded positions stays in range.
  if (static_cast<int>(actual.size()) != recorded.count)
    return "the program carries " + std::to_string(actual.size()) + " built-in images, its build recorded " +
           std::to_string(recorded.count) + damaged;
  for (int i = 0; i < recorded.count; ++i) {
    const RecordedImage& r = recorded.images[i];
    const ImageIdentity& a = actual[static_cast<size_t>(i)];
    if (a.name != r.name) return "built-in image " + a.name + " where the build recorded " + r.name + damaged;
    if (a.size != r.size)
      return "built-in image " + a.name + " has " + std::to_string(a.size) + " bytes, its build recorded " +
             std::to_string(r.size) + damaged;
    // Name, size and SHA-256 are compared; the 16-bit sum is not.
    if (a.sha256 != r.sha256)
      return "built-in image " + a.name + " has SHA-256 " + a.sha256 + ", its build recorded " + r.sha256 + damaged;
  }
  return "";
}

const char* ProgramVersion() { return FLASH_VERSION; }

std::string SumText(uint16_t sum) {
  char text[8];
  // Four digits plus the terminator fit the 8-byte buffer.
  std::snprintf(text, sizeof text, "%04X", unsigned(sum));
  return text;
}

std::string VersionText(const std::string& program, char variant, const std::vector<ImageIdentity>& images,
                        const std::string& mismatch) {
  std::string out = program + " " + ProgramVersion() + "\nvariant " + std::string(1, variant) + "\n";
  for (const ImageIdentity& id : images) {
    char line[96];
    // The name is padded to six columns and the size right-aligned in seven, so the lines of
    // different images line up; the digest is appended outside the 96-byte buffer.
    std::snprintf(line, sizeof line, "%-6s %7lld bytes  sum %s  sha256 ", id.name.c_str(),
                  static_cast<long long>(id.size), SumText(id.sum).c_str());
    out += line + id.sha256 + "\n";
  }
  out += mismatch.empty() ? "built-in images: as built\n" : "built-in images: " + mismatch + "\n";
  return out;
}

}  // namespace station
