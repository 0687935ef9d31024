// The port list's lines (see PortList.h).
#include "app/console/PortList.h"

namespace console {

std::vector<std::string> PortLines(const std::map<int, std::string>& dosDevices,
                                   const std::map<int, std::string>& friendlyNames) {
  std::map<int, std::string> shown = dosDevices;
  // Friendly names replace the kernel device for the same COM number, and numbers found only among
  // friendly names are added; the map keeps the lines in COM-number order.
  for (const auto& named : friendlyNames) shown[named.first] = named.second;
  std::vector<std::string> lines;
  for (const auto& port : shown) {
    std::string com = "COM" + std::to_string(port.first);
    // Pads the label to seven characters, so "COM7" gets three spaces and "COM12" two.
    com.resize(7, ' ');
    lines.push_back(com + port.second);
  }
  return lines;
}

}  // namespace console
