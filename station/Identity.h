// The firmware's identity: for each built-in image its size, its 16-bit sum
// and its SHA-256, as the program computes them from the bytes it carries,
// and as the build recorded them. A program whose images differ from what
// its build recorded is a damaged file: it says so and writes no unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/profile.h"

namespace station {

struct ImageIdentity {
  std::string name;  // "writer" (the flash writer, variant K) or "rom"
  int64_t size = 0;  // bytes
  uint16_t sum = 0;  // the ROM image: the sum the Standby step shows; the writer: the sum of its bytes
  std::string sha256;
};

// What the build recorded of one image (size and SHA-256 of its plain bytes).
struct RecordedImage {
  const char* name;
  long long size;
  const char* sha256;
};
struct RecordedImages {
  const RecordedImage* images;
  int count;
};
// Defined by the source the build generates for each variant profile.
const RecordedImages& BuildRecordedImages();

// The identity of one image: its bytes placed (and descrambled) as the
// controller places them, into a store `windowSize` bytes wide; the sum taken
// over sumFirst..sumLast of that store.
ImageIdentity IdentityOf(const char* name, const BuiltinImage& image, int32_t windowSize, int32_t sumFirst,
                         int32_t sumLast);

// The identities of the linked profile's images: the writer (where there is
// one), then the ROM image. Computed once.
const std::vector<ImageIdentity>& BuiltinIdentity();

// Empty when `actual` matches `recorded` image for image; else a sentence
// for the person at the bench naming the image and what differs.
std::string IdentityMismatch(const std::vector<ImageIdentity>& actual, const RecordedImages& recorded);

// The program's version (the project's version at build time).
const char* ProgramVersion();

// What --version and the About entry show: "<program> <version>", the
// variant, one line per image, and the outcome of the check against the
// build's record (`mismatch`, as IdentityMismatch gave it; empty: "as
// built"); each line ends in "\n".
std::string VersionText(const std::string& program, char variant, const std::vector<ImageIdentity>& images,
                        const std::string& mismatch);

// The sum as the step lines show it: four capital hexadecimal digits.
std::string SumText(uint16_t sum);

}  // namespace station
