// Where flash-run's COM ports lead: one implementation per host system.
#pragma once

#include <string>

// Reads the COM port mapping from the settings file `ini` ([Ports] COMn=...).
// Gives false where the host system maps COM ports itself (Windows).
bool UsePortMap(const std::string& ini);
