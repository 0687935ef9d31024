// The two spellings of a unit's record (see UnitRecord.h).
#include "station/UnitRecord.h"

#include <cstdio>

#include "text/JsonText.h"

namespace station {

namespace {

// Finds an image by name; null when the record has none, as when a variant has no writer, which
// leaves its CSV columns empty.
const ImageIdentity* Image(const UnitRecord& r, const char* name) {
  for (const ImageIdentity& id : r.firmware)
    if (id.name == name) return &id;
  return nullptr;
}

std::string Seconds(double s) {
  char text[32];
  // Three decimals, rounded by printf: 12.3456 gives 12.346.
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line break, with
// its quotes doubled. A field that a spreadsheet would take for a formula
// gets a leading apostrophe inside the quotes.
std::string CsvField(const std::string& s) {
  std::string v = s;
  // Example: -5 becomes '-5 and, since it now differs from the input, is written quoted as "'-5";
  // a plain abc is returned unchanged.
  if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@')) v = "'" + v;
  if (v.find_first_of(",\"\r\n") == std::string::npos && v == s) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const char* Result(const UnitRecord& r) {
  // A code of 0 counts as passed even when cancelled is set; cancelled only chooses between the
  // two outcomes of a nonzero code.
  if (r.code == 0) return "passed";
  return r.cancelled ? "cancelled" : "failed";
}

std::string JsonLine(const UnitRecord& r) {
  // Keys appear in this fixed order and every text value goes through JsonString; the line ends in
  // a newline so each record is one line of the file.
  std::string s = "{\"time\":" + JsonString(r.time) + ",\"program\":" + JsonString(r.program) +
                  ",\"variant\":" + JsonString(std::string(1, r.variant)) + ",\"version\":" + JsonString(r.version) +
                  ",\"host\":" + JsonString(r.host) + ",\"unit\":" + std::to_string(r.unit) +
                  ",\"port\":" + JsonString(r.port) + ",\"device\":" + JsonString(r.device) +
                  ",\"cable\":" + JsonString(r.cable) + ",\"firmware\":[";
  for (size_t i = 0; i < r.firmware.size(); ++i) {
    const ImageIdentity& id = r.firmware[i];
    if (i != 0) s += ",";
    // The sum goes out as a string of four hex digits, as on the step lines, rather than as a
    // number.
    s += "{\"image\":" + JsonString(id.name) + ",\"size\":" + std::to_string(id.size) +
         ",\"sum\":" + JsonString(SumText(id.sum)) + ",\"sha256\":" + JsonString(id.sha256) + "}";
  }
  s += "],\"result\":" + JsonString(Result(r)) + ",\"code\":" + std::to_string(r.code) +
       ",\"step\":" + JsonString(r.step) + ",\"error\":" + JsonString(r.error) + ",\"seconds\":" + Seconds(r.seconds) +
       "}\n";
  return s;
}

std::string CsvHeader() {
  // Eighteen columns, in the order of the fields vector in CsvLine; the two must change together.
  return "time,program,variant,version,host,unit,port,device,cable,rom_size,rom_sum,rom_sha256,writer_sha256,"
         "result,code,step,error,seconds\n";
}

std::string CsvLine(const UnitRecord& r) {
  const ImageIdentity* rom = Image(r, "rom");
  const ImageIdentity* writer = Image(r, "writer");
  // Position 14 is the code, which the loop below leaves unescaped; inserting a field before it
  // moves that position.
  const std::vector<std::string> fields = {r.time,
                                           r.program,
                                           std::string(1, r.variant),
                                           r.version,
                                           r.host,
                                           std::to_string(r.unit),
                                           r.port,
                                           r.device,
                                           r.cable,
                                           rom != nullptr ? std::to_string(rom->size) : "",
                                           rom != nullptr ? SumText(rom->sum) : "",
                                           rom != nullptr ? rom->sha256 : "",
                                           writer != nullptr ? writer->sha256 : "",
                                           Result(r),
                                           std::to_string(r.code),
                                           r.step,
                                           r.error,
                                           Seconds(r.seconds)};
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) s += ",";
    // The code is a number even when negative: no apostrophe for it.
    s += i == 14 ? fields[i] : CsvField(fields[i]);
  }
  return s + "\n";
}

std::string Line(const UnitRecord& r, RecordFormat f) { return f == RecordFormat::kCsv ? CsvLine(r) : JsonLine(r); }

std::string Header(RecordFormat f) { return f == RecordFormat::kCsv ? CsvHeader() : std::string(); }

bool FormatFromName(const std::string& path, RecordFormat& f) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash or backslash belongs to a folder: dir.v/rec has no extension and
  // gives false.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  // The extension is compared in lower case, so rec.CSV picks CSV.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "csv") {
    f = RecordFormat::kCsv;
    return true;
  }
  if (ext == "jsonl" || ext == "json" || ext == "ndjson") {
    f = RecordFormat::kJsonLines;
    return true;
  }
  return false;
}

bool FormatFromWord(const std::string& word, RecordFormat& f) {
  // Unlike FormatFromName, the word must be in lower case and ndjson is not accepted.
  if (word == "csv") {
    f = RecordFormat::kCsv;
    return true;
  }
  if (word == "jsonl" || word == "json") {
    f = RecordFormat::kJsonLines;
    return true;
  }
  return false;
}

std::string OneLine(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    // Each line is trimmed of spaces and tabs; a line with nothing else is dropped.
    const size_t a = line.find_first_not_of(" \t");
    const size_t b = line.find_last_not_of(" \t");
    if (a != std::string::npos) {
      if (!out.empty()) out += " / ";
      out += line.substr(a, b - a + 1);
    }
    line.clear();
  };
  // Example: "a\n  b \r\n\n c" gives "a / b / c"; a CR LF pair and blank lines add no empty parts.
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return out;
}

}  // namespace station
