// One transceiver's port in the console program, on the main thread: what its
// run core tells (through the port's loop, PortLoop.h), shown as the window's
// message area shows it: a line is printed once the next one begins (its end
// can still grow, "COM Open....." then "[OK]").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/clsRunCore.h"
#include "app/console/Options.h"
#include "app/console/Screen.h"
#include "platform/winapi.h"

namespace console {

class Bench : public RunObserver {
 public:
  Bench(const PortArg& port, bool tagged, Screen& screen);

  const PortArg& Port() const { return m_port; }

  // Running: from Start until the controller rests at Ready again.
  bool running = false;
  bool readyOnce = false;
  long unit = 0;       // units started
  long failed = 0;
  DWORD started = 0;
  int32_t code = 0;    // the unit's error, 0 so far
  int32_t percent = -1;
  // The controller's state as the port's loop last told it (-1: not yet).
  int32_t state = -1;
  bool timedOut = false;  // the unit ran out of its time and was cancelled

  void LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) override;

  // The error block itself follows as lines.
  void ErrorRaised(int32_t code, const std::string& message, bool fatal) override;

  void ProgressChanged(int32_t position, int32_t pc, const std::string& title) override;

  // The line still growing, printed as it stands (at the bench's prompt and
  // at the end).
  void FinishLine();

  // The live status of the port: its percentage and the line growing; empty
  // when no unit runs.
  std::string Status() const;

  void Print(const std::string& line) { m_screen.Line(m_tag + line); }

 private:
  PortArg m_port;
  std::string m_tag;
  Screen& m_screen;
  std::string m_open;
  bool m_hasOpen = false;
};

}  // namespace console
