// The entry of the Linux program: the FLTK backend of the toolkit, then the
// program.
#include "app/window/Entry.h"
#include "toolkit/fltk/FltkBackend.h"

int main() {
  toolkit::fltk::Install();
  return FlashMain();
}
