// The window program's tick thread: one tick on the GUI thread, then 1 ms of
// sleep, until told to stop (see Thrprog.h).
#include "app/window/Thrprog.h"

#include "app/window/Frmmain.h"

thrProg::thrProg(TForm1* form) : TThread(false), form_(form) {
  SetPriority(tpLowest);
}

thrProg::~thrProg() {
  // Execute reads form_: it must have returned before the members go.
  Terminate();
  WaitFor();
}

void thrProg::Execute() {
  // Each tick runs on the GUI thread while this thread waits; the next is
  // asked for no sooner than 1 ms after it has finished.
  while (!Terminated()) SynchronizeThenPause(form_, &TForm1::TickFromThread, 1);
}
