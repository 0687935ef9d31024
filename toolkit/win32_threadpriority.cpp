/*
 * Maps the toolkit's thread priorities to Windows levels and applies one to a thread by its system
 * id. An id of zero, or a thread that cannot be opened, changes nothing; any priority not listed
 * becomes normal.
 */
#include "platform/winapi.h"
#include "toolkit/ThreadPriority.h"

namespace toolkit {

long CurrentNativeThreadId() { return static_cast<long>(GetCurrentThreadId()); }

void ApplyThreadPriority(long nativeId, TThreadPriority priority) {
  if (nativeId == 0) return;
  int level = THREAD_PRIORITY_NORMAL;
  switch (priority) {
    case tpIdle: level = THREAD_PRIORITY_IDLE; break;
    case tpLowest: level = THREAD_PRIORITY_LOWEST; break;
    case tpLower: level = THREAD_PRIORITY_BELOW_NORMAL; break;
    case tpHigher: level = THREAD_PRIORITY_ABOVE_NORMAL; break;
    case tpHighest: level = THREAD_PRIORITY_HIGHEST; break;
    case tpTimeCritical: level = THREAD_PRIORITY_TIME_CRITICAL; break;
    default: level = THREAD_PRIORITY_NORMAL; break;
  }
  HANDLE thread = OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(nativeId));
  if (thread == nullptr) return;
  (void)SetThreadPriority(thread, level);
  CloseHandle(thread);
}

}  // namespace toolkit
