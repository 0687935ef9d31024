// Polled one-shot millisecond timer on the multimedia system clock.
//
// Start(ms) arms it; Remaining() answers the milliseconds left, 0 once the
// interval is used up (and the timer is then idle). Nothing calls back. Each
// instance holds the finest multimedia timer period for as long as it lives.
#pragma once

#include <cstdint>

#include "platform/winapi.h"

class clsTick {
 public:
  clsTick();
  ~clsTick();
  clsTick(const clsTick&) = delete;
  clsTick& operator=(const clsTick&) = delete;

  // Arms (or re-arms) the timer for the given number of milliseconds,
  // starting now.
  void Start(DWORD milliseconds);

  // Milliseconds left of the armed interval; 0 when idle or expired. The
  // first call that finds the interval used up disarms the timer. An idle
  // timer does not read the clock.
  DWORD Remaining();

  // For a loop that sleeps until a timer can matter: -1 when the timer is
  // idle or was already used up at `since` (a timeGetTime reading taken
  // before the last look at it, which then saw it used up); else the
  // milliseconds from now until it is (0 when it is by now). Reads the clock
  // and changes nothing.
  int32_t DueIn(DWORD since) const;

 private:
  DWORD duration;
  DWORD startStamp;
  BOOL armed;
  UINT timerPeriod;
};
