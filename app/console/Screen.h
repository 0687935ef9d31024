// Where the console program's person reads: complete lines, and on a
// terminal live rows under them, one per port at work; and whether the
// output still reaches its reader at all (a closed pipe, a full disk).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// The program's own name ("flash-run-k"), which begins every message it
// writes on standard error.
std::string ProgramName();

// A line for the log on standard error, after the program's name.
void Diagnostic(const std::string& line);

// Where the person reads: complete lines, and on a terminal live rows under
// them (one per port at work). Each row is cut to the terminal's width, so
// that it takes exactly one row of the screen: a new line or new rows first
// take the old rows away (cursor up over them, clear to the end of the
// screen), so nothing of an older status stays behind.
class Screen {
 public:
  // `columns`: the terminal's width; 0 asks the terminal at every redraw
  // (it may be resized meanwhile).
  Screen(FILE* out, bool live, int columns = 0) : m_out(out), m_live(live), m_columns(columns) {}

  void Line(const std::string& text);
  // The live rows, in order; an empty list takes them away.
  void SetRows(const std::vector<std::string>& rows);
  // One live row, or none when `status` is empty.
  void SetStatus(const std::string& status);
  bool Live() const { return m_live; }
  void Done();

 private:
  std::string Clear();
  std::string Draw();
  int Columns() const;

  FILE* m_out;
  bool m_live;
  int m_columns;
  size_t m_drawn = 0;  // rows on the screen now
  std::vector<std::string> m_rows;
};

}  // namespace console
