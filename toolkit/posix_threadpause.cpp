// PauseUntil on Linux: one absolute sleep on the monotonic clock, which is
// the clock std::chrono::steady_clock reads.
#include <cerrno>
#include <ctime>

#include "toolkit/ThreadPause.h"

namespace toolkit {

void PauseUntil(PauseClock::time_point until) {
  // A time already passed costs no call: arming a timer that has expired
  // is dear on a virtual machine (the timer device is reprogrammed twice).
  if (PauseClock::now() >= until) return;
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  if (since <= 0) return;
  struct timespec at;
  at.tv_sec = static_cast<time_t>(since / 1000000000);
  at.tv_nsec = static_cast<long>(since % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace toolkit
