// The bench's table of error codes (see ErrorHelp.h): one row per code and
// variant, written for the person at the bench. The README's table "When a
// unit fails" holds the same rows; a unit test keeps the two, the built-in
// text and the state table in step.
#include "app/console/ErrorHelp.h"

#include "app/clsRunCore.h"
#include "app/console/Records.h"
#include "text/clsGTex.h"

namespace console {

namespace {

// The remedy shared by variant K's and variant M's rows of code 6: their causes differ, so each
// row keeps its own cause text but points at this one try text.
const char kCableAndPower[] =
    "check the cable at both ends and the transceiver's power; charge or change the battery; "
    "switch the transceiver off and on and write the unit again";

// clang-format off
const ErrorHelpRow kRows[] = {
    {"KM", kCodeTimedOut, "any",
     "--timeout-s ran out before the unit was written: the limit is shorter than a whole unit takes "
     "(variant K about two minutes, M under a minute), or the unit stopped answering "
     "without failing",
     "give --timeout-s more time; if units that time out are always at the same step, check that "
     "step's cable and power as for its own code"},
    {"KM", kCodeCancelled, "any",
     "Ctrl-C pressed (on Windows also Ctrl-Break or the console window closed), or the program's "
     "output was lost: the pipe or log it wrote to was closed",
     "write the unit again; if nobody stopped the program, check what reads its output "
     "(the program ends with exit code 4 then)"},
    {"KM", 1, nullptr,
     "not shown by this program: the firmware is built into it, and checked when it starts",
     "nothing at the bench"},
    {"KM", 2, nullptr,
     "not shown by this program: the firmware is built into it, and checked when it starts",
     "nothing at the bench"},
    {"KM", 3, "COM Open.....",
     "the port cannot be opened: wrong COM number or device path, USB serial adapter unplugged, "
     "the port in use by another program (a window program, another console program, a terminal), "
     "no permission to open it (on Linux the user is not in the dialout group)",
     "run --list-ports and give the port shown for the adapter; plug the adapter in; close the "
     "other program; on Linux add the user to the group of the device (dialout) and log in again"},
    {"KM", 4, "Connecting.....",
     "the transceiver does not answer: cable not seated or the wrong cable, transceiver switched "
     "off, battery flat or low, the port reaches another device, or the transceiver is of the "
     "other variant",
     "check the cable at both ends and that the transceiver is on; charge or change the battery; "
     "check with --list-ports that the port is the transceiver's; use the program of the "
     "transceiver's variant (flash-k or flash-m)"},
    {"KM", 5, "Connecting.....",
     "the transceiver answered but the change to the writing speed failed: loose or long cable, "
     "a serial adapter that cannot keep up, power or battery dipping",
     "reseat the cable or use a shorter one; try another serial adapter; charge or change the "
     "battery; switch the transceiver off and on and write the unit again"},
    {"K", 6, "Pre Processing.....",
     "the transfer of the writing program into the transceiver broke off: cable moved or pulled, "
     "power or battery dropped, the transceiver stopped answering",
     kCableAndPower},
    {"M", 6, "Pre Processing.....",
     "the transceiver did not take the start of the writing: cable moved or pulled, power or "
     "battery dropped, the transceiver stopped answering",
     kCableAndPower},
    {"K", 7, "Connecting.....",
     "the transceiver refuses this firmware: it is of the other variant or a model this firmware "
     "is not for, or its serial number (ESN) is not accepted",
     "check the model on the transceiver's label; use the program of its variant (flash-k or "
     "flash-m); a unit refused again by the right program is set aside, not written again and "
     "again"},
    {"M", 7, "Connecting..... or Pre Processing.....",
     "the transceiver refuses this firmware: it is of the other variant or a model this firmware "
     "is not for, or its serial number (ESN) is not accepted",
     "check the model on the transceiver's label; use the program of its variant (flash-k or "
     "flash-m); a unit refused again by the right program is set aside, not written again and "
     "again"},
    {"KM", 8, "Writing ROM Data.....",
     "the writing broke off: cable moved or pulled, power switched off or battery flat during the "
     "write, USB serial adapter unplugged or reset",
     "do not use the unit as it is: its firmware is incomplete; check cable, power and battery, "
     "switch it off and on and write it again from the start"},
    {"K", 9, nullptr,
     "not shown by variant K: nothing is switched at the end of its write, so nothing can fail "
     "there",
     "nothing at the bench"},
    {"M", 9, "Disconnecting.....",
     "the firmware was written, but the transceiver could not be taken out of the writing mode: "
     "adapter unplugged or cable pulled at the very end",
     "switch the transceiver off and on and check that it starts; if it does not, write it again"},
    {"KM", 10, nullptr,
     "not shown by this program: a transceiver it cannot write is reported as code 7",
     "nothing at the bench"},
    {"K", 11, nullptr,
     "not shown by this program: it writes no material data after the firmware",
     "nothing at the bench"},
    {"M", 11, "any step from Connecting..... on",
     "the port or the transceiver stopped answering as it should: cable pulled or loose, USB "
     "serial adapter unplugged or reset, power switched off, another program opened the same "
     "port",
     "check the cable, the adapter and the power; close any other program that uses the port; "
     "write the unit again"},
    {"K", 12, nullptr,
     "not shown by this program: it does not check the transceiver's revision number",
     "nothing at the bench"},
    {"K", 13, "any step from Connecting..... on",
     "the port or the transceiver stopped answering as it should: cable pulled or loose, USB "
     "serial adapter unplugged or reset, power switched off, another program opened the same "
     "port",
     "check the cable, the adapter and the power; close any other program that uses the port; "
     "write the unit again"},
};
// clang-format on

const size_t kWidth = 79;

// `text` wrapped at kWidth after `head`, later lines indented to its length.
std::string Wrapped(const std::string& head, const std::string& text) {
  // Each later line starts with as many spaces as `head` has characters, so wrapped text lines up
  // under the first word. With the head "    causes: " (12 characters), a continued cause starts
  // at column 12.
  const std::string indent(head.size(), ' ');
  std::string out;
  std::string line = head;
  // `empty` is true while the current line holds no word after its head or indent. It decides
  // whether a space goes before the next word. It also lets a word too long for any line stand
  // alone on one, instead of breaking before it.
  bool empty = true;
  size_t at = 0;
  while (at < text.size()) {
    // Words are split at single spaces. Two spaces in a row yield an empty word, which is skipped
    // below, and the last word runs to the end of the text.
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // A word that would push the line past kWidth starts a new line. A 75-character line and the
    // word "cable" give 75 + 1 + 5 = 81 > 79, so the line is emitted and "cable" opens the next
    // one after the indent.
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  // The open line is always emitted, so an empty `text` still yields `head` followed by a newline.
  return out + line + "\n";
}

}  // namespace

std::vector<ErrorHelpRow> ErrorHelpRows(char variant) {
  std::vector<ErrorHelpRow> rows;
  // Rows come out in kRows order. A row is added once for each matching letter of its `variants`,
  // so a row naming the variant once appears once, and a row naming only the other variant is left
  // out.
  for (const ErrorHelpRow& r : kRows)
    for (const char* v = r.variants; *v != '\0'; ++v)
      if (*v == variant) rows.push_back(r);
  return rows;
}

std::string ErrorHeadline(const std::string& message) {
  std::string headline;
  size_t at = 0;
  // The `<=` lets a message that is empty, or that ends without "\r\n", still have its last piece
  // read. `at` then steps 2 past the end and the loop stops.
  while (at <= message.size()) {
    size_t end = message.find("\r\n", at);
    if (end == std::string::npos) end = message.size();
    std::string line = message.substr(at, end - at);
    at = end + 2;
    // Lines of spaces only are skipped. The others are trimmed of spaces on both sides, which also
    // leaves `line` non-empty for the `back()` test.
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    // The first line ending in ':' starts the checklist: it and everything after it are left out
    // of the headline.
    if (line.back() == ':') break;
    headline += (headline.empty() ? "" : " / ") + line;
  }
  return headline;
}

std::string ErrorMessage(clsGTex& text, int32_t code) {
  // The program's own codes, those OwnCodeName names, are shown with the cancel line rather than
  // with an error text.
  if (OwnCodeName(code) != nullptr) return clsRunCore::CancelLine(text);
  return ErrorHeadline(clsRunCore::ErrorText(text, code, nullptr));
}

std::string ErrorLabel(clsGTex& text, int32_t code) {
  // Own codes keep the names OwnCodeName gives them; every other code takes its name from the
  // variant's text.
  if (const char* own = OwnCodeName(code)) return own;
  return clsRunCore::ErrorName(text, code);
}

std::string ErrorHelpText(clsGTex& text, char variant) {
  // Lower-cases the variant letter for the program names: 'K' gives "flash-k and flash-run-k".
  const char v = char(variant - 'A' + 'a');
  std::string out = Wrapped("", std::string("Error codes of flash-") + v + " and flash-run-" + v +
                                    ". A unit that fails shows its message between two rows of stars; the "
                                    "console program then prints \"unit N error CODE SECONDS\", and a --json "
                                    "record gives the code and its name. Negative codes are the console "
                                    "program's own: it ended the unit itself.");
  for (const ErrorHelpRow& r : ErrorHelpRows(variant)) {
    // Each row prints a blank line and the code with its name, then four fields. Their
    // 12-character heads make wrapped lines indent under the values, and a row with no step reads
    // "none (never shown)".
    out += "\n" + std::to_string(r.code) + "  " + ErrorLabel(text, r.code) + "\n";
    out += Wrapped("    shown:  ", ErrorMessage(text, r.code));
    out += Wrapped("    step:   ", r.step != nullptr ? r.step : "none (never shown)");
    out += Wrapped("    causes: ", r.causes);
    out += Wrapped("    try:    ", r.tryThis);
  }
  return out;
}

}  // namespace console
