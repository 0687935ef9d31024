// Where unit records go (see Recorder.h).
#include "station/Recorder.h"

#include "platform/station.h"

namespace station {

Recorder Recorder::ToFile(const std::string& path, RecordFormat format) {
  Recorder r;
  r.m_kind = Kind::kFile;
  r.m_format = format;
  r.m_path = path;
  return r;
}

Recorder Recorder::ToFolder(const std::string& folder, const std::string& program, RecordFormat format) {
  Recorder r;
  r.m_kind = Kind::kFolder;
  r.m_format = format;
  r.m_path = folder;
  r.m_program = program;
  return r;
}

std::string Recorder::PathFor(const std::string& time) const {
  if (m_kind != Kind::kFolder) return m_path;
  // The date is the first ten characters of the ISO 8601 time, its YYYY-MM-DD part; a shorter time
  // files under "undated".
  const std::string date = time.size() >= 10 ? time.substr(0, 10) : "undated";
  std::string folder = m_path;
  if (!folder.empty() && folder.back() != '/' && folder.back() != platform::PathSeparator())
    folder += platform::PathSeparator();
  // Example: folder rec, program flash-k and CSV give rec/flash-k-<date>.csv; a separator is added
  // only when the folder does not already end in one.
  return folder + m_program + "-" + date + (m_format == RecordFormat::kCsv ? ".csv" : ".jsonl");
}

bool Recorder::Append(const UnitRecord& r, std::string* why) const {
  // Records off counts as written, so callers need not test Enabled first.
  if (m_kind == Kind::kOff) return true;
  // The folder goes through MakeRecordFolders before every append; its failure is returned with
  // its reason.
  if (m_kind == Kind::kFolder && !platform::MakeRecordFolders(m_path, why)) return false;
  return platform::AppendRecordLine(PathFor(r.time), Header(m_format), Line(r, m_format), why);
}

UnitRecord NewRecord(const std::string& program, char variant, long unit, const std::string& portLabel, int com) {
  UnitRecord r;
  r.time = platform::LocalTimeWithOffset();
  r.program = program;
  r.variant = variant;
  r.version = ProgramVersion();
  r.host = platform::HostName();
  r.unit = unit;
  r.port = portLabel;
  r.device = platform::RecordedDevice(com);
  r.cable = platform::CableIdentity(com);
  // Each record carries the identities BuiltinIdentity computed once for the program.
  r.firmware = BuiltinIdentity();
  return r;
}

}  // namespace station
