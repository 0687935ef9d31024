// The entry of the Linux program: --help and --version answered on the
// terminal without a window; otherwise the FLTK backend of the toolkit, then
// the program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/CommandLine.h"
#include "app/window/Entry.h"
#include "toolkit/fltk/FltkBackend.h"

int main(int argc, char** argv) {
  const CommandLineAnswer answer = AnswerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (answer.answered) {
    const bool lost = std::fputs(answer.text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF;
    return lost ? 4 : answer.exitCode;
  }
  toolkit::fltk::Install();
  return FlashMain();
}
