// Which device each COM number reaches when the settings file does not say:
// the lookup over a fake device folder (by-id links, USB and built-in
// ports) and a fake /sys/class/tty, and one port opened through a by-id link
// to a real pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/porttable.h"
#include "platform/winapi.h"
#include "settings/clsEnviron.h"

namespace {

namespace fs = std::filesystem;

class PortMap : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/portmap_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    dev = root + "/dev";
    sys = root + "/sys";
    proc = root + "/proc";
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(sys);
    fs::create_directories(proc);
    ini = root + "/flash.INI";
    Settings("[Global]\nComPort=1\n");
    platform::SetSerialLookupFolders(dev, sys, proc);
  }
  void TearDown() override {
    platform::SetSerialLookupFolders("/nonexistent/flash-test-dev", "/nonexistent/flash-test-sys",
                                     "/nonexistent/flash-test-proc");
    platform::SetPortTable({});
    platform::AllowSystemTtys(false);
    fs::remove_all(root);
  }

  // Writes the settings file and reads its port table, as a program does at start.
  void Settings(const std::string& text) {
    std::ofstream(ini) << text;
    ASSERT_TRUE(clsEnviron::LoadPortTable(ini, nullptr));
  }

  void Node(const std::string& name) { std::ofstream(dev + "/" + name) << ""; }
  void ById(const std::string& name, const std::string& target) {
    fs::create_symlink(target, dev + "/serial/by-id/" + name);
  }
  void Uart(const std::string& name, int type) {
    fs::create_directories(sys + "/" + name);
    std::ofstream(sys + "/" + name + "/type") << type << "\n";
  }
  // The kernel's device number of a tty, as /sys lists it.
  void DevNumber(const std::string& name, unsigned major, unsigned minor) {
    fs::create_directories(sys + "/" + name);
    std::ofstream(sys + "/" + name + "/dev") << major << ":" << minor << "\n";
  }
  // A process whose controlling terminal is major:minor.
  void Process(int pid, const std::string& command, unsigned major, unsigned minor) {
    fs::create_directories(proc + "/" + std::to_string(pid));
    const unsigned long ttyNr = (minor & 0xffu) | (major << 8) | ((minor & ~0xffu) << 12);
    std::ofstream(proc + "/" + std::to_string(pid) + "/stat")
        << pid << " (" << command << ") S 1 " << pid << " " << pid << " " << ttyNr << " " << pid
        << " 4194560 97 0 0 0 0 0 0 0 20 0 1 0\n";
  }

  // "COMn=device" for every route, devices shown relative to the fake /dev.
  std::vector<std::string> Table() {
    std::vector<std::string> rows;
    for (const platform::ComPortRoute& r : platform::ComPortRoutes()) {
      std::string d = r.device;
      if (d.compare(0, dev.size(), dev) == 0) d = d.substr(dev.size() + 1);
      std::string row = (r.port > 0 ? "COM" + std::to_string(r.port) + "=" : "skipped ") + d;
      if (r.fromSettings) row += " (settings)";
      if (!r.refused.empty()) row += " refused: " + r.refused;
      rows.push_back(row);
    }
    return rows;
  }

  std::string root, dev, sys, proc, ini;
};

TEST_F(PortMap, FindsCablesByIdThenUsbThenBuiltInPortsWithAUart) {
  Node("ttyUSB0");
  Node("ttyUSB1");
  Node("ttyUSB2");
  Node("ttyACM0");
  Node("ttyS0");
  Node("ttyS1");
  Node("ttyS10");
  Node("ttyS2");
  ById("usb-Beta_Cable_B1-if00-port0", "../../ttyUSB0");
  ById("usb-Alpha_Cable_A7-if00-port0", "../../ttyUSB1");
  ById("usb-Gone_Cable-if00-port0", "../../ttyUSB9");  // unplugged: dangling link
  Uart("ttyS0", 4);
  Uart("ttyS1", 0);  // a node without a UART behind it
  Uart("ttyS10", 4);
  const std::vector<std::string> expected = {
      "COM1=serial/by-id/usb-Alpha_Cable_A7-if00-port0",
      "COM2=serial/by-id/usb-Beta_Cable_B1-if00-port0",
      "COM3=ttyUSB2",
      "COM4=ttyACM0",
      "COM5=ttyS0",
      "COM6=ttyS10",
  };
  EXPECT_EQ(expected, Table());

  // Devices of other kinds, and built-in nodes without a UART, move nothing.
  Node("sda");
  Node("ttyUSBx");
  Node("video0");
  Node("ttyS3");
  Uart("ttyS3", 0);
  EXPECT_EQ(expected, Table());
}

TEST_F(PortMap, SettingsEntriesWinForTheirNumbersOnly) {
  Node("ttyUSB0");
  Node("ttyUSB1");
  Settings("[Global]\nComPort=1\n[Ports]\ncom2 = /dev/pts/77\nCOM5=\"rfc2217://bench:7000\"\nCOM3=\nCOM07=/dev/x\nCOM257=/dev/y\n");
  EXPECT_EQ((std::vector<std::string>{"COM1=ttyUSB0", "COM2=/dev/pts/77 (settings)",
                                      "COM5=rfc2217://bench:7000 (settings)"}),
            Table());
  platform::MapComPort(1, "/dev/pts/78");
  EXPECT_EQ("COM1=/dev/pts/78 (settings)", Table().front());
  platform::MapComPort(1, "");
}

// The machine's own console and a line with a login on it are never given
// a COM number: COM1 would otherwise write frames into the console, and its
// close leave the console at speed 0.
TEST_F(PortMap, ConsoleAndLoginLinesAreSkippedWithTheReason) {
  Node("ttyUSB0");
  Node("ttyUSB1");
  Node("ttyS0");
  Node("ttyS1");
  Node("ttyS2");
  Uart("ttyS0", 4);
  Uart("ttyS1", 4);
  Uart("ttyS2", 4);
  fs::create_directories(sys + "/console");
  std::ofstream(sys + "/console/active") << "tty0 ttyS0\n";  // the kernel's console list
  fs::create_symlink(dev + "/ttyUSB1", dev + "/console");    // where /dev/console is a link
  DevNumber("ttyS1", 4, 65);
  DevNumber("ttyS2", 4, 66);
  Process(612, "agetty", 4, 65);  // a getty waits on ttyS1
  Process(700, "bash (login)", 136, 3);  // a shell on some other terminal
  EXPECT_EQ((std::vector<std::string>{
                "COM1=ttyUSB0",
                "COM2=ttyS2",
                "skipped ttyUSB1 refused: the system console",
                "skipped ttyS0 refused: the system console",
                "skipped ttyS1 refused: a login is on it (agetty, process 612)",
            }),
            Table());
}

// A settings entry or a mapped path that names the console is refused at
// open with its own error, unless the settings or the program allow it.
TEST_F(PortMap, ConsoleNamedInTheSettingsOpensOnlyWhenAllowed) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fs::create_symlink(name, dev + "/console");  // this pseudo-terminal plays the console
  Settings(std::string("[Ports]\nCOM4=") + name + "\n");
  EXPECT_EQ(std::vector<std::string>{std::string("COM4=") + name + " (settings) refused: the system console"},
            Table());
  SetLastError(0);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\COM4", 0, 0, nullptr, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

  platform::MapComPort(5, name);  // a --port path
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\COM5", 0, 0, nullptr, 0, 0, nullptr));
  platform::AllowSystemTtys(true);  // --allow-console
  HANDLE h = CreateFileA("\\\\.\\COM5", 0, 0, nullptr, 0, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  platform::AllowSystemTtys(false);
  platform::MapComPort(5, "");

  Settings(std::string("[Ports]\nCOM4=") + name + "\nAllowConsole=1\n");
  EXPECT_EQ(std::vector<std::string>{std::string("COM4=") + name + " (settings)"}, Table());
  h = CreateFileA("\\\\.\\COM4", 0, 0, nullptr, 0, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  close(slave);
  close(master);
}

TEST_F(PortMap, NumberBeyondTheFoundDevicesOpensNothing) {
  // No device at all, as in a container: COM1 fails to open, with the error
  // a missing Windows port gives, instead of reaching some fixed path.
  SetLastError(0);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\COM1", 0, 0, nullptr, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_TRUE(Table().empty());
}

TEST_F(PortMap, CableFoundByIdOpensAsComOne) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
  ById("usb-Test_Cable_0001-if00-port0", name);
  ASSERT_EQ(std::vector<std::string>{"COM1=serial/by-id/usb-Test_Cable_0001-if00-port0"}, Table());
  HANDLE h = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "\x55\xAA", 2, &written, nullptr));
  EXPECT_EQ(2u, written);
  char got[2] = {0, 0};
  ssize_t n = 0;
  for (int i = 0; i < 200 && n < 2; ++i) {
    ssize_t r = read(master, got + n, 2 - n);
    if (r > 0) n += r;
    else usleep(10000);
  }
  EXPECT_EQ(2, n);
  EXPECT_EQ('\x55', got[0]);
  EXPECT_EQ('\xAA', got[1]);
  EXPECT_TRUE(CloseHandle(h));
  close(slave);
  close(master);
}

// Every test binary starts with the lookup on an empty folder (the guard
// linked into it), whatever the order in which static objects are made: none
// of this machine's serial ports is ever found by a test.
TEST(LookupGuard, ATestFindsNoSerialPortOfThisMachine) {
  ASSERT_TRUE(platform::ComPortRoutes().empty()) << "the lookup reads this machine's /dev: nothing opened";
  SetLastError(0);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\COM1", 0, 0, nullptr, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

}  // namespace
