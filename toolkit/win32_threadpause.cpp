// PauseUntil on Windows. Sleep counts whole milliseconds, which would round a
// pause of 1.1 ms up to 2; the system's own delay counts 100 ns units (the
// timer resolution still bounds it: 1 ms once timeBeginPeriod(1) is in force,
// finer under Wine), so it is used where ntdll offers it, Sleep otherwise.
#include "platform/winapi.h"
#include "toolkit/ThreadPause.h"

namespace toolkit {

namespace {

using DelayFunction = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

DelayFunction SystemDelay() {
  static const DelayFunction delay = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return DelayFunction(nullptr);
    return reinterpret_cast<DelayFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
  }();
  return delay;
}

}  // namespace

void PauseUntil(PauseClock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - PauseClock::now()).count();
  if (left <= 0) return;
  if (DelayFunction delay = SystemDelay()) {
    LARGE_INTEGER interval;
    interval.QuadPart = -((left + 99) / 100);  // negative: relative, in 100 ns
    delay(FALSE, &interval);
    return;
  }
  Sleep(static_cast<DWORD>((left + 999999) / 1000000));
}

}  // namespace toolkit
