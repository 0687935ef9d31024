// One transceiver's port in the console program, on the main thread: what its
// run core tells (through the port's loop, PortLoop.h), shown as the window's
// message area shows it: a line is printed once the next one begins (its end can still grow,
// "COM Open....." then "[OK]"). The Ready message that asks for the next
// transceiver waits until the unit's own end line is printed, and loses
// its last line, which tells how to start in the window (its OK button):
// the console says what it waits for in its own prompt.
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
  int32_t errorState = -1;  // the state the unit's first error came in; -1: none

  // Lines the run core told while its controller was in `state` (the loop
  // tells the state with them: the Ready message is told in Ready).
  void LinesAddedIn(int32_t state, const std::vector<RunLinePart>& parts, RunLines what);
  void LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) override;

  // The error block itself follows as lines.
  void ErrorRaised(int32_t code, const std::string& message, bool fatal) override;

  void ProgressChanged(int32_t position, int32_t pc, const std::string& title) override;

  // The line still growing, printed as it stands (at the bench's prompt and
  // at the end).
  void FinishLine();

  // The unit has ended: its end line, then, when another unit follows on
  // this port, the Ready message that asks for it.
  void UnitEnded(const std::string& line, bool nextFollows);

  // The live status of the port: its percentage and the line growing; empty
  // when no unit runs.
  std::string Status() const;

  void Print(const std::string& line) { m_screen.Line(m_tag + line); }

  // An attempt that may come to nothing (--auto): its lines and its error
  // are kept back until Release prints them or Drop forgets them.
  void Hold();
  void Release();
  void Drop();
  // The first error raised while held, 0 for none.
  int32_t HeldError() const { return m_heldError; }
  // The error code of a port that could not be opened (the code of the
  // state that opens it), after which the host check's cause is shown.
  static int32_t OpenErrorCode();

  // The live status while no unit runs ("Waiting for a unit."); empty for
  // none.
  void SetIdleStatus(const std::string& text) { m_idle = text; }

 private:
  // Lines of the message area: all but the last printed, the last one open.
  void Show(const std::vector<std::string>& lines);

  PortArg m_port;
  std::string m_tag;
  Screen& m_screen;
  std::string m_open;
  bool m_hasOpen = false;
  int32_t m_readyState;
  std::vector<std::string> m_ready;  // the Ready message held during a unit
  bool m_holding = false;
  struct HeldLines {
    int32_t state;
    std::vector<RunLinePart> parts;
    RunLines what;
  };
  std::vector<HeldLines> m_held;
  int32_t m_linesState = -1;  // the state the lines being told came in
  int32_t m_heldError = 0;
  std::string m_idle;
};

}  // namespace console
