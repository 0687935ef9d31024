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
#include "platform/winapi.h"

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
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(sys);
    ini = root + "/flash.INI";
    std::ofstream(ini) << "[Global]\nComPort=1\n";
    platform::SetSettingsFilePath(ini);
    platform::SetSerialLookupFolders(dev, sys);
  }
  void TearDown() override {
    platform::SetSerialLookupFolders("/nonexistent/flash-test-dev", "/nonexistent/flash-test-sys");
    platform::SetSettingsFilePath("");
    fs::remove_all(root);
  }

  void Node(const std::string& name) { std::ofstream(dev + "/" + name) << ""; }
  void ById(const std::string& name, const std::string& target) {
    fs::create_symlink(target, dev + "/serial/by-id/" + name);
  }
  void Uart(const std::string& name, int type) {
    fs::create_directories(sys + "/" + name);
    std::ofstream(sys + "/" + name + "/type") << type << "\n";
  }

  // "COMn=device" for every route, devices shown relative to the fake /dev.
  std::vector<std::string> Table() {
    std::vector<std::string> rows;
    for (const platform::ComPortRoute& r : platform::ComPortRoutes()) {
      std::string d = r.device;
      if (d.compare(0, dev.size(), dev) == 0) d = d.substr(dev.size() + 1);
      rows.push_back("COM" + std::to_string(r.port) + "=" + d + (r.fromSettings ? " (settings)" : ""));
    }
    return rows;
  }

  std::string root, dev, sys, ini;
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
  std::ofstream(ini) << "[Global]\nComPort=1\n[Ports]\ncom2 = /dev/pts/77\nCOM5=\"rfc2217://bench:7000\"\nCOM3=\n";
  EXPECT_EQ((std::vector<std::string>{"COM1=ttyUSB0", "COM2=/dev/pts/77 (settings)",
                                      "COM5=rfc2217://bench:7000 (settings)"}),
            Table());
  platform::MapComPort(1, "/dev/pts/78");
  EXPECT_EQ("COM1=/dev/pts/78 (settings)", Table().front());
  platform::MapComPort(1, "");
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
