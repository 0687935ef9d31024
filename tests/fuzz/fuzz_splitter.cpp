// The message splitter over arbitrary text and delimiters: the first input
// byte says how many of the following bytes are delimiters (0 to 3), the rest
// is the text. The fields and the delimiters between them make up the whole
// text; fields past the count, and negative ones, are empty; a delimiter
// search answers a position inside the text or just after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/clsStrCom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t nd = data[0] % 4;
  if (size < 1 + nd) return 0;
  const std::string delimiters(reinterpret_cast<const char*>(data + 1), nd);
  const std::string text(reinterpret_cast<const char*>(data + 1 + nd), size - 1 - nd);
  const int32_t length = static_cast<int32_t>(text.size());

  clsStrCom s;
  s.SetText(text);
  if (s.Text() != text) std::abort();
  const int32_t count = s.FieldCount(delimiters);
  if (count < 1 || count > length + 1) std::abort();
  size_t total = 0;
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string f = s.Field(delimiters, i);
    if (text.compare(at, f.size(), f) != 0) std::abort();  // fields in order, back to back
    at += f.size() + 1;
    total += f.size();
  }
  if (total + static_cast<size_t>(count - 1) != text.size()) std::abort();
  if (!s.Field(delimiters, count).empty() || !s.Field(delimiters, -1).empty()) std::abort();
  for (int32_t start : {-5, 0, 1, 2, length, length + 1, length + 3}) {
    const int32_t p = s.FindDelimiter(delimiters, start);
    const int32_t from = start < 1 ? 1 : start;
    if (from > length) {
      if (p != from) std::abort();
    } else if (p < from || p > length + 1) {
      std::abort();
    }
  }
  return 0;
}
