// The --json record of a unit written by the console program, one line each,
// and the codes of a unit that the program itself ended.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The codes of a unit that the program itself ended.
const int32_t kCodeTimedOut = -1;
const int32_t kCodeCancelled = -2;

// The name a record gives such a code ("Timeout", "Cancelled"); nullptr for
// any other code.
const char* OwnCodeName(int32_t code);

// The record of one unit, ending in a newline:
// {"unit":2,"port":"COM3","result":"error","code":4,"error":"Boot","seconds":5.209,"sum":"3472"}
std::string UnitRecord(long unit, const std::string& port, int32_t code, const std::string& error, double seconds,
                       const std::string& sum);

}  // namespace console
