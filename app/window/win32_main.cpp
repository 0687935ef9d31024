// The entry of the Windows program: --help and --version answered without a
// window; otherwise the Win32 backend of the toolkit, then the program.
//
// A window program has no console of its own. Its answer goes to the
// standard output it was given (a pipe or a file: `flash-k.exe --version >
// v.txt`), else to the console of the program that started it (cmd.exe shows
// it, though its prompt does not wait for a window program), else, started
// from Explorer, into a message box.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/CommandLine.h"
#include "app/window/Entry.h"
#include "platform/winapi.h"
#include "toolkit/win32/Win32Backend.h"

namespace {

bool WriteAll(HANDLE h, const std::string& text) {
  DWORD written = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE &&
         WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

void Say(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), crlf)) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    const bool ok = WriteAll(out, "\r\n" + crlf);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
    if (ok) return;
  }
  MessageBoxA(nullptr, text.c_str(), "flash", MB_ICONINFORMATION | MB_OK);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.push_back(__argv[i]);
  const CommandLineAnswer answer = AnswerCommandLine(args);
  if (answer.answered) {
    Say(answer.text);
    return answer.exitCode;
  }
  toolkit::win32::Install();
  return FlashMain();
}
