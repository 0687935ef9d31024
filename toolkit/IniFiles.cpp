#include "toolkit/IniFiles.h"
#include "toolkit/FileReplace.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct FileText {
  std::vector<std::string> lines;  // without their line ends
  std::vector<std::string> ends;   // each line's own end, written back as it was read
  bool crlf = false;               // the file ends its lines with CR LF (new lines follow it)
  bool exists = false;

  std::string Eol() const { return crlf ? "\r\n" : "\n"; }
  void Insert(size_t at, const std::string& line) {
    lines.insert(lines.begin() + static_cast<long>(at), line);
    ends.insert(ends.begin() + static_cast<long>(at), Eol());
  }
};

// A settings file is small; anything above this is no file of ours.
constexpr uint64_t kMaxFileSize = 1024 * 1024;

// False when the file cannot be read, and also when it is no regular file (a
// folder, a FIFO that would block) or is larger than kMaxFileSize: such a
// file is neither read nor ever rewritten.
bool ReadFileText(const std::string& fileName, FileText* out) {
  if (!toolkit::PlainFileUpTo(fileName, kMaxFileSize)) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  out->exists = true;
  out->crlf = text.find("\r\n") != std::string::npos;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    // Each line is written back with the end it came with, so that a CR LF
    // line in an LF file (or a line whose text ends in CR) reads back as it
    // was; a last line without an end gets the file's.
    std::string lineEnd = last ? out->Eol() : "\n";
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      lineEnd = "\r\n";
    }
    out->lines.push_back(line);
    out->ends.push_back(lineEnd);
    start = end + 1;
  }
  return true;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The section a header line opens, or false for other lines.
bool SectionHeader(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and the value of a "key=value" line; false for other lines
// (comments, blank lines, lines without "=").
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return true;
}

// Index of the first header of `section`, or -1.
long FindSection(const FileText& file, const std::string& section) {
  std::string name;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (SectionHeader(file.lines[i], &name) && SameName(name, section)) return static_cast<long>(i);
  }
  return -1;
}

// Where the section that starts at `header` ends: the next header, or the end.
size_t SectionEnd(const FileText& file, size_t header) {
  std::string name;
  size_t i = header + 1;
  while (i < file.lines.size() && !SectionHeader(file.lines[i], &name)) ++i;
  return i;
}

// The file's text: every line with its own end (a last line that had none
// gets one).
std::string JoinLines(const FileText& file) {
  std::string text;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    text += file.lines[i];
    text += i < file.ends.size() ? file.ends[i] : file.Eol();
  }
  return text;
}

// A value without a matching pair of quotes around it.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

TIniFile::TIniFile(const std::string& fileName) : m_fileName(fileName) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  FileText file;
  if (!ReadFileText(m_fileName, &file)) return def;
  const long header = FindSection(file, section);
  if (header < 0) return def;
  const size_t end = SectionEnd(file, static_cast<size_t>(header));
  std::string key, value;
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
    if (KeyLine(file.lines[i], &key, &value) && SameName(key, ident)) return Unquoted(value);
  }
  return def;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> values;
  FileText file;
  if (!ReadFileText(m_fileName, &file)) return values;
  const long header = FindSection(file, section);
  if (header < 0) return values;
  const size_t end = SectionEnd(file, static_cast<size_t>(header));
  std::string key, value;
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
    if (!KeyLine(file.lines[i], &key, &value)) continue;
    bool seen = false;
    for (const auto& v : values) seen = seen || SameName(v.first, key);
    if (seen) continue;
    values.emplace_back(key, Unquoted(value));
  }
  return values;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  const std::string value = ReadString(section, ident, std::string());
  if (value.empty()) return def;
  return StrToIntDef(value, def);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(value) ||
      section.find(']') != std::string::npos || ident.find('=') != std::string::npos || Trim(ident).empty() ||
      (!ident.empty() && (ident[0] == '[' || ident[0] == ';'))) {
    throw EIniFileException("Unable to write to " + m_fileName + ": invalid section, key or value");
  }

  FileText file;
  if (!ReadFileText(m_fileName, &file) && toolkit::FileExists(m_fileName)) {
    // The file is there but cannot be read: rewriting it would lose its content.
    throw EIniFileException("Unable to write to " + m_fileName + ": the file cannot be read");
  }

  const std::string line = ident + "=" + value;
  const long header = FindSection(file, section);
  if (header < 0) {
    file.Insert(file.lines.size(), "[" + section + "]");
    file.Insert(file.lines.size(), line);
  } else {
    const size_t end = SectionEnd(file, static_cast<size_t>(header));
    std::string key, old;
    bool replaced = false;
    for (size_t i = static_cast<size_t>(header) + 1; i < end && !replaced; ++i) {
      if (KeyLine(file.lines[i], &key, &old) && SameName(key, ident)) {
        file.lines[i] = key + "=" + value;  // keeps the key's spelling in the file
        replaced = true;
      }
    }
    if (!replaced) {
      // After the section's last non-blank line, so blank separators stay
      // in front of the next section.
      size_t at = end;
      while (at > static_cast<size_t>(header) + 1 && Trim(file.lines[at - 1]).empty()) --at;
      file.Insert(at, line);
    }
  }

  const std::string failure = toolkit::ReplaceFileText(m_fileName, JoinLines(file));
  if (!failure.empty()) throw EIniFileException("Unable to write to " + m_fileName + ": " + failure);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}
