// What each error code means at the bench: the step it comes from, its likely
// causes and what to try, for --help-errors and for the README's table. The
// message and name of a code are not kept here: they are read from the
// variant's built-in text when shown, so that a text is written once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class clsGTex;

namespace console {

struct ErrorHelpRow {
  const char* variants;  // the variant letters the row holds for, "KM"
  int32_t code;
  const char* step;      // the step line last shown; nullptr: never raised
  const char* causes;
  const char* tryThis;
};

// The rows of variant `variant` ('K', 'M'), negative codes first, then in
// code order.
std::vector<ErrorHelpRow> ErrorHelpRows(char variant);

// The lines of a shown error message before its checklist (the first line
// that ends in ':'), trimmed, empty ones left out, joined by " / ":
// "Error / Cannot make boot mode.".
std::string ErrorHeadline(const std::string& message);

// The shown message of `code`: the headline of its error text, or for the
// program's own negative codes the cancel line that ends such a unit.
std::string ErrorMessage(clsGTex& text, int32_t code);
// The name of `code` as the --json record gives it ("Boot", "Timeout").
std::string ErrorLabel(clsGTex& text, int32_t code);

// The text --help-errors prints for variant `variant`, lines ending in "\n".
std::string ErrorHelpText(clsGTex& text, char variant);

}  // namespace console
