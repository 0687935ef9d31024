// Where a program's unit records go and how: one file the console was given,
// or a folder with one file per day (the window program). Appending never
// stops a unit: the caller learns whether the line is in the file and says
// so in its own way.
#pragma once

#include <string>

#include "station/UnitRecord.h"

namespace station {

class Recorder {
 public:
  // Records off.
  Recorder() = default;
  // Every record into the file at `path`.
  static Recorder ToFile(const std::string& path, RecordFormat format);
  // Each record into <folder>/<program>-<date>.<jsonl|csv>, the date the
  // local date of its time (one file per day); the folder made when missing.
  static Recorder ToFolder(const std::string& folder, const std::string& program, RecordFormat format);

  bool Enabled() const { return m_kind != Kind::kOff; }
  RecordFormat Format() const { return m_format; }
  // The file a record of time `time` (ISO 8601) goes to.
  std::string PathFor(const std::string& time) const;

  // Appends `r` as one line (after the header in a new CSV file). False,
  // with the reason in *why, when the line is not in the file.
  bool Append(const UnitRecord& r, std::string* why) const;

 private:
  enum class Kind { kOff, kFile, kFolder };
  Kind m_kind = Kind::kOff;
  RecordFormat m_format = RecordFormat::kJsonLines;
  std::string m_path;  // the file, or the folder
  std::string m_program;
};

// A record with everything but the outcome filled in: the time now, the
// program and its version, the host, the port's device and cable, and the
// firmware's identity.
UnitRecord NewRecord(const std::string& program, char variant, long unit, const std::string& portLabel, int com);

}  // namespace station
