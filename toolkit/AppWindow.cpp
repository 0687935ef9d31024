/*
 * Resolves the application's window handle: the current backend's own handle wins when it is
 * non-null, otherwise the handle last stored through SetToolkitApplicationHandle, which is null
 * until set.
 */
#include "toolkit/AppWindow.h"

#include <atomic>

#include "toolkit/Backend.h"

namespace {
std::atomic<HWND> g_applicationHandle{nullptr};
}

HWND ToolkitApplicationHandle() {
  HWND native = toolkit::CurrentBackend().NativeApplicationHandle();
  return native != nullptr ? native : g_applicationHandle.load(std::memory_order_acquire);
}

// The release store pairs with the acquire load in ToolkitApplicationHandle, so a handle stored on
// one thread can be read on another.
void SetToolkitApplicationHandle(HWND handle) { g_applicationHandle.store(handle, std::memory_order_release); }
