// The port thread's sleep on Windows: an event that other threads set to wake
// it, waited on in slices of at most 1 ms while a port is open. The ports
// are opened for synchronous access (the comm functions' plain form), so a
// wait for their comm events (WaitCommEvent) would block the thread until an
// event came, past its timers; a closed port has nothing to watch and its
// thread sleeps until its next timer or a wake. See docs/decisions.md.
#include "platform/portwait.h"

namespace platform {

struct PortWaiter::Impl {
  HANDLE wake = nullptr;
};

PortWaiter::PortWaiter() : m_impl(new Impl) { m_impl->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

PortWaiter::~PortWaiter() {
  if (m_impl->wake != nullptr) CloseHandle(m_impl->wake);
}

void PortWaiter::Wake() {
  if (m_impl->wake != nullptr) SetEvent(m_impl->wake);
}

void PortWaiter::Wait(HANDLE port, int32_t timeoutMs) {
  DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if ((port != INVALID_HANDLE_VALUE && port != nullptr) || m_impl->wake == nullptr) {
    if (wait > 1) wait = 1;
  }
  if (m_impl->wake == nullptr) {
    Sleep(wait);
    return;
  }
  WaitForSingleObject(m_impl->wake, wait);
}

}  // namespace platform
