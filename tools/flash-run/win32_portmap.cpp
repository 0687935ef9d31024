/*
 * On Windows, refuses any port mapping file, because the system maps COM ports itself.
 */
#include "tools/flash-run/PortMap.h"

bool UsePortMap(const std::string& /*ini*/) { return false; }
