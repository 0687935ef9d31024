// The port thread's sleep on Linux: poll(2) on the port's descriptor and an
// eventfd that other threads write to wake it.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/commdevice.h"
#include "platform/portwait.h"

namespace platform {

struct PortWaiter::Impl {
  int wake = -1;
};

PortWaiter::PortWaiter() : m_impl(new Impl) { m_impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

PortWaiter::~PortWaiter() {
  if (m_impl->wake >= 0) ::close(m_impl->wake);
}

void PortWaiter::Wake() {
  if (m_impl->wake < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) still leaves the descriptor readable.
  while (::write(m_impl->wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void PortWaiter::Wait(HANDLE port, int32_t timeoutMs) {
  int descriptor = -1;
  DWORD in = 0, out = 0;
  bool watch = false;
  if (port != INVALID_HANDLE_VALUE && port != nullptr) {
    watch = CommWaitTarget(port, &descriptor, &in, &out);
    // Readiness cannot tell new input from input the controller left
    // unread, nor the end of a driver's output queue: look again soon.
    if (!watch || descriptor < 0 || in > 0 || out > 0) {
      if (timeoutMs < 0 || timeoutMs > 1) timeoutMs = 1;
      descriptor = -1;
    }
  }
  if (m_impl->wake < 0 && (timeoutMs < 0 || timeoutMs > 1)) timeoutMs = 1;  // no eventfd: a 1 ms tick
  struct pollfd fds[2];
  nfds_t n = 0;
  if (m_impl->wake >= 0) fds[n++] = {m_impl->wake, POLLIN, 0};
  const nfds_t portAt = n;
  if (descriptor >= 0) fds[n++] = {descriptor, POLLIN, 0};
  int r = ::poll(fds, n, timeoutMs);
  if (r > 0 && descriptor >= 0 && (fds[portAt].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
      (fds[portAt].revents & POLLIN) == 0) {
    // A hung-up line stays "ready" for ever: sleep as a 1 ms tick instead of
    // spinning; the controller's next read finds the line gone.
    r = ::poll(fds, portAt, timeoutMs < 0 || timeoutMs > 1 ? 1 : timeoutMs);
  }
  if (m_impl->wake >= 0 && r > 0 && (fds[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    while (::read(m_impl->wake, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace platform
