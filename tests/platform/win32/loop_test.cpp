// The Win32 backend's message loop under a thread that asks for one tick
// after another, as the window program's tick thread does: the ticks reach
// the loop mostly without a call into the window server, and messages, and
// a system message box opened meanwhile, are still served while they flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include "platform/winapi.h"
#include "toolkit/Backend.h"
#include "toolkit/Classes.h"
#include "toolkit/Forms.h"
#include "toolkit/win32/Win32Backend.h"

namespace {

// The window program's tick thread: one synchronised call, then 1 ms.
class TTicker : public TThread {
 public:
  explicit TTicker(std::function<void()> tick) : TThread(false), tick_(std::move(tick)) {}
  ~TTicker() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) SynchronizeThenPause(tick_, 1);
  }

 private:
  std::function<void()> tick_;
};

const UINT kPing = WM_APP + 7;      // counted by the test window
const UINT kOpenLoop = WM_APP + 8;  // the test window enters a message loop not ours
const UINT kLeaveLoop = WM_APP + 9;  // ... and leaves the bare one
const char kBoxCaption[] = "Loop test box";

// The message loops, not the backend's, that the GUI thread may be held in
// while ticks are due: a system message box, and the bare loop that every
// such box, menu or dialog of the system runs.
enum class ForeignLoop { MessageBox, Bare };

// What the test window sees; touched on the GUI thread only, except
// `pings`, which the posting thread reads.
struct WindowState {
  std::atomic<int> pings{0};
  bool inLoop = false;
  bool leaveLoop = false;
  bool loopLeft = false;
};
WindowState* windowState = nullptr;

void RunForeignLoop(ForeignLoop kind) {
  WindowState& s = *windowState;
  s.inLoop = true;
  if (kind == ForeignLoop::MessageBox) {
    MessageBoxA(nullptr, "The ticks go on under this box.", kBoxCaption, MB_OK);
  } else {
    MSG msg;
    while (!s.leaveLoop && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  s.inLoop = false;
  s.loopLeft = true;
}

// Ends the foreign loop from a tick that runs inside it.
void LeaveForeignLoop(ForeignLoop kind) {
  windowState->leaveLoop = true;
  if (kind != ForeignLoop::MessageBox) return;
  HWND box = FindWindowA(nullptr, kBoxCaption);
  if (box != nullptr) PostMessageA(box, WM_COMMAND, IDOK, 0);
}

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing && windowState != nullptr) {
    windowState->pings.fetch_add(1);
    return 0;
  }
  if (message == kLeaveLoop && windowState != nullptr) {
    windowState->leaveLoop = true;
    return 0;
  }
  if (message == kOpenLoop && windowState != nullptr) {
    RunForeignLoop(static_cast<ForeignLoop>(wParam));
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The loop of Application->Run on the installed backend, and a message-only
// window of the test's own beside the backend's windows.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::win32::Install();
    static const bool registered = [] {
      WNDCLASSEXA wc = {};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &TestWindowProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "LoopTestWindow";
      return RegisterClassExA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window = CreateWindowExA(0, "LoopTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    windowState = &state;
  }
  void TearDown() override {
    windowState = nullptr;
    if (window != nullptr) DestroyWindow(window);
    Application->Shutdown();
  }
  // Serves until a tick (or anything else) terminates the application.
  static void Serve() { toolkit::CurrentBackend().RunLoop(); }

  HWND window = nullptr;
  WindowState state;
};

TEST_F(LoopTest, MostTicksReachTheLoopWithoutACallIntoTheWindowServer) {
  const int kTicks = 400;
  const toolkit::win32::WakeCounts before = toolkit::win32::CountWakeUps();
  const DWORD gui = GetCurrentThreadId();
  int ticks = 0;
  int elsewhere = 0;
  {
    TTicker ticker([&] {
      if (GetCurrentThreadId() != gui) ++elsewhere;
      if (++ticks == kTicks) Application->Terminate();
    });
    Serve();
  }
  const toolkit::win32::WakeCounts after = toolkit::win32::CountWakeUps();
  EXPECT_EQ(ticks, kTicks);
  EXPECT_EQ(elsewhere, 0);
  const uint64_t own = after.own - before.own;
  const uint64_t event = after.event - before.event;
  const uint64_t message = after.message - before.message;
  // Each idle tick told by event or message costs about three round trips to
  // the Wine server; the loop that sleeps beside the flowing ticks takes
  // them without one, but for a tick posted while the loop looks into the
  // queue (every few milliseconds) or is held up elsewhere.
  EXPECT_LT(event + message, static_cast<uint64_t>(kTicks / 2))
      << "own " << own << ", event " << event << ", message " << message;
}

TEST_F(LoopTest, MessagesPostedWhileTicksFlowAreServedWithinAFewTicks) {
  const int kPings = 30;
  // A queue that is looked into every few milliseconds sees a message within
  // a few ticks (no tick comes sooner than 1 ms after the one before);
  // 200 ticks only bound a loop that does not look any more.
  const int kMostTicksForAPing = 200;
  std::atomic<int> ticks{0};
  std::atomic<bool> stop{false};
  int mostTicksForAPing = 0;
  std::thread poster([&] {
    for (int i = 1; i <= kPings && !stop.load(); ++i) {
      const int postedAt = ticks.load();
      PostMessageA(window, kPing, 0, 0);
      while (state.pings.load() < i && !stop.load()) Sleep(1);
      mostTicksForAPing = std::max(mostTicksForAPing, ticks.load() - postedAt);
    }
    stop.store(true);
  });
  {
    TTicker ticker([&] {
      const int n = ticks.fetch_add(1) + 1;
      if (stop.load() || n > kPings * kMostTicksForAPing) {
        stop.store(true);
        Application->Terminate();
      }
    });
    Serve();
  }
  poster.join();
  EXPECT_EQ(state.pings.load(), kPings);
  EXPECT_LE(mostTicksForAPing, kMostTicksForAPing);
}

// Ticks arrive as messages while the GUI thread is in a loop that is not the
// backend's, whatever the backend's own loop did just before.
TEST_F(LoopTest, TicksGoOnInsideAMessageLoopNotOursAndAfterIt) {
  const int kTicksInside = 50;
  const int kTicksAfter = 20;
  for (ForeignLoop kind : {ForeignLoop::Bare, ForeignLoop::MessageBox}) {
    const char* name = kind == ForeignLoop::Bare ? "bare message loop" : "system message box";
    state.inLoop = state.leaveLoop = state.loopLeft = false;
    int ticksInside = 0;
    int ticksAfter = 0;
    // Only for a loop in which no tick runs: it is ended for it, so that the
    // test fails instead of waiting for ever (or for a user).
    std::atomic<bool> done{false};
    std::atomic<bool> closedByWatchdog{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 3000 && !done.load(); ++i) Sleep(10);
      if (done.load()) return;
      closedByWatchdog = true;
      HWND box = FindWindowA(nullptr, kBoxCaption);
      if (box != nullptr) PostMessageA(box, WM_COMMAND, IDOK, 0);
      PostMessageA(window, kLeaveLoop, 0, 0);
    });
    {
      int ticks = 0;
      TTicker ticker([&] {
        // The loop is entered once the ticks flow in the backend's loop.
        if (++ticks == 20) PostMessageA(window, kOpenLoop, static_cast<WPARAM>(kind), 0);
        if (state.inLoop && ++ticksInside == kTicksInside) LeaveForeignLoop(kind);
        if (state.loopLeft && ++ticksAfter == kTicksAfter) Application->Terminate();
      });
      Serve();
    }
    done.store(true);
    watchdog.join();
    Application->Shutdown();
    if (kind == ForeignLoop::MessageBox && !state.leaveLoop && !closedByWatchdog.load()) {
      // The box ended before anyone closed it: there is no display (CTest
      // runs this program without one), so it was never shown.
      std::cout << "[  SKIPPED ] " << name << ": no message box without a display\n";
      continue;
    }
    EXPECT_FALSE(closedByWatchdog.load()) << name;
    EXPECT_GE(ticksInside, kTicksInside) << name;
    EXPECT_TRUE(state.loopLeft) << name;
    EXPECT_EQ(ticksAfter, kTicksAfter) << name;
  }
}

}  // namespace
