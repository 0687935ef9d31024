/*
 * On POSIX hosts, points the settings path at the given file, which holds the port mapping.
 */
#include "platform/hooks.h"
#include "tools/flash-run/PortMap.h"

bool UsePortMap(const std::string& ini) {
  platform::SetSettingsFilePath(ini);
  return true;
}
