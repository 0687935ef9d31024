// How a thread that drives one COM port sleeps between its controller's
// steps: until the port has input, the port's output queue may have drained,
// the thread's next timer is due, or another thread wakes it. What it waits
// on (a descriptor, a socket, the system's own wait) stays behind this
// header; the console program's port loop sees only the handle it already
// has.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/winapi.h"

namespace platform {

class PortWaiter {
 public:
  PortWaiter();
  ~PortWaiter();
  PortWaiter(const PortWaiter&) = delete;
  PortWaiter& operator=(const PortWaiter&) = delete;

  // From any thread: the waiting thread's current or next Wait returns at
  // once.
  void Wake();

  // Sleeps at most timeoutMs (-1: without a bound) until input arrives on
  // `port` (a comm handle; INVALID_HANDLE_VALUE: no port to watch) or Wake
  // is called. Where the port cannot tell its changes (input already
  // buffered that the controller left unread, output still queued in the
  // driver, a device without anything to wait on) it looks again within a
  // millisecond, as a 1 ms tick would. It may return early; the caller
  // looks at its port and clock again either way.
  void Wait(HANDLE port, int32_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
