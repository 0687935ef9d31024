// A text as a JSON string literal: in quotes, with '"' and '\' escaped and
// the control characters as \u00XX; every other byte passes as it is (the
// texts are the programs' own, ASCII or already UTF-8). One spelling for the
// console program's records and radio-sim's verdicts.
#pragma once

#include <cstdio>
#include <string>

inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}
