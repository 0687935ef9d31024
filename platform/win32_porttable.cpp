// Windows maps COM numbers to its ports itself: the settings file's port
// table has nothing to change here, and is taken only so that the settings
// object reads the same on both systems.
#include "platform/porttable.h"

namespace platform {

void SetPortTable(const PortTable&) {}

}  // namespace platform
