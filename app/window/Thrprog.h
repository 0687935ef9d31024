// The tick thread: asks the GUI thread for one tick of the main window, waits
// until it has run, sleeps 1 ms and asks again, until it is told to stop. The
// wait and the sleep are one (TThread::SynchronizeThenPause), so that an idle
// tick wakes this thread once rather than twice.
//
// The thread never touches the window or the sequence itself; every tick runs
// on the GUI thread. It runs at the lowest priority. The main window owns it:
// its destructor terminates the thread (which withdraws a tick that is
// waiting, so no tick runs once the window is gone), waits for it and frees
// it. An error inside a tick is the window's to report (TickFromThread); it
// never ends the thread.
#pragma once

#include "toolkit/Classes.h"

class TForm1;

class thrProg : public TThread {
 public:
  // Created running; the first tick runs once the GUI thread serves
  // synchronised calls (the message loop).
  explicit thrProg(TForm1* form);
  ~thrProg() override;

 protected:
  void Execute() override;

 private:
  TForm1* form_;  // the window whose tick it requests; not owned
};
