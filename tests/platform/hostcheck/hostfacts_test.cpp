// What the host check reads on Linux, from fake trees: the device and the
// serial devices found, the device's group in the group database, who holds
// it, the system console, the programs that take serial adapters, a USB
// adapter's identity and latency timer, and whether the project's udev rule
// keeps ModemManager off it. The facts only: the sentences are tested with
// the report.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hooks.h"
#include "platform/hostcheck.h"
#include "platform/porttable.h"

namespace {

namespace fs = std::filesystem;

class HostFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hostfacts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    dev = root + "/dev";
    sys = root + "/sys/class/tty";
    proc = root + "/proc";
    for (const std::string& d : {dev + "/serial/by-id", sys, proc, root + "/etc"}) fs::create_directories(d);
    platform::SetSerialLookupFolders(dev, sys, proc);
    platform::SetHostFilesRoot(root);
  }
  void TearDown() override {
    platform::SetSerialLookupFolders("/nonexistent/flash-test-dev", "/nonexistent/flash-test-sys",
                                     "/nonexistent/flash-test-proc");
    platform::SetHostFilesRoot("");
    platform::SetPortTable({});
    fs::remove_all(root);
  }

  void Map(int com, const std::string& device) {
    platform::PortTable t;
    t.ports[com] = device;
    platform::SetPortTable(t);
  }
  void Node(const std::string& name) { std::ofstream(dev + "/" + name) << ""; }
  // A USB adapter ttyUSB<n> with its /sys entry below a USB device.
  void UsbAdapter(const std::string& name, const std::string& vendor, const std::string& product, int latency) {
    Node(name);
    const std::string usb = root + "/sys/devices/usb1/1-1";
    const std::string port = usb + "/1-1:1.0/" + name;
    fs::create_directories(port);
    std::ofstream(usb + "/idVendor") << vendor << "\n";
    std::ofstream(usb + "/idProduct") << product << "\n";
    if (latency >= 0) std::ofstream(port + "/latency_timer") << latency << "\n";
    fs::create_directories(sys + "/" + name);
    fs::create_symlink(port, sys + "/" + name + "/device");
  }
  void Process(int pid, const std::string& command) {
    fs::create_directories(proc + "/" + std::to_string(pid) + "/fd");
    std::ofstream(proc + "/" + std::to_string(pid) + "/stat") << pid << " (" << command << ") S 1 1 1 0 -1\n";
  }
  void Holds(int pid, const std::string& path) {
    fs::create_symlink(path, proc + "/" + std::to_string(pid) + "/fd/3");
  }
  void File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  }

  std::string root, dev, sys, proc;
};

// A missing device: the serial devices found are listed, and nothing of a
// device that is not there is looked at.
TEST_F(HostFacts, AMissingDeviceAndTheDevicesFound) {
  Node("ttyUSB0");
  Node("ttyACM1");
  Map(3, dev + "/ttyUSB7");
  const platform::PortFacts f = platform::GatherPortFacts(3);
  EXPECT_EQ(f.label, "COM3");
  EXPECT_EQ(f.device, dev + "/ttyUSB7");
  EXPECT_TRUE(f.fromSettings);
  EXPECT_FALSE(f.exists);
  EXPECT_EQ(f.serialDevices, (std::vector<std::string>{dev + "/ttyUSB0", dev + "/ttyACM1"}));
  EXPECT_TRUE(f.holders.empty());

  const platform::PortFacts none = platform::GatherPortFacts(9);
  EXPECT_EQ(none.device, "");
  EXPECT_FALSE(none.exists);
}

// The device's group is named by the group database of the fake tree (not
// the machine's), with the user's membership as it lists it; the process
// that has the device open is named; the adapter's identity and latency
// timer come from its /sys entry.
TEST_F(HostFacts, AUsbAdapterHeldByAnotherProcess) {
  UsbAdapter("ttyUSB0", "1a86", "7523", 16);
  fs::create_symlink(dev + "/ttyUSB0", dev + "/serial/by-id/usb-1a86_USB_Serial-if00-port0");
  struct stat st;
  ASSERT_EQ(stat((dev + "/ttyUSB0").c_str(), &st), 0);
  File("/etc/group", "root:x:99999:\nbench-serial:x:" + std::to_string(st.st_gid) + ":alice,nobody-here\n");
  Process(812, "minicom");
  Holds(812, dev + "/ttyUSB0");
  Process(813, "bash");
  Holds(813, "/dev/null");

  const platform::PortFacts f = platform::GatherPortFacts(1);  // found: the by-id name
  EXPECT_EQ(f.device, dev + "/serial/by-id/usb-1a86_USB_Serial-if00-port0");
  EXPECT_FALSE(f.fromSettings);
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.group, "bench-serial");
  EXPECT_EQ(f.holders, (std::vector<std::string>{"minicom, process 812"}));
  EXPECT_TRUE(f.usb);
  EXPECT_EQ(f.usbId, "1a86:7523");
  EXPECT_EQ(f.latencyMs, 16);
  EXPECT_EQ(f.latencyFile, sys + "/ttyUSB0/device/latency_timer");
  EXPECT_EQ(f.systemUse, "");
}

// ModemManager and brltty, installed or running; the project's own udev
// rule, installed, keeps ModemManager off the adapters it names and no
// other.
TEST_F(HostFacts, ProgramsThatTakeSerialAdaptersAndTheRuleThatKeepsThemOff) {
  UsbAdapter("ttyUSB0", "0403", "6001", -1);
  Map(1, dev + "/ttyUSB0");
  File("/usr/sbin/ModemManager", "");
  File("/usr/bin/brltty", "");
  Process(500, "ModemManager");
  {
    const platform::PortFacts f = platform::GatherPortFacts(1);
    EXPECT_EQ(f.probers, (std::vector<std::pair<std::string, bool>>{{"ModemManager", true}, {"brltty", false}}));
    EXPECT_FALSE(f.ignoreRuleCovers);
    EXPECT_EQ(f.latencyMs, -1);
  }
  std::ifstream rule(FLASH_UDEV_RULE);
  ASSERT_TRUE(rule) << FLASH_UDEV_RULE;
  std::string text((std::istreambuf_iterator<char>(rule)), std::istreambuf_iterator<char>());
  File("/usr/lib/udev/rules.d/70-flash-serial.rules", text);
  EXPECT_TRUE(platform::GatherPortFacts(1).ignoreRuleCovers) << "the rule does not name 0403:6001";
  // An adapter the rule does not name.
  std::ofstream(root + "/sys/devices/usb1/1-1/idProduct") << "dead\n";
  EXPECT_FALSE(platform::GatherPortFacts(1).ignoreRuleCovers);
}

// A built-in port that is the system console is said to be so, even where
// the settings allow it.
TEST_F(HostFacts, TheSystemConsole) {
  Node("ttyS0");
  fs::create_directories(sys + "/console");
  std::ofstream(sys + "/console/active") << "tty0 ttyS0\n";
  platform::PortTable t;
  t.ports[1] = dev + "/ttyS0";
  t.allowConsole = true;
  platform::SetPortTable(t);
  const platform::PortFacts f = platform::GatherPortFacts(1);
  EXPECT_EQ(f.systemUse, "the system console");
  EXPECT_FALSE(f.usb);
}

}  // namespace
