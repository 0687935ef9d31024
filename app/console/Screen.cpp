// The console program's screen: lines under a live status line, and the
// tracking of an output that no longer reaches its reader.
#include "app/console/Screen.h"

#include <cerrno>
#include <cstring>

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

void Diagnostic(const std::string& line) { g_output.Write(stderr, "flash-run: " + line + "\n", true); }

void Screen::Line(const std::string& text) {
  ClearStatus();
  g_output.Write(m_out, text + "\n", false);
  DrawStatus();
}

void Screen::SetStatus(const std::string& status) {
  if (!m_live || status == m_status) return;
  ClearStatus();
  m_status = status;
  DrawStatus();
}

void Screen::Done() {
  ClearStatus();
  m_status.clear();
}

void Screen::ClearStatus() {
  if (m_live && m_drawn) g_output.Write(m_out, "\r\033[K", false);
  m_drawn = false;
}

void Screen::DrawStatus() {
  if (m_live && !m_status.empty()) {
    g_output.Write(m_out, m_status, false);
    m_drawn = true;
  }
  g_output.Write(m_out, "", true);
}

}  // namespace console
