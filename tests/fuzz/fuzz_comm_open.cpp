// The serial settings text of Open ("rate,parity,databits,stopbits") with
// arbitrary text, against the scripted device behind a COM number. An Open
// that succeeds has a rate above 0 and the line got it; one that fails leaves
// the port closed. The port is closed again after each try.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/cmcComm.h"
#include "tests/support/ScriptedSerial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::ScriptedSerial* device = new testsupport::ScriptedSerial(5);
  const std::string settings(reinterpret_cast<const char*>(data), size);
  cmcComm comm;
  const bool open = comm.Open(5, settings.c_str());
  if (open != comm.IsOpen()) std::abort();
  if (open) {
    if (device->States().empty() || device->States().back().BaudRate == 0) std::abort();
    comm.SetBaudRate(0);  // refused
    comm.Close();
  }
  if (device->IsOpen()) std::abort();
  device->ClearRecords();
  return 0;
}
