/*
 * Supports the window tests with helpers and fixtures. Each test gets its own temporary directory,
 * named from the variant, suite and test, that holds its settings, runtime data and report file.
 * ShellBase points the environment and module path into that directory and starts the headless
 * toolkit. ShellTest attaches the built-in text, chooses port kCom, builds the clock, scripted
 * serial and transceiver, then calls BeforeWindow and creates the main form. Tick drives exactly
 * one timer callback, pumps toolkit timers and advances the test clock by one.
 */
#include "tests/app/window/ShellTest.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/window/Globals.h"
#include "platform/hooks.h"
#include "settings/clsEnviron.h"
#include "text/clsGTex.h"
#include "toolkit/Forms.h"
#include "toolkit/Timer.h"

namespace shelltest {

namespace {

// A non-empty internal death-test flag means this process is a death-test child.
bool InChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

std::string ReportFile() { return TestDir() + "/report.txt"; }

}  // namespace

std::string TestDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterized names contain '/', for example suite "Codes/RunErrorTest" and name
  // "BoxThenStarBlockThenReady/0", and each '/' becomes '_' so the name stays one path component.
  std::string name = std::string("shell-") + Profile().variant + "-" + info->test_suite_name() + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return ::testing::TempDir() + name;
}

std::string SettingsFile() { return TestDir() + "/flash.INI"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives "<missing>" rather than "", so a comparison against empty content still
  // fails.
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Splits only at "\r\n", so a bare '\n' stays inside its line. A trailing "\r\n" adds no final
// empty line: "a\r\n\r\nb\r\n" gives "a", "", "b", and "" gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Every line gets its own "\n", so two vectors that differ only by a trailing empty line still
// join to different strings.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Copies the built-in lines and, for each edit, replaces the line edit.index places after the
// "#key" line. An index past the end makes .at throw, and a missing key only records a failure.
// The pointers are collected after all edits, and each holder is kept in a static vector that
// never shrinks, so the returned table stays valid after the call.
const TextLineTable& EditedText(const std::vector<TextEdit>& edits) {
  struct Holder {
    std::vector<std::string> lines;
    std::vector<const char*> pointers;
    TextLineTable table;
  };
  static std::vector<std::unique_ptr<Holder>> tables;
  std::unique_ptr<Holder> h(new Holder);
  const TextLineTable& builtin = ProfileTextLines();
  h->lines.assign(builtin.lines, builtin.lines + builtin.count);
  for (const TextEdit& edit : edits) {
    const std::string keyLine = std::string("#") + edit.key;
    bool found = false;
    for (size_t i = 0; i < h->lines.size(); ++i) {
      if (h->lines[i] == keyLine) {
        h->lines.at(i + 1 + edit.index) = edit.line;
        found = true;
        break;
      }
    }
    if (!found) ADD_FAILURE() << "no key " << edit.key;
  }
  for (const std::string& line : h->lines) h->pointers.push_back(line.c_str());
  h->table.lines = h->pointers.data();
  h->table.count = static_cast<int32_t>(h->pointers.size());
  tables.push_back(std::move(h));
  return tables.back()->table;
}

// Appends, so lines from several writers within one test accumulate in the order they were
// written.
void Report(const std::string& line) {
  std::ofstream out(ReportFile(), std::ios::binary | std::ios::app);
  out << line << "\n";
}

std::vector<std::string> ReadReport() {
  std::vector<std::string> lines;
  std::ifstream in(ReportFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void ReportMessageBoxes() {
  // Both "\r\n" and a lone '\n' become a literal "\n", so each box takes exactly one report line.
  // The owner is named app, dialog or other, and the box is always answered IDOK.
  Headless::SetMessageBoxAnswer([](const Headless::MessageBoxRecord& box) {
    std::string text;
    for (size_t i = 0; i < box.text.size(); ++i) {
      if (box.text.compare(i, 2, "\r\n") == 0) {
        text += "\\n";
        ++i;
      } else if (box.text[i] == '\n') {
        text += "\\n";
      } else {
        text += box.text[i];
      }
    }
    const char* owner = "other";
    if (box.owner == Application->Handle()) {
      owner = "app";
    } else if (Form1 != nullptr && Form1->PortDialog() != nullptr && box.owner == Form1->PortDialog()->Handle()) {
      owner = "dialog";
    }
    Report("box|" + text + "|" + box.caption + "|" + std::to_string(box.flags) + "|" + owner);
    return IDOK;
  });
}

// ---------------------------------------------------------------------------

void ShellBase::SetUp() {
  // Children are started afresh (not forked), so that each has static
  // objects and threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = TestDir();
  // Only the parent clears the directory, so a child keeps the files the parent already wrote
  // there.
  if (!InChild()) std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/run");
  setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);  // the window's unit records
  // Puts the module path inside the test directory, next to SettingsFile().
  platform::SetModuleFileName(dir + "/flash");
  Headless::Start();
}

void ShellBase::TearDown() { Headless::Stop(); }

void ShellTest::SetUp() {
  ShellBase::SetUp();
  AppText().AttachLines(ProfileTextLines());
  // The port is chosen before the serial device, which is built with the same kCom.
  AppEnviron().ChoosePort(kCom);
  clock_.reset(new seqtest::TestClock());
  dev_.reset(new testsupport::ScriptedSerial(kCom));
  radio_.reset(new seqtest::Transceiver(*dev_, Profile().variant));
  // Runs before the form exists, so settings written here are the ones the form starts with.
  BeforeWindow();
  Application->CreateForm(&Form1);
  ASSERT_NE(Form1, nullptr);
  Form1->Show();
}

void ShellTest::TearDown() {
  ShellBase::TearDown();  // destroys the window first: no tick after it
  // The transceiver holds a reference to *dev_, so it is released before the device.
  radio_.reset();
  dev_.reset();
  clock_.reset();
}

void ShellTest::Tick() {
  Form1->Timer1Timer();
  toolkit::PumpTimers();
  clock_->Advance(1);
}

// Tests pred before every tick and once more after the last one. A predicate that is already true
// costs no tick, and at most maxTicks ticks are run.
bool ShellTest::TickUntil(const std::function<bool()>& pred, long maxTicks) {
  for (long i = 0; i < maxTicks; ++i) {
    if (pred()) return true;
    Tick();
  }
  return pred();
}

void ShellTest::ToReady() {
  ASSERT_TRUE(TickUntil([&] { return seq().State() == table().ready; }, 100));
}

void ShellTest::RunUnit() {
  ToReady();
  ASSERT_TRUE(Headless::PressEnter(Form1));
  // Proves that Enter actually left Ready; otherwise the wait below would succeed at once.
  ASSERT_NE(seq().State(), table().ready);
  ASSERT_TRUE(TickUntil([&] { return seq().State() == table().ready; }));
}

}  // namespace shelltest
