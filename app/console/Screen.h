// Where the console program's person reads: complete lines, and on a
// terminal a live status line under them; and whether the output still
// reaches its reader at all (a closed pipe, a full disk).
#pragma once

#include <cstdio>
#include <string>

namespace console {

// Whether the program's output still reaches its reader. A write or flush
// that fails (a closed pipe: SIGPIPE is ignored, so the write says EPIPE; a
// full disk) marks the output lost; the console then ends as after Ctrl-C.
class OutputState {
 public:
  // Writes text to f and flushes it when asked; false (and the output
  // lost) when either fails.
  bool Write(FILE* f, const std::string& text, bool flush);
  bool Lost() const { return m_lost; }
  const std::string& Why() const { return m_why; }

 private:
  bool m_lost = false;
  std::string m_why;
};

// The one output state of the program: every write to standard output and
// standard error goes through it.
extern OutputState g_output;

// A line for the log on standard error.
void Diagnostic(const std::string& line);

// Where the person reads: complete lines, and on a terminal a live status line
// under them that each new line first clears.
class Screen {
 public:
  Screen(FILE* out, bool live) : m_out(out), m_live(live) {}

  void Line(const std::string& text);
  void SetStatus(const std::string& status);
  bool Live() const { return m_live; }
  void Done();

 private:
  void ClearStatus();
  void DrawStatus();

  FILE* m_out;
  bool m_live;
  bool m_drawn = false;
  std::string m_status;
};

}  // namespace console
