// The settings file reader and writer over an arbitrary file: a value read
// from it, then one key written. After the write the key reads back as
// written and every other line of the file is still there, in its order (at
// most one line replaced, at most a header and a key line added).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/IniFiles.h"

namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A name of letters and digits from the input (never empty).
std::string Name(const uint8_t* p, size_t n) {
  static const char kChars[] = "abcDEFglobalComPort0123456789_";
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(kChars[p[i] % (sizeof kChars - 1)]);
  return s.empty() ? "Global" : s;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const std::string path = "/tmp/flash-fuzz-settings-" + std::to_string(getpid()) + ".ini";
  const std::string section = Name(data + 1, data[0] % 3);
  const std::string key = Name(data + 3, data[2] % 2);
  const std::string value = std::to_string(data[0] * 7 + data[2]);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
  }
  const std::vector<std::string> before = LinesOf(path);

  TIniFile ini(path);
  (void)ini.ReadString(section, key, "none");
  (void)ini.ReadInteger("Global", "ComPort", 1);
  ini.WriteString(section, key, value);
  if (ini.ReadString(section, key, "none") != value) std::abort();

  const std::vector<std::string> after = LinesOf(path);
  const std::string written = key + "=" + value;
  if (after.size() == before.size()) {
    // One line replaced by the key's new line, or none (the same value).
    size_t differing = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before[i]) {
        if (Lower(after[i]) != Lower(written)) std::abort();  // the key keeps its spelling in the file
        ++differing;
      }
    }
    if (differing > 1) std::abort();
  } else if (after.size() == before.size() + 1) {
    // The key's line inserted into its section.
    size_t i = 0;
    while (i < before.size() && after[i] == before[i]) ++i;
    if (after[i] != written) std::abort();
    for (; i < before.size(); ++i) {
      if (after[i + 1] != before[i]) std::abort();
    }
  } else if (after.size() == before.size() + 2) {
    // A new section at the end.
    for (size_t i = 0; i < before.size(); ++i) {
      if (after[i] != before[i]) std::abort();
    }
    if (after[before.size()] != "[" + section + "]" || after[before.size() + 1] != written) std::abort();
  } else {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
