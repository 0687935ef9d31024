// What the window program answers on the command line without opening its
// window: --help and --version (a bench's script asks which firmware a
// program carries before it is started for the operator). Any other argument
// is left alone, as before: the program opens its window.
#pragma once

#include <string>
#include <vector>

struct CommandLineAnswer {
  bool answered = false;  // the program prints `text` and ends with `exitCode`
  int exitCode = 0;
  std::string text;  // lines ending in "\n"
};

// `args` without the program's own name.
CommandLineAnswer AnswerCommandLine(const std::vector<std::string>& args);
