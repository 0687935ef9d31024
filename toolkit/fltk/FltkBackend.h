// The FLTK backend of the toolkit: draws the toolkit's controls in FLTK
// windows, runs FLTK's event loop, measures text with the real fonts.
//
// The program's entry installs it (Install) before it makes any window.
#pragma once

namespace toolkit {
namespace fltk {

// Installs the backend, the window timers, the message boxes and the work
// area; the calling thread becomes the GUI thread. Calling it again does
// nothing.
void Install();

}  // namespace fltk
}  // namespace toolkit
