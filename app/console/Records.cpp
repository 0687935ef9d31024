// The console program's --json records: one line of JSON per unit.
#include "app/console/Records.h"

#include <cstdio>

#include "text/JsonText.h"

namespace console {

// Only the program's own two codes have a name; every other code, 0 included, gives nullptr.
const char* OwnCodeName(int32_t code) {
  if (code == kCodeTimedOut) return "Timeout";
  if (code == kCodeCancelled) return "Cancelled";
  return nullptr;
}

std::string UnitRecord(long unit, const std::string& port, int32_t code, const std::string& error, double seconds,
                       const std::string& sum) {
  // The result is "ok" only for code 0; the port and error strings go through JsonString.
  std::string rec = "{\"unit\":" + std::to_string(unit) + ",\"port\":" + JsonString(port) + ",\"result\":\"" +
                    (code == 0 ? "ok" : "error") + "\",\"code\":" + std::to_string(code) +
                    ",\"error\":" + JsonString(error);
  char tail[64];
  // Seconds are printed with three decimals, so 5.2094 becomes "5.209"; the sum is placed between
  // quotes as given.
  std::snprintf(tail, sizeof tail, ",\"seconds\":%.3f,\"sum\":\"%s\"}\n", seconds, sum.c_str());
  rec += tail;
  return rec;
}

}  // namespace console
