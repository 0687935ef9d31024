// No error code goes undocumented: the console's table of codes (what
// --help-errors prints) holds exactly the codes the variant's built-in text
// defines and the program's own negative ones; it names a step for exactly
// the codes the state table can raise; and the README's table "When a unit
// fails" lists the same codes with the same names and messages.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/clsRunCore.h"
#include "app/console/ErrorHelp.h"
#include "app/console/Records.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"
#include "text/clsGTex.h"

namespace {

class ErrorHelp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_text.AttachLines(ProfileTextLines())); }
  clsGTex m_text;
  const char m_variant = Profile().variant;
};

std::set<int32_t> HelpCodes(char variant, bool raisedOnly) {
  std::set<int32_t> codes;
  for (const console::ErrorHelpRow& r : console::ErrorHelpRows(variant)) {
    if (raisedOnly && r.step == nullptr) continue;
    EXPECT_TRUE(codes.insert(r.code).second) << "code " << r.code << " has two rows";
  }
  return codes;
}

// Every line of the built-in error list after "None" up to its end: a line
// with a name, not a key line.
std::set<int32_t> TextCodes(clsGTex& text) {
  std::set<int32_t> codes;
  for (int32_t code = 1;; ++code) {
    const std::string line = text.Lookup("Seq_Mess_Error_Main", code);
    if (line.empty() || line[0] == '#' || line == clsGTex::kErrorText) break;
    codes.insert(code);
  }
  return codes;
}

TEST_F(ErrorHelp, EveryCodeOfTheBuiltInTextHasARow) {
  std::set<int32_t> expected = TextCodes(m_text);
  ASSERT_GE(expected.size(), 8u);  // the list was read, not cut short
  expected.insert(console::kCodeTimedOut);
  expected.insert(console::kCodeCancelled);
  EXPECT_EQ(HelpCodes(m_variant, false), expected);
}

TEST_F(ErrorHelp, AStepIsNamedForExactlyTheCodesTheStateTableRaises) {
  const SeqTable& table = ProfileSeqTable();
  std::set<int32_t> raised = {table.unknownError, console::kCodeTimedOut, console::kCodeCancelled};
  for (int32_t i = 0; i < table.count; ++i) {
    if (table.states[i].error != 0) raised.insert(table.states[i].error);
    if (table.states[i].replyError != 0) raised.insert(table.states[i].replyError);
  }
  EXPECT_EQ(HelpCodes(m_variant, true), raised);
}

// The printed help takes each code's name and message from the built-in
// text, and says for every code where it comes from and what to try.
TEST_F(ErrorHelp, PrintedHelpShowsTheBuiltInTextOfEveryCode) {
  const std::string help = console::ErrorHelpText(m_text, m_variant);
  std::string unwrapped = help;  // a wrapped field on one line again
  for (size_t at; (at = unwrapped.find("\n            ")) != std::string::npos;) unwrapped.replace(at, 13, " ");
  for (const console::ErrorHelpRow& r : console::ErrorHelpRows(m_variant)) {
    const std::string head = "\n" + std::to_string(r.code) + "  " + console::ErrorLabel(m_text, r.code) +
                             "\n    shown:  " + console::ErrorMessage(m_text, r.code) + "\n";
    EXPECT_NE(unwrapped.find(head), std::string::npos) << head;
  }
  EXPECT_NE(help.find("\n4  Boot\n    shown:  Error / Cannot make boot mode.\n    step:   Connecting.....\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\n-1  Timeout\n    shown:  * Cancel *\n"), std::string::npos) << help;
  for (size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
}

TEST(ErrorHeadline, LinesBeforeTheChecklistJoined) {
  EXPECT_EQ(console::ErrorHeadline("Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port"),
            "Error / Cannot open COM port.");
  EXPECT_EQ(console::ErrorHeadline("Error !\r\n\r\nIllegal ESN.\r\nFirmware update was cancelled."),
            "Error ! / Illegal ESN. / Firmware update was cancelled.");
  EXPECT_EQ(console::ErrorHeadline("Error in bitrate setting.\r\n\r\nCheck the following:"),
            "Error in bitrate setting.");
  EXPECT_EQ(console::ErrorHeadline(""), "");
}

// The README's rows: | code | variants | name | message | step | causes | try |
struct ReadmeRow {
  std::string name, message;
};

std::string Cell(const std::string& cell) {
  std::string s = cell;
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  return s;
}

std::map<int32_t, ReadmeRow> ReadmeRows(char variant) {
  std::ifstream in(FLASH_README);
  EXPECT_TRUE(in.good()) << FLASH_README;
  std::map<int32_t, ReadmeRow> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "## ") == 0) inSection = line == "## When a unit fails";
    if (!inSection || line.compare(0, 1, "|") != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    for (std::string c; std::getline(ss, c, '|');) cells.push_back(Cell(c));
    if (cells.size() < 7) continue;
    char* end = nullptr;
    const long code = std::strtol(cells[0].c_str(), &end, 10);
    if (end == cells[0].c_str() || *end != '\0') continue;  // the heading and its rule
    if (cells[1].find(variant) == std::string::npos) continue;
    EXPECT_EQ(rows.count(int32_t(code)), 0u) << "README lists code " << code << " twice for " << variant;
    rows[int32_t(code)] = {cells[2], cells[3]};
  }
  return rows;
}

TEST_F(ErrorHelp, ReadmeListsTheSameCodesNamesAndMessages) {
  const std::map<int32_t, ReadmeRow> readme = ReadmeRows(m_variant);
  std::set<int32_t> readmeCodes;
  for (const auto& r : readme) readmeCodes.insert(r.first);
  EXPECT_EQ(readmeCodes, HelpCodes(m_variant, false));
  for (const auto& r : readme) {
    SCOPED_TRACE("README code " + std::to_string(r.first));
    EXPECT_EQ(r.second.name, console::ErrorLabel(m_text, r.first));
    EXPECT_EQ(r.second.message, console::ErrorMessage(m_text, r.first));
  }
}

}  // namespace
