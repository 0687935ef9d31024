// The Windows port list: a port the system's device list names is shown by
// that name, every other port by the kernel device behind its DOS name.
#include <gtest/gtest.h>

#include "app/console/PortList.h"

namespace {

using Ports = std::map<int, std::string>;
using Lines = std::vector<std::string>;

TEST(PortList, FriendlyNamesWhereTheDeviceListHasThemElseTheKernelDevice) {
  const struct {
    const char* what;
    Ports dos;
    Ports names;
    Lines expected;
  } cases[] = {
      {"no names (Wine): today's list", {{1, "\\Device\\Serial0"}, {12, "/tmp/radio0"}}, {},
       {"COM1   \\Device\\Serial0", "COM12  /tmp/radio0"}},
      {"named ports by name, in number order",
       {{3, "\\Device\\Serial1"}, {7, "\\Device\\VCP0"}, {256, "\\Device\\VCP9"}},
       {{7, "USB Serial Port (COM7)"}, {256, "Bench adapter (COM256)"}},
       {"COM3   \\Device\\Serial1", "COM7   USB Serial Port (COM7)", "COM256 Bench adapter (COM256)"}},
      {"a port only the device list knows", {{1, "\\Device\\Serial0"}}, {{10, "Bluetooth link (COM10)"}},
       {"COM1   \\Device\\Serial0", "COM10  Bluetooth link (COM10)"}},
      {"nothing at all", {}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, console::PortLines(c.dos, c.names)) << c.what;
}

}  // namespace
