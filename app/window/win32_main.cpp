// The entry of the Windows program: the Win32 backend of the toolkit, then
// the program.
#include "app/window/Entry.h"
#include "platform/winapi.h"
#include "toolkit/win32/Win32Backend.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  toolkit::win32::Install();
  return FlashMain();
}
