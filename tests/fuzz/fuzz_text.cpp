// The text table over an arbitrary line table and arbitrary lookups. The
// input's lines (split at LF) are the table; every key line of it and the
// input's last line are looked up at a few indices. Every answer must be the
// error text or a line of the table (cut to 1022 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "text/clsGTex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  lines.push_back(current);

  std::vector<const char*> table;
  std::set<std::string> answers;  // what a lookup may answer
  for (const std::string& l : lines) {
    table.push_back(l.c_str());
    answers.insert(std::string(l.c_str()).substr(0, 1022));  // a line ends at its first NUL
  }
  answers.insert(clsGTex::kErrorText);

  clsGTex text;
  const TextLineTable t{table.data(), static_cast<int32_t>(table.size())};
  if (!text.AttachLines(t)) std::abort();

  const int32_t indices[] = {0, 1, 2, 0, 7, -1, 1000, 0x7FFFFFFF};
  std::vector<std::string> keys;
  for (const std::string& l : lines) {
    if (l.size() > 1 && l[0] == '#') keys.push_back(l.c_str() + 1);
  }
  keys.push_back(lines.back());
  for (const std::string& key : keys) {
    for (int32_t index : indices) {
      const std::string v = text.Lookup(key.c_str(), index);
      if (answers.count(v) == 0) std::abort();
    }
  }
  if (text.Lookup(nullptr, 0) != clsGTex::kErrorText) std::abort();
  return 0;
}
