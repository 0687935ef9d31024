/*
 * Checks the Win32 side of the settings and toolkit code against real files, environment
 * variables, the timer clock and fonts. The Settings fixture derives the INI path from the test
 * program's own path and deletes that file before and after each test, so every clsEnviron starts
 * from a known file, and it gives each test a fresh guard name. SettingsFolder builds a temporary
 * tree and points APPDATA into it to drive platform::SettingsFileFor through its folder choices,
 * restoring the variable afterwards. The last two tests pump TTimer on the real clock and measure
 * memo wrapping with the backend's real font.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/settingsfile.h"
#include "platform/winapi.h"
#include "settings/clsEnviron.h"
#include "toolkit/Forms.h"
#include "toolkit/IniFiles.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"
#include "toolkit/win32/Win32Backend.h"

namespace {

// Binary mode returns CR LF pairs unchanged, which the byte-exact comparisons of Windows-style
// files rely on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps "\n" from being widened to "\r\n" on Windows, so a file written with "\n"
// stays Unix-style.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// GetFileAttributesA answers for folders as well as files, so this also tests for a folder.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The settings file of this test program: its own path with ".INI".
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 4u);
    // Drops the last four characters of the module path, e.g. "C:\t\win32_test.exe" becomes
    // "C:\t\win32_test.INI"; the check above keeps the length from going below zero.
    ini = std::string(path, n - 4) + ".INI";
    Remove();
    // The counter outlives each test, so guards run "Test Guard 1234-0", "Test Guard 1234-1", and
    // so on, and no test meets an earlier test's guard.
    static int count = 0;
    guard = "Test Guard " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
  }
  void TearDown() override { Remove(); }
  void Remove() {
    // A read-only attribute left by a test would make DeleteFileA fail, so it is cleared first.
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(ini.c_str());
  }

  std::string ini;
  std::string guard;
};

// The file appears only when the clsEnviron is destroyed, not while it is alive.
TEST_F(Settings, NoFileGivesPortOneAndTheFileBesideTheExeIsWrittenAtExit) {
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(1, env.IsFirstInstance());
    EXPECT_EQ(1, env.CurrentPort());
    EXPECT_FALSE(Exists(ini));
  }
  EXPECT_EQ("[Global]\nComPort=1\n", ReadAll(ini));
}

TEST_F(Settings, ReadsThePortAndKeepsTheRestOfAWindowsFile) {
  WriteAll(ini, "; bench 3\r\n[Global]\r\nComPort=4\r\n\r\n[Other]\r\nKey=value\r\n");
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(4, env.CurrentPort());
    env.ChoosePort(12);
  }
  EXPECT_EQ("; bench 3\r\n[Global]\r\nComPort=12\r\n\r\n[Other]\r\nKey=value\r\n", ReadAll(ini));
}

// The second instance sees the default port 1, not the file's 5, and leaves the file untouched;
// only the first writes its 6 at exit.
TEST_F(Settings, TheNamedMutexMakesASecondInstanceThatReadsAndWritesNothing) {
  WriteAll(ini, "[Global]\nComPort=5\n");
  {
    clsEnviron first(guard.c_str());
    EXPECT_EQ(1, first.IsFirstInstance());
    first.ChoosePort(6);
    {
      clsEnviron second(guard.c_str());
      EXPECT_EQ(0, second.IsFirstInstance());
      EXPECT_EQ(1, second.CurrentPort());
    }
    EXPECT_EQ("[Global]\nComPort=5\n", ReadAll(ini));
  }
  EXPECT_EQ("[Global]\nComPort=6\n", ReadAll(ini));
}

TEST_F(Settings, AReadOnlyFileIsNeitherReplacedNorLeftHalfWritten) {
  WriteAll(ini, "[Global]\nComPort=3\n");
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  TIniFile file(ini);
  EXPECT_THROW(file.WriteInteger("Global", "ComPort", 9), EIniFileException);
  EXPECT_EQ("[Global]\nComPort=3\n", ReadAll(ini));
  { clsEnviron env(guard.c_str()); }  // saving at exit fails quietly
  EXPECT_EQ("[Global]\nComPort=3\n", ReadAll(ini));
}

// Where the settings file goes: beside the program while its folder can be
// written, else in %APPDATA%\flash under the same name (that folder made when
// missing), else beside the program, where the write at exit fails as before.
class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    root = std::string(temp) + "flash-folder-test-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\program").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\roaming").c_str(), nullptr));
    WriteAll(root + "\\afile", "a file, not a folder");
    char old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("APPDATA", old, MAX_PATH);
    // A result of MAX_PATH or more is the size a longer value would need; such a value is treated
    // as absent rather than cut.
    hadAppData = n > 0 && n < MAX_PATH;
    if (hadAppData) oldAppData.assign(old, n);
    SetEnvironmentVariableA("APPDATA", (root + "\\roaming").c_str());
  }
  void TearDown() override {
    // A null value deletes the variable, restoring a process that had no APPDATA.
    SetEnvironmentVariableA("APPDATA", hadAppData ? oldAppData.c_str() : nullptr);
    DeleteFileA((root + "\\afile").c_str());
    // RemoveDirectoryA fails on a folder that is not empty, so the innermost folder goes first.
    RemoveDirectoryA((root + "\\roaming\\flash").c_str());
    RemoveDirectoryA((root + "\\roaming").c_str());
    RemoveDirectoryA((root + "\\program").c_str());
    RemoveDirectoryA(root.c_str());
  }

  std::string root;
  std::string oldAppData;
  bool hadAppData = false;
};

TEST_F(SettingsFolder, BesideTheProgramWhileItsFolderCanBeWrittenElseInAppData) {
  const std::string roamingFile = root + "\\roaming\\flash\\flash-k.INI";
  const struct {
    const char* what;
    std::string beside;
    std::string expected;
  } cases[] = {
      {"a folder that can be written", root + "\\program\\flash-k.INI", root + "\\program\\flash-k.INI"},
      {"a 'folder' that is a file", root + "\\afile\\flash-k.INI", roamingFile},
      {"a folder that is not there", root + "\\missing\\flash-k.INI", roamingFile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, platform::SettingsFileFor(c.beside)) << c.what;
  }
  // The user's folder was made for the file, and no probe file was left behind.
  EXPECT_TRUE(Exists(root + "\\roaming\\flash"));
  WIN32_FIND_DATAA found;
  // A leftover .tmp file beside the program would show that a check of whether the folder can be
  // written left its file behind.
  HANDLE h = FindFirstFileA((root + "\\program\\*.tmp").c_str(), &found);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h) << found.cFileName;
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST_F(SettingsFolder, WithoutAnApplicationDataFolderTheFileStaysBesideTheProgram) {
  const std::string beside = root + "\\afile\\flash-k.INI";
  SetEnvironmentVariableA("APPDATA", nullptr);
  EXPECT_EQ(beside, platform::SettingsFileFor(beside));
  // An APPDATA that names a file cannot hold the flash folder, so the file stays beside the
  // program.
  SetEnvironmentVariableA("APPDATA", (root + "\\afile").c_str());  // names a file
  EXPECT_EQ(beside, platform::SettingsFileFor(beside));
}

TEST(WindowTimer, FiresOnTheRealClockAndNeverFasterThanItsInterval) {
  TTimer timer;
  int fired = 0;
  timer.OnTimer = [&](TTimer*) { ++fired; };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  const DWORD start = timeGetTime();
  // Unsigned DWORD subtraction stays correct even if timeGetTime wraps around during the loop.
  while (timeGetTime() - start < 300) {
    toolkit::PumpTimers();
    Sleep(1);
  }
  const DWORD elapsed = timeGetTime() - start;
  timer.SetEnabled(false);
  EXPECT_GE(fired, 1);
  // A 10 ms timer can fire at most once per whole interval, plus once for rounding: 300 ms allows
  // 31.
  EXPECT_LE(fired, static_cast<int>(elapsed / 10) + 1);
}

// The main window's memo font, measured by the Win32 backend: every line the
// model wraps fits the memo's inner width, so the lines the model counts are
// the lines drawn.
TEST(Win32Metrics, MemoLinesWrappedWithTheRealFontFitTheMemo) {
  toolkit::win32::Install();
  TForm form(nullptr);
  TMemo memo(&form);
  memo.SetParent(&form);
  memo.Font->SetName("Arial");
  memo.Font->SetSize(10);
  memo.SetScrollBars(ssVertical);
  memo.SetWordWrap(true);
  memo.SetBounds(0, 0, 300, 200);
  toolkit::Backend& backend = toolkit::CurrentBackend();
  EXPECT_GT(backend.TextWidth(*memo.Font, "WWWW"), backend.TextWidth(*memo.Font, "iiii"));  // a real font
  EXPECT_GE(backend.TextHeight(*memo.Font, "W"), 13);

  memo.Lines->Add("Writing ROM Data.....[OK]");
  memo.Lines->Add(std::string(120, 'x'));
  memo.Lines->Add("Connect Transceiver (No.1). Then Push [OK] to Start Writing, and wait for the end of the unit.");
  const std::string& text = memo.Text();
  const std::vector<TMemo::Segment>& segments = memo.Segments();
  EXPECT_GT(segments.size(), 5u);  // the long lines wrap
  for (const TMemo::Segment& s : segments) {
    // Trailing newlines, returns and spaces are trimmed because a wrap breaks at them and they are
    // not drawn.
    std::string line = text.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    EXPECT_LE(backend.TextWidth(*memo.Font, line), memo.InnerWidth()) << line;
  }
  // The inner height divided by the line height, rounded down: with a 2-pixel border and a
  // 16-pixel line, (200 - 4) / 16 gives 12 lines.
  EXPECT_EQ((200 - 2 * backend.Frame().editBorder) / backend.TextHeight(*memo.Font, "W"), memo.VisibleLineCount());
}

}  // namespace
