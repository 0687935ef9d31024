// The console program's screen: lines above live rows that are redrawn in
// place, and the tracking of an output that no longer reaches its reader.
#include "app/console/Screen.h"

#include <cerrno>
#include <cstring>

#include "app/console/Terminal.h"
#include "profiles/profile.h"

namespace console {

OutputState g_output;

bool OutputState::Write(FILE* f, const std::string& text, bool flush) {
  errno = 0;
  const bool ok = std::fputs(text.c_str(), f) != EOF && (!flush || std::fflush(f) != EOF);
  if (!ok && !m_lost) {
    m_lost = true;
    m_why = errno != 0 ? std::strerror(errno) : "write failed";
  }
  return ok;
}

std::string ProgramName() { return std::string("flash-run-") + char(Profile().variant - 'A' + 'a'); }

void Diagnostic(const std::string& line) { g_output.Write(stderr, ProgramName() + ": " + line + "\n", true); }

void Screen::Line(const std::string& text) {
  if (!m_live) {
    g_output.Write(m_out, text + "\n", true);
    return;
  }
  // One write: the rows go, the line comes, the rows come back under it.
  const std::string clear = Clear();
  g_output.Write(m_out, clear + text + "\n" + Draw(), true);
}

void Screen::SetRows(const std::vector<std::string>& rows) {
  if (!m_live || rows == m_rows) return;
  const std::string clear = Clear();
  m_rows = rows;
  g_output.Write(m_out, clear + Draw(), true);
}

void Screen::SetStatus(const std::string& status) {
  SetRows(status.empty() ? std::vector<std::string>() : std::vector<std::string>{status});
}

void Screen::Done() {
  if (!m_live) return;
  const std::string clear = Clear();
  m_rows.clear();
  if (!clear.empty()) g_output.Write(m_out, clear, true);
}

// Back to the first drawn row's start, and everything from there on erased.
std::string Screen::Clear() {
  if (m_drawn == 0) return "";
  std::string s = "\r";
  if (m_drawn > 1) s += "\033[" + std::to_string(m_drawn - 1) + "A";
  s += "\033[J";
  m_drawn = 0;
  return s;
}

// The rows, each cut one short of the width: a character in the last column
// would leave the cursor waiting to wrap, and the next row would start a
// screen row lower than counted.
std::string Screen::Draw() {
  const int columns = Columns();
  const size_t width = columns > 1 ? size_t(columns - 1) : 79;
  std::string s;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (i > 0) s += "\n";
    s += m_rows[i].size() > width ? m_rows[i].substr(0, width) : m_rows[i];
  }
  m_drawn = m_rows.size();
  return s;
}

int Screen::Columns() const { return m_columns > 0 ? m_columns : TerminalColumns(m_out); }

}  // namespace console
