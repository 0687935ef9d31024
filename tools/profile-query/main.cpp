// flash-profile-query-<v>: tells the build what it needs to know of the
// variant profile it is linked with, read from the profile itself rather than
// repeated in the build files: the title the window shows (looked up in the
// built-in text as the window looks it up) and the variant's letter. The
// build runs it into profile-<v>.txt, from which the desktop entries, the
// Windows resources, the window tests and the scripts take them.
//
//   flash-profile-query-<v> OUTPUT     writes "letter=K" and "title=..." lines
#include <cstdio>
#include <string>

#include "profiles/profile.h"
#include "text/clsGTex.h"

namespace {

// A value goes on one line of a key=value file that CMake (where ';' divides
// a list) and the shell read, and into the quoted strings of a resource file.
bool FitsOneLine(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ';') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "flash-profile-query");
    return 2;
  }
  clsGTex text;
  if (!text.AttachLines(ProfileTextLines())) {
    std::fprintf(stderr, "flash-profile-query: the built-in text cannot be attached\n");
    return 1;
  }
  const std::string title = text.Lookup("Sys_AppTitle", 0);
  if (title == clsGTex::kErrorText || !FitsOneLine(title)) {
    std::fprintf(stderr, "flash-profile-query: the built-in text has no usable window title ('%s')\n",
                 title.c_str());
    return 1;
  }
  const char letter = Profile().variant;
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'))) {
    std::fprintf(stderr, "flash-profile-query: the profile's letter is not a capital letter or digit\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "letter=%c\ntitle=%s\n", letter, title.c_str());
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
