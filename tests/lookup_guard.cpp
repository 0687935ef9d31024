// Linked into every Linux test binary: the serial-device lookup reads an
// empty folder, so that a COM number a test forgot to map finds no device,
// never one of the machine's own serial ports (on a CI machine the first of
// them is often the system console). A test of the lookup points it at a
// fake folder of its own.
#include "platform/hooks.h"

namespace {

struct LookupGuard {
  LookupGuard() {
    platform::SetSerialLookupFolders("/nonexistent/flash-test-dev", "/nonexistent/flash-test-sys",
                                     "/nonexistent/flash-test-proc");
  }
};

const LookupGuard g_guard;

}  // namespace
