// The window program's tick thread: one tick on the GUI thread, then 1 ms of
// sleep, until told to stop (see Thrprog.h).
#include "app/window/Thrprog.h"

#include "app/window/Frmmain.h"
#include "platform/winapi.h"

thrProg::thrProg(TForm1* form) : TThread(false), form_(form) {
  SetPriority(tpLowest);
}

thrProg::~thrProg() {
  // Execute reads form_: it must have returned before the members go.
  Terminate();
  WaitFor();
}

void thrProg::Execute() {
  while (!Terminated()) {
    Synchronize(form_, &TForm1::TickFromThread);
    Sleep(1);
  }
}
