// The station's record of one unit: what a production log keeps of every
// transceiver written, whatever the outcome, and its two spellings: a line
// of JSON (JSON Lines) and a line of CSV under a header row (for a
// spreadsheet). Both hold the same fields in the same order, each on exactly
// one line, so that a record is appended with one write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/Identity.h"

namespace station {

struct UnitRecord {
  std::string time;     // local time with its offset, ISO 8601
  std::string program;  // "flash-run-k"
  char variant = '?';
  std::string version;
  std::string host;
  long unit = 0;        // the unit's number in this run
  std::string port;     // "COM3"
  std::string device;   // what the port reached: a device path or a network address
  std::string cable;    // the cable's identity where the system gives one
  std::vector<ImageIdentity> firmware;
  int32_t code = 0;     // 0: passed; negative: ended by the program (see Result)
  bool cancelled = false;
  std::string step;     // the step the unit failed in; empty when it passed
  std::string error;    // the error's own text, its lines joined by " / "
  double seconds = 0;
};

enum class RecordFormat { kJsonLines, kCsv };

// "passed", "failed" or "cancelled".
const char* Result(const UnitRecord& r);

// The record as one line, ending in "\n".
std::string JsonLine(const UnitRecord& r);
std::string CsvLine(const UnitRecord& r);
// The CSV header row, ending in "\n": written once, at the top of a new file.
std::string CsvHeader();
std::string Line(const UnitRecord& r, RecordFormat f);
std::string Header(RecordFormat f);

// The format a file's name asks for: ".csv" is CSV; ".jsonl", ".json" and
// ".ndjson" are JSON Lines. False for any other name.
bool FormatFromName(const std::string& path, RecordFormat& f);
// The format of a --record-format value: "jsonl" or "csv".
bool FormatFromWord(const std::string& word, RecordFormat& f);

// A message of several lines (CR LF or LF) as one line: trimmed lines, empty
// ones left out, joined by " / ".
std::string OneLine(const std::string& text);

}  // namespace station
