// The console program's --json records: one line of JSON per unit.
#include "app/console/Records.h"

#include <cstdio>

namespace console {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string UnitRecord(long unit, const std::string& port, int32_t code, const std::string& error, double seconds,
                       const std::string& sum) {
  std::string rec = "{\"unit\":" + std::to_string(unit) + ",\"port\":" + JsonString(port) + ",\"result\":\"" +
                    (code == 0 ? "ok" : "error") + "\",\"code\":" + std::to_string(code) +
                    ",\"error\":" + JsonString(error);
  char tail[64];
  std::snprintf(tail, sizeof tail, ",\"seconds\":%.3f,\"sum\":\"%s\"}\n", seconds, sum.c_str());
  rec += tail;
  return rec;
}

}  // namespace console
