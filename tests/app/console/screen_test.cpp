// The console's live rows on a terminal: what a terminal of a given width
// shows after the program's output, through a small model of the terminal
// (carriage return, line feed, cursor up, erase to the end of the screen
// and of the line, and the wrap at the right margin).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console/Screen.h"

namespace {

// The screen's rows of text after `bytes`, on a terminal `width` columns wide
// that never scrolls off (it grows downwards).
std::vector<std::string> Shown(const std::string& bytes, size_t width) {
  std::vector<std::string> rows(1);
  size_t row = 0, col = 0;
  bool pendingWrap = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
      pendingWrap = false;
    } else if (c == '\n') {
      ++row;
      pendingWrap = false;
      if (rows.size() <= row) rows.resize(row + 1);
      col = 0;  // the terminal's output processing turns LF into CR LF
    } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      size_t n = 0;
      bool number = false;
      while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + size_t(bytes[j++] - '0'), number = true;
      const char op = j < bytes.size() ? bytes[j] : '\0';
      if (op == 'A') row -= std::min(row, number ? n : 1);
      if (op == 'J') {
        rows[row].resize(std::min(rows[row].size(), col));
        rows.resize(row + 1);
      }
      if (op == 'K') rows[row].resize(std::min(rows[row].size(), col));
      pendingWrap = false;
      i = j;
    } else {
      if (pendingWrap) {
        ++row, col = 0, pendingWrap = false;
        if (rows.size() <= row) rows.resize(row + 1);
      }
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col] = c;
      if (col + 1 == width) {
        pendingWrap = true;
      } else {
        ++col;
      }
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string Written(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

std::string Row(const std::string& port, int percent, const std::string& step) {
  char pc[8];
  std::snprintf(pc, sizeof pc, "%3d%% ", percent);
  return "[" + port + "] " + pc + step;
}

// Three ports at work on an 80-column terminal, their rows each longer
// than a third of the width: a step line between redraws, then the rows
// again and again, then one port done. What stays on the screen is every
// line once, in order, and one row per port at work: no row of an older
// status is left behind.
TEST(ConsoleScreen, RowsPerPortAreRedrawnInPlace) {
  for (const size_t width : {size_t(80), size_t(60)}) {
    SCOPED_TRACE("width " + std::to_string(width));
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      console::Screen screen(f, true, int(width));
      const std::string a = "/dev/serial/by-id/usb-Bench_Cable_A1-if00", b = "COM2", c = "rfc2217://bench-pc:7000";
      for (int pc = 0; pc <= 40; pc += 10) {
        screen.SetRows({Row(a, pc, "Writing ROM Data....."), Row(b, pc + 1, "Writing ROM Data....."),
                        Row(c, pc + 2, "Pre Processing.....")});
        if (pc == 20) screen.Line("[" + c + "] Pre Processing.....[OK]");
      }
      screen.Line("[COM2] unit 1 ok 2.573");
      screen.SetRows({Row(a, 50, "Writing ROM Data....."), Row(c, 3, "Writing ROM Data.....")});
      const std::vector<std::string> shown = Shown(Written(f), width);
      ASSERT_EQ(shown.size(), 4u) << Written(f);
      EXPECT_EQ(shown[0], "[" + c + "] Pre Processing.....[OK]");
      EXPECT_EQ(shown[1], "[COM2] unit 1 ok 2.573");
      EXPECT_EQ(shown[2], Row(a, 50, "Writing ROM Data.....").substr(0, width - 1));
      EXPECT_EQ(shown[3], Row(c, 3, "Writing ROM Data.....").substr(0, width - 1));

      // At the end the rows go, the lines stay.
      screen.Done();
      screen.Line("last");
      const std::vector<std::string> end = Shown(Written(f), width);
      ASSERT_EQ(end.size(), 3u) << Written(f);
      EXPECT_EQ(end[2], "last");
    }
    std::fclose(f);
  }
}

// Off a terminal (a log, a pipe) there are no rows and no control bytes:
// only the lines.
TEST(ConsoleScreen, WritesOnlyLinesToALog) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  console::Screen screen(f, false, 80);
  screen.SetRows({"[COM1]  10% Writing ROM Data....."});
  screen.Line("[COM1] 10%");
  screen.Done();
  EXPECT_EQ(Written(f), "[COM1] 10%\n");
  std::fclose(f);
}

}  // namespace
