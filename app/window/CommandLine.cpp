// The window program's answers to --help and --version (see CommandLine.h).
#include "app/window/CommandLine.h"

#include "profiles/profile.h"
#include "station/Identity.h"

// Answers at the first --version, --help or -h in `args`; arguments before it are skipped, so "x
// --help" still answers. exitCode stays 0 in every answer.
CommandLineAnswer AnswerCommandLine(const std::vector<std::string>& args) {
  CommandLineAnswer a;
  // Turns the variant letter into its small form by letter arithmetic: 'B' gives 'b', so the
  // program name is "flash-b".
  const char variant = char(Profile().variant - 'A' + 'a');
  const std::string program = std::string("flash-") + variant;
  for (const std::string& arg : args) {
    if (arg == "--version") {
      a.answered = true;
      // The same version text and identity check as the console program's --version, so both
      // programs report one firmware alike.
      a.text = station::VersionText(program, Profile().variant, station::BuiltinIdentity(),
                                    station::IdentityMismatch(station::BuiltinIdentity(),
                                                              station::BuildRecordedImages()));
      return a;
    }
    if (arg == "--help" || arg == "-h") {
      a.answered = true;
      // The help names the variant by its own letter, and the console program by the small one,
      // e.g. "variant B" and "flash-run-b".
      a.text = "usage: " + program + " [--help | --version]\n"
               "\n"
               "The window program of variant " + std::string(1, Profile().variant) +
               ": writes its built-in firmware into one\n"
               "transceiver after another over the COM port chosen in its menu. Without\n"
               "these options it opens its window.\n"
               "\n"
               "  --version  the program's version, its variant and the identity of its\n"
               "             built-in images (size, sum as the Standby step shows it,\n"
               "             SHA-256), and end\n"
               "  --help     this text\n"
               "\n"
               "The window counts the units of its run under the progress bar and keeps a\n"
               "record of every unit, one file per day, in the user's data folder; the\n"
               "settings file's [Records] section moves it (Folder=...) or turns it off\n"
               "(Folder=off). The console program flash-run-" + std::string(1, variant) +
               " writes the same units from a\n"
               "script; see flash-run-" + std::string(1, variant) + " --help.\n";
      return a;
    }
  }
  // No answering option: `answered` stays false and the caller opens the window.
  return a;
}
