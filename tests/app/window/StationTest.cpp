// The station around the window: the counts line after units that pass and
// fail, its reset, the About box with the firmware's identity, and the
// records a unit leaves in the user's data folder (or not, or a box once
// when they cannot be written).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/window/Globals.h"
#include "platform/station.h"
#include "station/Identity.h"
#include "tests/app/window/ShellTest.h"
#include "toolkit/Forms.h"

namespace shelltest {
namespace {

using StationTest = ShellTest;

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);  // a torn last line shows as one
  return lines;
}

std::string TodaysRecords(const std::string& ext) {
  const char v = char(Profile().variant - 'A' + 'a');
  return TestDir() + "/data/flash/flash-" + std::string(1, v) + "-" + platform::LocalTimeWithOffset().substr(0, 10) +
         "." + ext;
}

// Three units, the second failing: the counts line says so, and the day's
// file holds one record each, the failed one with its code, step and error
// text.
TEST_F(StationTest, CountsAndRecordsOfThreeUnits) {
  RunUnit();
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 1   Failed: 0   Total: 1");
  radio_->SetFault(seqtest::Phase::Rate, seqtest::Fault::Wrong);
  RunUnit();
  radio_->ClearFaults();
  RunUnit();
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 2   Failed: 1   Total: 3");
  ASSERT_EQ(Headless::MessageBoxes().size(), 1u);  // the error's own box, nothing of the station

  const std::vector<std::string> lines = FileLines(TodaysRecords("jsonl"));
  ASSERT_EQ(lines.size(), 3u) << ReadFile(TodaysRecords("jsonl"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(lines[size_t(i)].find("\"unit\":" + std::to_string(i + 1) + ","), std::string::npos) << lines[size_t(i)];
    EXPECT_NE(lines[size_t(i)].find("\"port\":\"COM1\""), std::string::npos) << lines[size_t(i)];
    EXPECT_NE(lines[size_t(i)].find("\"sha256\":\"" + station::BuiltinIdentity().back().sha256 + "\""),
              std::string::npos);
  }
  EXPECT_NE(lines[0].find("\"result\":\"passed\",\"code\":0,\"step\":\"\",\"error\":\"\""), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"result\":\"failed\",\"code\":5,\"step\":\"Bitrate_"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"error\":\"Error in bitrate setting."), std::string::npos) << lines[1];

  // Reset from the Help menu; About shows the identity and the records' file.
  ASSERT_TRUE(Headless::ClickMenu(form().ResetCountsEntry));
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 0   Failed: 0   Total: 0");
  ASSERT_TRUE(Headless::ClickMenu(form().AboutEntry));
  ASSERT_EQ(Headless::MessageBoxes().size(), 2u);
  const std::string about = Headless::MessageBoxes().back().text;
  EXPECT_NE(about.find("sha256 " + station::BuiltinIdentity().back().sha256), std::string::npos) << about;
  EXPECT_NE(about.find("records: " + TodaysRecords("jsonl")), std::string::npos) << about;
}

// A cancelled unit counts as failed and is recorded as cancelled.
TEST_F(StationTest, CancelledUnitIsRecorded) {
  ToReady();
  ASSERT_TRUE(Headless::PressEnter(&form()));
  ASSERT_TRUE(TickUntil([&] { return radio_->phase() == seqtest::Phase::Sync; }));
  form().Button_CancelClick(nullptr);
  ASSERT_TRUE(TickUntil([&] { return seq().State() == table().ready; }));
  Tick();
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 0   Failed: 1   Total: 1");
  EXPECT_NE(ReadFile(TodaysRecords("jsonl")).find("\"result\":\"cancelled\",\"code\":-2"), std::string::npos)
      << ReadFile(TodaysRecords("jsonl"));
}

// [Records] of the settings file: CSV into another folder.
class CsvRecordsTest : public ShellTest {
 protected:
  void BeforeWindow() override {
    WriteFile(SettingsFile(), "[Records]\r\nFolder=" + TestDir() + "/bench\r\nFormat=csv\r\n");
  }
};

TEST_F(CsvRecordsTest, IntoTheFolderOfTheSettings) {
  RunUnit();
  const std::string name = std::filesystem::path(TodaysRecords("csv")).filename().string();
  const std::vector<std::string> lines = FileLines(TestDir() + "/bench/" + name);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 20), "time,program,variant");
  EXPECT_NE(lines[1].find(",passed,0,"), std::string::npos) << lines[1];
  EXPECT_FALSE(std::filesystem::exists(TestDir() + "/data"));
}

class RecordsOffTest : public ShellTest {
 protected:
  void BeforeWindow() override { WriteFile(SettingsFile(), "[Records]\r\nFolder=off\r\n"); }
};

TEST_F(RecordsOffTest, NoFileAndTheCountsStill) {
  RunUnit();
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 1   Failed: 0   Total: 1");
  EXPECT_FALSE(std::filesystem::exists(TestDir() + "/data"));
  ASSERT_TRUE(Headless::ClickMenu(form().AboutEntry));
  EXPECT_NE(Headless::MessageBoxes().back().text.find("records: off"), std::string::npos);
}

// A folder that cannot be made (a file is in its way): one box at the first
// unit, none after it, and the units go on.
class RecordsBlockedTest : public ShellTest {
 protected:
  void BeforeWindow() override {
    WriteFile(TestDir() + "/blocked", "a file\n");
    WriteFile(SettingsFile(), "[Records]\r\nFolder=" + TestDir() + "/blocked/records\r\n");
  }
};

TEST_F(RecordsBlockedTest, SaidOnceNotAtEveryUnit) {
  RunUnit();
  ASSERT_EQ(Headless::MessageBoxes().size(), 1u);
  EXPECT_NE(Headless::MessageBoxes()[0].text.find("The record of unit 1 was not written"), std::string::npos)
      << Headless::MessageBoxes()[0].text;
  EXPECT_NE(Headless::MessageBoxes()[0].text.find("blocked is not a folder"), std::string::npos);
  RunUnit();
  EXPECT_EQ(Headless::MessageBoxes().size(), 1u);
  EXPECT_EQ(form().StatusLine->Caption(), "Passed: 2   Failed: 0   Total: 2");
}

}  // namespace
}  // namespace shelltest
