// Windows programs of this kind are unpacked into a folder of their own and
// keep their settings file beside the executable, where it always was.
#include "platform/settingsfile.h"

namespace platform {

std::string SettingsFileFor(const std::string& beside) { return beside; }

}  // namespace platform
