// Sleeping until a point of the steady clock, finer than the millisecond of
// Sleep where the system allows it (internal to the toolkit): the paced
// synchronised call of TThread sleeps to the microsecond after a call has
// finished instead of waking to learn that it has.
#pragma once

#include <chrono>

namespace toolkit {
using PauseClock = std::chrono::steady_clock;
// Returns once `until` has passed (at once when it has already).
void PauseUntil(PauseClock::time_point until);
}  // namespace toolkit
