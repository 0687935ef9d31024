// The Win32 backend of the toolkit: draws the toolkit's controls as Windows
// windows, runs the Windows message loop, measures text with the real fonts.
// The program's entry installs it (toolkit::win32::Install) before it makes
// any window.
#pragma once

#include <cstdint>

namespace toolkit {
namespace win32 {

// Installs the backend and its window timers; the calling thread becomes the
// GUI thread. Calling it again does nothing.
void Install();

// How the synchronised calls posted so far were made known to the GUI
// thread: `event` set the event of the loop's system wait, `message` posted
// a message to the host window (each a call into the system's window
// server, round trips to the Wine server under Wine); `own` needed neither:
// it ended the loop's sleep on an address, or the loop was already told.
struct WakeCounts {
  uint64_t own = 0;
  uint64_t event = 0;
  uint64_t message = 0;
};
WakeCounts CountWakeUps();

}  // namespace win32
}  // namespace toolkit
