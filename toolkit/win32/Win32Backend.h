// The Win32 backend of the toolkit: draws the toolkit's controls as Windows
// windows, runs the Windows message loop, measures text with the real fonts.
// The program's entry installs it (toolkit::win32::Install) before it makes
// any window.
#pragma once

namespace toolkit {
namespace win32 {

// Installs the backend and its window timers; the calling thread becomes the
// GUI thread. Calling it again does nothing.
void Install();

}  // namespace win32
}  // namespace toolkit
