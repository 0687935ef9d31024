#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <atomic>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/portmap.h"
#include "platform/porttable.h"
#include "settings/clsEnviron.h"
#include "tests/settings/support.h"

namespace {

// Each test uses guard names of its own: a guard lasts as long as the process.
std::string UniqueGuard() {
  static std::atomic<int> n{0};
  return "Test Guard " + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class Environ : public ::testing::Test {
 protected:
  void SetUp() override {
    guard = UniqueGuard();
    platform::SetModuleFileName(dir.File("flash-k"));
  }
  void TearDown() override { platform::SetModuleFileName(""); }
  std::string Ini() const { return dir.File("flash-k.INI"); }

  TempDir dir;
  std::string guard;
  // A settings file that leaves the program's folder never reaches the
  // user's real configuration folder.
  TempDir config;
  ScopedEnv configVar{"XDG_CONFIG_HOME", config.Path().c_str()};
};

TEST_F(Environ, NoSettingsFileGivesPortOneAndIsCreatedAtExit) {
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(1, env.IsFirstInstance());
    EXPECT_EQ(1, env.CurrentPort());
    EXPECT_FALSE(Exists(Ini()));  // written only at the end
  }
  EXPECT_EQ("[Global]\nComPort=1\n", ReadAll(Ini()));
}

TEST_F(Environ, ReadsThePortAndKeepsOnlyValidOnes) {
  const struct {
    const char* stored;
    int32_t port;
  } cases[] = {
      {"0", 1},   {"257", 1}, {"abc", 1}, {"-3", 1},  {"", 1},       {"7x", 1}, {"256", 256},
      {"$10", 16}, {"0x10", 16}, {"0X1f", 31}, {" 42 ", 42}, {"\"9\"", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ComPort=") + c.stored);
    WriteAll(Ini(), std::string("[Global]\nComPort=") + c.stored + "\n");
    const std::string name = UniqueGuard();
    {
      clsEnviron env(name.c_str());
      ASSERT_EQ(1, env.IsFirstInstance());
      EXPECT_EQ(c.port, env.CurrentPort());
    }
    EXPECT_EQ("[Global]\nComPort=" + std::to_string(c.port) + "\n", ReadAll(Ini()));
  }
}

TEST_F(Environ, SectionAndKeyMatchInAnyLetterCase) {
  WriteAll(Ini(), "[GLOBAL]\ncomport=12\n");
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(12, env.CurrentPort());
    env.ChoosePort(13);
  }
  EXPECT_EQ("[GLOBAL]\ncomport=13\n", ReadAll(Ini()));
}

TEST_F(Environ, ChosenPortIsTheNextStartsPort) {
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(7, env.ChoosePort(7));
    EXPECT_EQ(7, env.ChoosePort(0));    // ignored
    EXPECT_EQ(7, env.ChoosePort(257));  // ignored
    EXPECT_EQ(7, env.ChoosePort(-1));
    EXPECT_EQ(1, env.LowestPort());
    EXPECT_EQ(256, env.HighestPort());
  }
  const std::string next = UniqueGuard();
  clsEnviron env(next.c_str());
  EXPECT_EQ(7, env.CurrentPort());
}

TEST_F(Environ, SavingKeepsOtherSectionsKeysAndLayout) {
  const std::string before =
      "; bench settings\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n\r\n[Global]\r\nOther = x\r\nComPort = 3\r\n"
      "Last=y\r\n\r\n[Z]\r\na=b\r\n";
  WriteAll(Ini(), before);
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(3, env.CurrentPort());
    env.ChoosePort(9);
  }
  std::string after = before;
  after.replace(after.find("ComPort = 3"), 11, "ComPort=9");
  EXPECT_EQ(after, ReadAll(Ini()));
}

TEST_F(Environ, AddsTheKeyToAnExistingSectionBeforeItsBlankSeparator) {
  WriteAll(Ini(), "[Global]\nName=a\n\n[Ports]\nCOM1=/tmp/radio0\n");
  { clsEnviron env(guard.c_str()); }
  EXPECT_EQ("[Global]\nName=a\nComPort=1\n\n[Ports]\nCOM1=/tmp/radio0\n", ReadAll(Ini()));
}

TEST_F(Environ, SecondInstanceInTheSameProcessReadsAndWritesNothing) {
  WriteAll(Ini(), "[Global]\nComPort=5\n");
  clsEnviron first(guard.c_str());
  ASSERT_EQ(1, first.IsFirstInstance());
  EXPECT_EQ(5, first.CurrentPort());
  WriteAll(Ini(), "[Global]\nComPort=6\n");
  {
    clsEnviron second(guard.c_str());
    EXPECT_EQ(0, second.IsFirstInstance());
    EXPECT_EQ(1, second.CurrentPort());  // did not read the file
    second.ChoosePort(99);
  }
  EXPECT_EQ("[Global]\nComPort=6\n", ReadAll(Ini()));  // did not write it
}

// Blocks until the other end writes a byte (or closes).
void AwaitByte(int fd) {
  char c;
  while (read(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

TEST_F(Environ, SecondInstanceInAnotherProcessReadsAndWritesNothing) {
  WriteAll(Ini(), "[Global]\nComPort=5\n");
  int toChild[2];
  ASSERT_EQ(0, pipe(toChild));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child knows nothing of the parent's guard but what the system says.
    close(toChild[1]);
    AwaitByte(toChild[0]);
    int code;
    {
      clsEnviron env(guard.c_str());
      code = env.IsFirstInstance() == 0 && env.CurrentPort() == 1 ? 0 : 1;
      env.ChoosePort(200);
    }
    _exit(code);
  }
  close(toChild[0]);
  {
    clsEnviron first(guard.c_str());
    ASSERT_EQ(1, first.IsFirstInstance());
    first.ChoosePort(8);
    ASSERT_EQ(1, write(toChild[1], "go", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the child counted itself as the first instance";
    EXPECT_EQ("[Global]\nComPort=5\n", ReadAll(Ini()));
  }
  close(toChild[1]);
  EXPECT_EQ("[Global]\nComPort=8\n", ReadAll(Ini()));
}

TEST_F(Environ, GuardIsReleasedWhenItsProcessIsKilled) {
  int fromChild[2];
  ASSERT_EQ(0, pipe(fromChild));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fromChild[0]);
    HANDLE h = CreateMutexA(nullptr, FALSE, guard.c_str());
    const char ok = h != nullptr && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
    if (write(fromChild[1], &ok, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  close(fromChild[1]);
  char ok = 0;
  ASSERT_EQ(1, read(fromChild[0], &ok, 1));
  EXPECT_EQ('y', ok);
  {
    const std::string probe = guard;  // same name while the child holds it
    HANDLE h = CreateMutexA(nullptr, FALSE, probe.c_str());
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_TRUE(CloseHandle(h));
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  close(fromChild[0]);
  clsEnviron env(guard.c_str());
  EXPECT_EQ(1, env.IsFirstInstance());
}

TEST_F(Environ, UnwritableSettingsFileIsIgnoredQuietly) {
  // A folder under a regular file cannot be created or written, even by
  // root: neither the program's folder nor the configuration folder.
  WriteAll(dir.File("plain"), "x");
  platform::SetModuleFileName(dir.File("plain/flash-k"));
  ScopedEnv noConfig("XDG_CONFIG_HOME", dir.File("plain/config").c_str());
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(1, env.IsFirstInstance());
    env.ChoosePort(4);
    EXPECT_FALSE(env.SaveSettings());
  }  // the save at exit fails without a throw or a crash
  EXPECT_EQ("x", ReadAll(dir.File("plain")));
}

// An installed program's folder cannot be written: the settings file lives
// in the user's configuration folder under the same name, is created there
// (with the folder) at exit and read from there at the next start, and the
// folder beside the executable is left alone.
TEST_F(Environ, UnwritableProgramFolderKeepsTheSettingsInTheConfigFolder) {
  TempDir home;
  const std::string xdg = home.File("xdg/nested");
  const struct {
    const char* name;
    const char* xdgConfigHome;  // null: unset
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME", xdg.c_str(), xdg + "/flash-k.INI"},
      {"no XDG_CONFIG_HOME", nullptr, home.File(".config/flash-k.INI")},
      {"relative XDG_CONFIG_HOME is ignored", "cfg", home.File(".config/flash-k.INI")},
  };
  // A "folder" that is a regular file cannot be written, even by root.
  WriteAll(dir.File("bin"), "");
  platform::SetModuleFileName(dir.File("bin/flash-k"));
  ScopedEnv homeVar("HOME", home.Path().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdgVar("XDG_CONFIG_HOME", c.xdgConfigHome);
    {
      const std::string name = UniqueGuard();
      clsEnviron env(name.c_str());
      EXPECT_EQ(1, env.CurrentPort());
      env.ChoosePort(7);
    }
    EXPECT_EQ("[Global]\nComPort=7\n", ReadAll(c.expected));
    {
      const std::string name = UniqueGuard();
      clsEnviron env(name.c_str());
      EXPECT_EQ(7, env.CurrentPort());
    }
    std::filesystem::remove(c.expected);
  }
  EXPECT_EQ("", ReadAll(dir.File("bin")));
}

TEST_F(Environ, ReadOnlyProgramFolderKeepsTheSettingsInTheConfigFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir config;
  ScopedEnv xdgVar("XDG_CONFIG_HOME", config.Path().c_str());
  WriteAll(Ini(), "[Global]\nComPort=5\n");
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0555));
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(1, env.CurrentPort());  // the file beside is not the one in use
    env.ChoosePort(6);
  }
  chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ("[Global]\nComPort=5\n", ReadAll(Ini()));
  EXPECT_EQ("[Global]\nComPort=6\n", ReadAll(config.File("flash-k.INI")));
}

// A guard that cannot be made is no second copy: the settings object says
// why, reads nothing and writes nothing.
TEST_F(Environ, GuardThatCannotBeCreatedIsAnErrorNotASecondInstance) {
  // The runtime folder is taken by a regular file: the guard cannot be made.
  TempDir runtime;
  WriteAll(runtime.File("flash"), "");
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime.Path().c_str());
  WriteAll(Ini(), "[Global]\nComPort=5\n");
  {
    clsEnviron env(guard.c_str());
    EXPECT_EQ(0, env.IsFirstInstance());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), env.GuardError());
    EXPECT_EQ(1, env.CurrentPort());
    EXPECT_NE(std::string::npos, clsEnviron::GuardFailureText(env.GuardError()).find("another running copy"));
  }
  EXPECT_EQ("[Global]\nComPort=5\n", ReadAll(Ini()));

  // A real second copy has no error.
  TempDir free;
  ScopedEnv freeVar("XDG_RUNTIME_DIR", free.Path().c_str());
  const std::string name = UniqueGuard();
  clsEnviron first(name.c_str());
  clsEnviron second(name.c_str());
  EXPECT_EQ(1, first.IsFirstInstance());
  EXPECT_EQ(0u, first.GuardError());
  EXPECT_EQ(0, second.IsFirstInstance());
  EXPECT_EQ(0u, second.GuardError());
}

// Without a runtime folder the guard lives in the user's own cache folder,
// never in a shared folder where another user could make its name first.
TEST_F(Environ, GuardWithoutARuntimeFolderLivesInTheUsersCacheFolder) {
  TempDir cache;
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv cacheVar("XDG_CACHE_HOME", cache.Path().c_str());
  EXPECT_EQ(cache.Path() + "/flash", platform::RuntimeDirectory());
  clsEnviron env(guard.c_str());
  EXPECT_EQ(1, env.IsFirstInstance());
  EXPECT_EQ(0u, env.GuardError());
  struct stat st;
  ASSERT_EQ(0, stat((cache.Path() + "/flash").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777u);

  ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", cache.Path().c_str());
  EXPECT_EQ(cache.Path() + "/.cache/flash", platform::RuntimeDirectory());
}

// The settings file's port table is read once, at start, by the same reader
// as the port: a file changed or gone afterwards changes no COM number, and
// a file that is no settings file (a FIFO that would block) is refused.
TEST_F(Environ, PortTableIsReadOnceAtStartThroughTheSettingsReader) {
  WriteAll(Ini(), "[Global]\nComPort=3\n[Ports]\nCOM3=/dev/pts/41\ncom250 = \"rfc2217://bench:7000\"\n");
  {
    clsEnviron env(guard.c_str());
    ASSERT_EQ(1, env.IsFirstInstance());
    WriteAll(Ini(), "[Global]\nComPort=3\n");  // edited while the program runs
    EXPECT_EQ("/dev/pts/41", platform::ComPortDevice(3));
    EXPECT_EQ("rfc2217://bench:7000", platform::ComPortDevice(250));
  }

  const std::string fifo = dir.File("ports.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::string why;
  EXPECT_FALSE(clsEnviron::LoadPortTable(fifo, &why));  // returns: nothing blocks on the FIFO
  EXPECT_NE(std::string::npos, why.find("no settings file"));
  EXPECT_EQ("", platform::ComPortDevice(3));  // the old table is gone with it
  EXPECT_TRUE(clsEnviron::LoadPortTable(dir.File("missing.INI"), &why));
  platform::SetPortTable({});
}

// Settings files a bench may meet: the program starts with port 1 and no
// complaint, and a file it could not read (or that is no settings file: a
// folder, a FIFO, anything above 1 MiB) is left exactly as it was at exit:
// same content, same inode (a rewrite replaces the inode).
TEST_F(Environ, DamagedSettingsFilesGivePortOneAndAreNeverOverwritten) {
  enum class Kind { Garbage, Empty, Huge, Folder, Fifo, Unreadable };
  const struct {
    const char* name;
    Kind kind;
    bool rewritten;  // read as a settings file, so saved at exit
  } cases[] = {
      {"garbage", Kind::Garbage, true},   {"empty", Kind::Empty, true},   {"100 MB", Kind::Huge, false},
      {"a folder", Kind::Folder, false},  {"a FIFO", Kind::Fifo, false},  {"unreadable", Kind::Unreadable, false},
  };
  const std::string garbage("\x01\xff[Glo\nComPort\n=\n\0\0zz]]\r\n;", 25);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Kind::Unreadable && geteuid() == 0) {
      std::printf("(unreadable file not tried: root reads every file)\n");
      continue;
    }
    std::error_code ec;
    std::filesystem::remove_all(Ini(), ec);
    switch (c.kind) {
      case Kind::Garbage: WriteAll(Ini(), garbage); break;
      case Kind::Empty: WriteAll(Ini(), ""); break;
      case Kind::Huge:
        WriteAll(Ini(), "[Global]\nComPort=9\n");
        ASSERT_EQ(0, truncate(Ini().c_str(), 100l * 1024 * 1024));
        break;
      case Kind::Folder: ASSERT_EQ(0, mkdir(Ini().c_str(), 0755)); break;
      case Kind::Fifo: ASSERT_EQ(0, mkfifo(Ini().c_str(), 0644)); break;
      case Kind::Unreadable:
        WriteAll(Ini(), "[Global]\nComPort=9\n");
        ASSERT_EQ(0, chmod(Ini().c_str(), 0200));
        break;
    }
    struct stat before;
    ASSERT_EQ(0, lstat(Ini().c_str(), &before));
    const std::string name = UniqueGuard();
    {
      clsEnviron env(name.c_str());
      ASSERT_EQ(1, env.IsFirstInstance());
      EXPECT_EQ(1, env.CurrentPort());
    }
    struct stat after;
    ASSERT_EQ(0, lstat(Ini().c_str(), &after));
    EXPECT_EQ((before.st_mode & S_IFMT), (after.st_mode & S_IFMT));
    if (c.rewritten) {
      const std::string text = ReadAll(Ini());
      EXPECT_NE(text.find("ComPort=1"), std::string::npos);
      if (c.kind == Kind::Garbage) {
        EXPECT_EQ(text.substr(0, 6), garbage.substr(0, 6));  // the old lines are kept
      }
    } else {
      EXPECT_EQ(before.st_ino, after.st_ino);
      EXPECT_EQ(before.st_size, after.st_size);
      EXPECT_EQ(before.st_mtime, after.st_mtime);
    }
  }
}

// [Station]: whether the port choice is locked, and the console program's
// ports on a locked station, as the person setting the bench up writes them.
TEST_F(Environ, StationSectionLocksThePortsItNames) {
  const struct {
    const char* text;
    bool locked;
    std::vector<int32_t> ports;
  } cases[] = {
      {"", false, {}},
      {"[Global]\nComPort=5\n", false, {5}},
      {"[Station]\nLockPort=1\n", true, {}},
      {"[Global]\nComPort=5\n[Station]\nLockPort=1\n", true, {5}},
      {"[Station]\nLockPort=1\nPorts=3,4\n", true, {3, 4}},
      {"[station]\nlockport=1\nports=COM7; com8  9\n", true, {7, 8, 9}},
      {"[Station]\nLockPort=0\nPorts=0,257,x,2\n", false, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(Ini(), c.text);
    const clsEnviron::Station s = clsEnviron::ReadStation(Ini());
    EXPECT_EQ(s.locked, c.locked);
    EXPECT_EQ(s.ports, c.ports);
    clsEnviron env(UniqueGuard().c_str());
    EXPECT_EQ(env.PortLocked(), c.locked);  // the window's reading
  }
  EXPECT_FALSE(clsEnviron::ReadStation(dir.File("missing.INI")).locked);
}

}  // namespace
