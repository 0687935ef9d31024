#include "app/Thrprog.h"

#include "app/Frmmain.h"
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
