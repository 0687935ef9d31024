// The host check's report, from facts written here: each problem is named in
// its own sentence with the command that mends it, notes do not count as
// problems, and the one-line cause is the first problem.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/HostCheck.h"

namespace {

using platform::PortFacts;

// A USB adapter on COM3 that works: the facts every case starts from.
PortFacts Working() {
  // Every field is set so that no check finds a problem, and each case changes only what it tests.
  // Fields left unset keep PortFacts' defaults. Cases about access set accessible to false
  // themselves.
  PortFacts f;
  f.com = 3;
  f.label = "COM3";
  f.device = "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0";
  f.fromSettings = true;
  f.exists = true;
  f.serialDevices = {"/dev/ttyUSB0"};
  f.group = "dialout";
  f.groupMayUse = true;
  f.user = "bob";
  f.userInGroup = true;
  f.sessionHasGroup = true;
  f.usb = true;
  f.usbId = "0403:6001";
  return f;
}

// change edits the working facts. Each string in said is searched for after the end of the
// previous match, so all must appear in order without overlapping. cause is compared exactly.
struct Case {
  const char* name;
  std::function<void(PortFacts&)> change;
  bool problem;
  std::vector<std::string> said;  // in the report, in this order
  std::string cause;              // the one-line cause, "" for none
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostCheckReport : public ::testing::TestWithParam<Case> {};

TEST_P(HostCheckReport, NamesEachProblemWithItsMend) {
  const Case& c = GetParam();
  PortFacts f = Working();
  c.change(f);
  const HostCheck check(f);
  const std::string report = check.Report();
  EXPECT_EQ(check.HasProblem(), c.problem) << report;
  // at moves past each match, so a string found only earlier in the report fails the case.
  size_t at = 0;
  for (const std::string& s : c.said) {
    const size_t found = report.find(s, at);
    ASSERT_NE(found, std::string::npos) << "'" << s << "' missing (in order) from:\n" << report;
    at = found + s.size();
  }
  EXPECT_EQ(check.Cause(), c.cause);
  // The report says "No problem found." exactly when no problem was found, so notes alone (the
  // latency timer, an idle ModemManager) still end in it.
  EXPECT_EQ(report.find("No problem found.") != std::string::npos, !c.problem) << report;
}

// The same device path as Working's, used to build the expected sentences.
const std::string kDev = "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0";

const Case kCases[] = {
    {"works", [](PortFacts&) {}, false, {"COM3 leads to " + kDev + " ([Ports] or --port), a USB adapter 0403:6001.\n"}, ""},
    {"no device and none found",
     [](PortFacts& f) {
       // With no device mapped and none on the computer, the mend is to plug the cable in and read
       // the kernel log.
       f.device.clear();
       f.exists = false;
       f.serialDevices.clear();
     },
     true,
     {"COM3 reaches no device", "No serial device was found on this computer.",
      "To mend: plug the cable in; 'sudo dmesg | tail'"},
     "Cause: COM3 reaches no device (no serial device found here)."},
    {"mapped device missing",
     [](PortFacts& f) { f.exists = false; },
     true,
     {"COM3 leads to " + kDev + ", which does not exist. Serial devices found: /dev/ttyUSB0.",
      "To mend: change [Ports] COM3 in the settings file, e.g. COM3=/dev/ttyUSB0"},
     "Cause: " + kDev + " does not exist (serial devices here: /dev/ttyUSB0)."},
    {"user not in the group",
     [](PortFacts& f) {
       // The user is outside the group, so the mend is usermod, followed by a new login.
       f.accessible = false;
       f.userInGroup = false;
       f.sessionHasGroup = false;
     },
     true,
     {"Permission denied: " + kDev + " belongs to group dialout, and user bob is not in it.",
      "log out and in again", "To mend: sudo usermod -aG dialout bob\n"},
     "Cause: permission denied on " + kDev + " (group dialout; bob is not in it)."},
    {"group joined after the login",
     [](PortFacts& f) {
       // userInGroup stays true from Working and only this login lacks the group, so the mend is a
       // new login or newgrp, not usermod.
       f.accessible = false;
       f.sessionHasGroup = false;
     },
     true,
     {"user bob is in group dialout", "this login began before", "To mend: log out and in again", "newgrp dialout"},
     "Cause: permission denied on " + kDev + " (bob joined group dialout after logging in)."},
    {"only the owner may use it",
     [](PortFacts& f) {
       // Group members may not use the device, so the mend changes its mode to 660 rather than the
       // user's groups.
       f.accessible = false;
       f.groupMayUse = false;
     },
     true,
     {"may be read and written by its owner only", "To mend: sudo chmod 660 " + kDev},
     "Cause: permission denied on " + kDev + " (only its owner may use it)."},
    {"held by another process",
     [](PortFacts& f) { f.holders = {"minicom, process 812"}; },
     true,
     {"is held by another process: minicom, process 812.", "To mend: end it, e.g. kill 812"},
     "Cause: " + kDev + " is held by minicom, process 812."},
    {"the system console",
     [](PortFacts& f) {
       // A non-USB device that the system uses: the report names that use and the setting that
       // allows it anyway.
       f.device = "/dev/ttyS0";
       f.usb = false;
       f.systemUse = "the system console";
     },
     true,
     {"/dev/ttyS0 is the system console: frames written there reach the people who log in on it",
      "AllowConsole=1 in [Ports] or --allow-console"},
     "Cause: /dev/ttyS0 is the system console."},
    {"ModemManager running beside a USB adapter",
     [](PortFacts& f) { f.probers = {{"ModemManager", true}}; },
     true,
     {"ModemManager is installed and running: it may probe a USB serial adapter",
      "To mend: echo 'ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | "
      "sudo tee /etc/udev/rules.d/70-flash-serial-local.rules && sudo udevadm control --reload"},
     "Cause: ModemManager is installed and running and may probe the port."},
    {"ModemManager only installed",
     [](PortFacts& f) { f.probers = {{"ModemManager", false}}; },
     false,
     {"Note: ModemManager is installed: it may probe", "70-flash-serial-local.rules"},
     ""},
    {"ModemManager kept off the adapter by a udev rule",
     [](PortFacts& f) {
       // With a udev rule covering the adapter, a running ModemManager is neither a problem nor a
       // note.
       f.probers = {{"ModemManager", true}};
       f.ignoreRuleCovers = true;
     },
     false,
     {"No problem found."},
     ""},
    {"brltty running",
     [](PortFacts& f) { f.probers = {{"brltty", true}}; },
     true,
     {"brltty is installed and running: it may take a USB serial adapter as a braille display",
      "To mend: sudo systemctl mask brltty-udev.service brltty.service"},
     "Cause: brltty is installed and running and may take USB serial adapters."},
    {"slow latency timer the user may set",
     [](PortFacts& f) {
       // A 16 ms timer is only a note, never a problem. Because the file is writable by this user,
       // the mend writes 1 to it directly.
       f.latencyMs = 16;
       f.latencyFile = "/sys/class/tty/ttyUSB0/device/latency_timer";
       f.latencyWritable = true;
     },
     false,
     {"Note: The adapter's latency timer is 16 ms", "This user may set low latency (1 ms).",
      "To mend: echo 1 > /sys/class/tty/ttyUSB0/device/latency_timer"},
     ""},
    {"slow latency timer for the administrator",
     [](PortFacts& f) {
       // latencyWritable keeps its default here, so the mend goes through sudo tee.
       f.latencyMs = 16;
       f.latencyFile = "/sys/class/tty/ttyUSB0/device/latency_timer";
     },
     false,
     {"Low latency (1 ms) needs the administrator.", "To mend: echo 1 | sudo tee /sys/class/tty/ttyUSB0/"},
     ""},
    {"a network port",
     [](PortFacts& f) {
       // Resetting to PortFacts() drops everything Working set. A network port is reported as
       // having nothing local to check, even with ModemManager running.
       f = PortFacts();
       f.label = "COM200";
       f.device = "rfc2217://bench:7000";
       f.network = true;
       f.probers = {{"ModemManager", true}};
     },
     false,
     {"A network serial port: nothing of this computer to check."},
     ""},
    {"Windows: no such port",
     [](PortFacts& f) {
       // exists keeps its default after the reset, and the report lists every COM port in comPorts
       // with its name.
       f = PortFacts();
       f.system = PortFacts::kWindows;
       f.label = "COM3";
       f.comPorts = {{"COM1", "Communications Port"}, {"COM4", "USB Serial Port"}};
     },
     true,
     {"COM3 does not exist. COM ports here: COM1 (Communications Port), COM4 (USB Serial Port)."},
     "Cause: COM3 does not exist."},
    {"Windows: in use",
     [](PortFacts& f) {
       f = PortFacts();
       f.system = PortFacts::kWindows;
       f.label = "COM4";
       f.exists = true;
       // inUse makes the port a problem although it exists, and the mend names the port to free.
       f.inUse = true;
       f.comPorts = {{"COM4", "USB Serial Port"}};
     },
     true,
     {"COM4 is in use by another program", "To mend: close the program that holds COM4"},
     "Cause: COM4 is in use by another program."},
    {"Windows: free",
     [](PortFacts& f) {
       f = PortFacts();
       f.system = PortFacts::kWindows;
       f.label = "COM4";
       f.exists = true;
       // A free port gives no problem, yet the report still lists the COM ports found.
       f.comPorts = {{"COM4", "USB Serial Port"}};
     },
     false,
     {"COM4 exists.", "No problem found.", "COM ports here: COM4 (USB Serial Port)."},
     ""},
};

INSTANTIATE_TEST_SUITE_P(HostCheck, HostCheckReport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_': "Windows: in use" gives
                           // "Windows__in_use". The cast to unsigned char keeps isalnum defined
                           // for bytes above 127.
                           std::string n;
                           for (const char* c = i.param.name; *c; ++c)
                             n += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                           return n;
                         });

// Several problems: all are told, the cause is the first.
TEST(HostCheck, TellsEveryProblemAndTheFirstAsCause) {
  // Two problems at once: permission denied (user outside the group) and a holding process.
  PortFacts f = Working();
  f.accessible = false;
  f.userInGroup = false;
  f.sessionHasGroup = false;
  f.holders = {"minicom, process 812"};
  const HostCheck check(f);
  // Exactly two findings: the latency and prober checks, left at Working's values, add none.
  ASSERT_EQ(check.Findings().size(), 2u);
  EXPECT_NE(check.Report().find("usermod"), std::string::npos);
  EXPECT_NE(check.Report().find("kill 812"), std::string::npos);
  // A position of 0 means the cause begins with the permission problem, the first finding, and not
  // with the holder.
  EXPECT_EQ(check.Cause().find("Cause: permission denied"), 0u);
}

}  // namespace
