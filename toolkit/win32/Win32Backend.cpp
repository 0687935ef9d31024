#include "toolkit/win32/Win32Backend.h"

#include "platform/winapi.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/Backend.h"
#include "toolkit/ComCtrls.h"
#include "toolkit/ExtCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"

namespace toolkit {
namespace win32 {

namespace {

const char kFormClass[] = "FlashForm";
const char kPanelClass[] = "FlashPanel";
const char kMemoClass[] = "FlashMemo";
const char kHostClass[] = "FlashHost";
const char kAppClass[] = "FlashApplication";
// Posted to the host window: synchronised calls wait; the menus changed.
const UINT kWakeMessage = WM_APP + 1;
const UINT kMenuMessage = WM_APP + 2;
const UINT kFirstMenuId = 1000;

// The fixed frame of our forms: caption, system menu, no sizing border.
const DWORD kFixedStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

enum class Kind { Form, Panel, Memo, Progress, Button, Label, Edit, Group };

struct Node {
  Kind kind;
  HWND hwnd;
  int viewTop = 0;  // memo: first line in view (the user may scroll)
};

COLORREF ColorRefOf(TColor color) {
  const uint32_t c = static_cast<uint32_t>(color);
  if ((c & 0x80000000u) != 0) return GetSysColor(static_cast<int>(c & 0xFFu));
  return static_cast<COLORREF>(c & 0x00FFFFFFu);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A sleep on the value of an int that another thread ends by changing the
// value and waking the address: the system's wait on an address (ntdll,
// Windows 8 on; under Wine a futex), which no window server takes part in.
// Unavailable on older systems; the loop then always waits the system's way.
class QuietSleep {
 public:
  QuietSleep() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return;
    wait_ = reinterpret_cast<WaitFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWaitOnAddress")));
    wake_ = reinterpret_cast<WakeFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWakeAddressSingle")));
    if (wait_ == nullptr || wake_ == nullptr) wait_ = nullptr, wake_ = nullptr;
  }
  bool available() const { return wait_ != nullptr; }
  // Returns once *value is no longer `asleep` (at once when it already is
  // not), after `ms` milliseconds, or spuriously.
  void sleep(const std::atomic<int>* value, int asleep, DWORD ms) const {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // negative: relative, in 100 ns
    wait_(value, &asleep, sizeof asleep, &timeout);
  }
  // Ends a sleep on `value` (its value changed before).
  void wake(const std::atomic<int>* value) const { wake_(value); }

 private:
  using WaitFunction = LONG(WINAPI*)(const volatile void* address, const void* compare, SIZE_T size,
                                     const LARGE_INTEGER* timeout);
  using WakeFunction = void(WINAPI*)(const void* address);
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
                "the sleep compares the atomic's bytes as an int");
  WaitFunction wait_ = nullptr;
  WakeFunction wake_ = nullptr;
};

class Win32Backend : public Backend, public TimerService, private ChangeTarget<Node> {
 public:
  // ---- set-up
  void Start() {
    instance_ = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HICON icon = LoadIconA(instance_, MAKEINTRESOURCEA(1));
    if (icon == nullptr) icon = LoadIconA(nullptr, IDI_APPLICATION);
    const char* classes[] = {kFormClass, kPanelClass, kMemoClass, kHostClass, kAppClass};
    for (const char* name : classes) {
      WNDCLASSEXA wc = {};
      wc.cbSize = sizeof wc;
      wc.style = name == kMemoClass || name == kPanelClass ? CS_HREDRAW | CS_VREDRAW : 0;
      wc.lpfnWndProc = &WindowProc;
      wc.hInstance = instance_;
      wc.hIcon = icon;
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.hbrBackground = nullptr;
      wc.lpszClassName = name;
      RegisterClassExA(&wc);
    }
    host_ = CreateWindowExA(0, kHostClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
    // The application's own hidden window: owner of message boxes shown
    // before the main window exists.
    appWindow_ = CreateWindowExA(0, kAppClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    appHandle_.store(appWindow_);
    // The frame around a client area, as the system draws it for our forms.
    RECT r = {0, 0, 100, 100};
    AdjustWindowRectEx(&r, kFixedStyle, FALSE, 0);
    frame_.formBorder = -r.left;
    frame_.captionHeight = -r.top - frame_.formBorder;
    frame_.menuBarHeight = GetSystemMetrics(SM_CYMENU);
    frame_.editBorder = GetSystemMetrics(SM_CXEDGE);
    frame_.scrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    measureDc_ = CreateCompatibleDC(nullptr);
  }

  // ---- model notifications
  void ControlChanged(TControl* control, Change what) override {
    Changed(control, what);
  }

  void ControlDestroying(TControl* control) override {
    auto it = nodes_.find(control);
    if (it == nodes_.end()) return;
    HWND hwnd = it->second.hwnd;
    const bool form = it->second.kind == Kind::Form;
    nodes_.erase(it);
    controls_.erase(hwnd);
    // Windows inside it go with it.
    for (auto n = nodes_.begin(); n != nodes_.end();) {
      if (IsChild(hwnd, n->second.hwnd)) {
        controls_.erase(n->second.hwnd);
        n = nodes_.erase(n);
      } else {
        ++n;
      }
    }
    if (form && mainWindow_.load() == hwnd) mainWindow_.store(nullptr);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }

  void MenuChanged(TMenuItem* /*item*/, Change /*what*/) override { ScheduleMenus(); }
  void MenuDestroying(TMenuItem* item) override {
    auto it = itemIds_.find(item);
    if (it != itemIds_.end()) {
      menuIds_.erase(it->second);
      itemIds_.erase(it);
    }
    ScheduleMenus();
  }

  // ---- metrics
  int TextWidth(const TFont& font, const std::string& text) override {
    SelectObject(measureDc_, FontOf(font));
    SIZE size = {0, 0};
    GetTextExtentPoint32A(measureDc_, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  int TextHeight(const TFont& font, const std::string& /*text*/) override {
    SelectObject(measureDc_, FontOf(font));
    TEXTMETRICA tm;
    GetTextMetricsA(measureDc_, &tm);
    return tm.tmHeight;
  }
  FrameMetrics Frame() const override { return frame_; }
  int ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }

  // ---- handles
  HWND NativeHandle(const TWinControl* control) override {
    auto it = nodes_.find(const_cast<TWinControl*>(control));
    return it != nodes_.end() ? it->second.hwnd : nullptr;
  }
  HWND NativeApplicationHandle() override {
    HWND main = mainWindow_.load();
    return main != nullptr ? main : appHandle_.load();
  }

  // ---- the event loop
  void RunLoop() override {
    while (!Application->Terminated()) ServeOnce();
  }

  void RunModal(TForm* form) override {
    // Every other form of ours waits while the modal form is open.
    std::vector<HWND> disabled;
    for (auto& entry : nodes_) {
      if (entry.second.kind != Kind::Form || entry.first == form) continue;
      if (IsWindowVisible(entry.second.hwnd) && IsWindowEnabled(entry.second.hwnd)) {
        EnableWindow(entry.second.hwnd, FALSE);
        disabled.push_back(entry.second.hwnd);
      }
    }
    while (form->ModalResult() == mrNone && !Application->Terminated()) {
      auto it = nodes_.find(form);
      if (it == nodes_.end() || !IsWindowVisible(it->second.hwnd)) break;
      ServeOnce();
    }
    for (HWND hwnd : disabled) {
      if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    }
    if (form->ModalResult() == mrNone) form->SetModalResult(mrCancel);
    // Give the keyboard back to the form below.
    TForm* main = Application->MainForm();
    if (main != nullptr && main != form) {
      auto it = nodes_.find(main);
      if (it != nodes_.end() && IsWindowVisible(it->second.hwnd)) SetActiveWindow(it->second.hwnd);
    }
  }

  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
    if (HasSynchronizedCalls()) RunSynchronizedCalls();
  }

  // How a posted call reaches the GUI thread depends on where the thread is.
  // Asleep beside flowing calls in our own loop (a quiet round of
  // ServeOnce): the sleep on the state's address is ended, which touches no
  // window server. Waiting in our loop's system wait: the event that the
  // wait includes is set; the calls run as the wait returns, with no message
  // to take from the queue. Anywhere else (a system message box, a menu being
  // tracked) a message to the host window, which every message loop
  // dispatches. A loop already told is told nothing more.
  void WakeUp() override {
    int state = loopWake_.load();
    for (;;) {
      if (state == kLoopQuiet) {
        if (!loopWake_.compare_exchange_weak(state, kLoopPosted)) continue;
        ownWakes_.fetch_add(1, std::memory_order_relaxed);
        quiet_.wake(&loopWake_);
        return;
      }
      if (state == kLoopWaiting) {
        if (!loopWake_.compare_exchange_weak(state, kLoopSignalled)) continue;
        eventWakes_.fetch_add(1, std::memory_order_relaxed);
        SetEvent(wakeEvent_);
        return;
      }
      break;
    }
    if (state == kLoopBusy && !wakePosted_.exchange(true)) {
      messageWakes_.fetch_add(1, std::memory_order_relaxed);
      PostMessageA(host_, kWakeMessage, 0, 0);
      return;
    }
    ownWakes_.fetch_add(1, std::memory_order_relaxed);
  }

  WakeCounts Wakes() const {
    return WakeCounts{ownWakes_.load(), eventWakes_.load(), messageWakes_.load()};
  }

  // ---- window timers. Each armed timer is a system timer of the host
  // window and a due time of ours. The system's timers are no finer than
  // 10 ms (and WM_TIMER waits behind every posted message), so our own loop
  // fires due timers to the millisecond; WM_TIMER keeps them going inside
  // loops that are not ours (a message box).
  void Arm(TTimer* timer, uint32_t intervalMs) override {
    ArmedTimer* armed = nullptr;
    for (auto& entry : timers_) {
      if (entry.second.timer == timer) armed = &entry.second;
    }
    UINT_PTR id = 0;
    if (armed == nullptr) {
      id = nextTimerId_++;
      armed = &timers_[id];
      armed->timer = timer;
    } else {
      for (auto& entry : timers_) {
        if (&entry.second == armed) id = entry.first;
      }
    }
    armed->interval = intervalMs > 0 ? intervalMs : 1;
    armed->due = timeGetTime() + armed->interval;
    SetTimer(host_, id, armed->interval, nullptr);
  }
  void Disarm(TTimer* timer) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.timer == timer) {
        KillTimer(host_, it->first);
        timers_.erase(it);
        return;
      }
    }
  }

  // Fires every timer that is due, each once; a handler may arm, disarm or
  // destroy timers. The cadence is kept from the due time.
  void FireDueTimers() {
    const DWORD now = timeGetTime();
    std::vector<TTimer*> due;
    for (auto& entry : timers_) {
      ArmedTimer& t = entry.second;
      if (static_cast<int32_t>(now - t.due) < 0) continue;
      t.due += t.interval;
      if (static_cast<int32_t>(now - t.due) >= 0) t.due = now + t.interval;  // fell behind: no burst
      due.push_back(t.timer);
    }
    for (TTimer* timer : due) {
      bool live = false;
      for (auto& entry : timers_) live = live || entry.second.timer == timer;
      if (live) timer->Timer();
    }
  }

  // Milliseconds until the next timer is due (at most `limit`).
  DWORD NextTimerWait(DWORD limit) const {
    const DWORD now = timeGetTime();
    DWORD wait = limit;
    for (auto& entry : timers_) {
      const int32_t left = static_cast<int32_t>(entry.second.due - now);
      wait = std::min<DWORD>(wait, left > 0 ? static_cast<DWORD>(left) : 0);
    }
    return wait;
  }

  // ---- messages
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == host_) return HostMessage(hwnd, message, wParam, lParam);
    auto found = controls_.find(hwnd);
    TControl* control = found != controls_.end() ? found->second : nullptr;
    switch (message) {
      case WM_COMMAND:
        Command(wParam, lParam);
        return 0;
      case WM_CLOSE:
        // The title-bar button or the system menu: the model decides.
        if (control != nullptr) static_cast<TForm*>(control)->Close();
        return 0;
      case WM_ERASEBKGND:
        if (control != nullptr) {
          RECT r;
          GetClientRect(hwnd, &r);
          FillRect(reinterpret_cast<HDC>(wParam), &r, BrushOf(control->Color()));
          return 1;
        }
        break;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORBTN: {
        auto child = controls_.find(reinterpret_cast<HWND>(lParam));
        TControl* owner = child != controls_.end() ? child->second : control;
        if (owner == nullptr) break;
        HDC dc = reinterpret_cast<HDC>(wParam);
        TColor back = owner->Color();
        if (message == WM_CTLCOLORBTN && control != nullptr) back = control->Color();
        SetTextColor(dc, ColorRefOf(owner->Font->Color()));
        SetBkColor(dc, ColorRefOf(back));
        return reinterpret_cast<LRESULT>(BrushOf(back));
      }
      case WM_PAINT:
        if (control != nullptr) {
          Kind kind = nodes_.count(control) != 0 ? nodes_[control].kind : Kind::Group;
          if (kind == Kind::Memo) {
            PaintMemo(hwnd, static_cast<TMemo*>(control));
            return 0;
          }
          if (kind == Kind::Panel) {
            PaintPanel(hwnd, static_cast<TPanel*>(control));
            return 0;
          }
        }
        break;
      case WM_VSCROLL:
        if (control != nullptr && nodes_.count(control) != 0 && nodes_[control].kind == Kind::Memo) {
          ScrollMemo(static_cast<TMemo*>(control), LOWORD(wParam));
          return 0;
        }
        break;
      case WM_MOUSEWHEEL:
        if (control != nullptr && nodes_.count(control) != 0 && nodes_[control].kind == Kind::Memo) {
          const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
          for (int i = 0; i < 3; ++i) ScrollMemo(static_cast<TMemo*>(control), delta > 0 ? SB_LINEUP : SB_LINEDOWN);
          return 0;
        }
        break;
      case WM_LBUTTONDOWN:
        if (control != nullptr && nodes_.count(control) != 0 && nodes_[control].kind == Kind::Memo) {
          SetFocus(hwnd);
          return 0;
        }
        break;
      case WM_SETFOCUS:
        if (control != nullptr) Focused(hwnd);
        break;
      case WM_ACTIVATE:
        // An activated form gives the keyboard to the model's active control.
        if (LOWORD(wParam) != WA_INACTIVE && control != nullptr && nodes_.count(control) != 0 &&
            nodes_[control].kind == Kind::Form) {
          auto* form = static_cast<TForm*>(control);
          if (form->ActiveControl() == nullptr) form->SelectFirst();
          auto target = form->ActiveControl() != nullptr ? nodes_.find(form->ActiveControl()) : nodes_.end();
          if (target != nodes_.end()) {
            syncingFocus_ = true;
            SetFocus(target->second.hwnd);
            syncingFocus_ = false;
            return 0;
          }
        }
        break;
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
      default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  // A focus change made by the user (mouse, system) is told to the model.
  void Focused(HWND hwnd) {
    if (syncingFocus_) return;
    auto it = controls_.find(hwnd);
    if (it == controls_.end()) return;
    auto* win = dynamic_cast<TWinControl*>(it->second);
    if (win == nullptr || dynamic_cast<TForm*>(win) != nullptr) return;
    syncingFocus_ = true;
    win->SetFocus();
    syncingFocus_ = false;
  }

  // One round of our loop. While synchronised calls flow (one ran in the
  // last kFlowMs) a round either sleeps on the state's address until a call
  // is posted, a timer is due or the next look into the queue is, and runs
  // the calls; or, every kLookMs and at once again after each message taken,
  // looks into the queue without waiting and takes one message. Otherwise a
  // round waits in the system's way for a call, a message or a timer. Under
  // Wine every look into the queue is a round trip to the Wine server and
  // reads of the X connection, and a call told to a thread in the system's
  // wait is three round trips; the sleep on an address and its wake-up are
  // one system call each. Input and painting wait at most kLookMs.
  void ServeOnce() {
    FireDueTimers();
    const DWORD now = timeGetTime();
    const bool flowing = quiet_.available() && static_cast<DWORD>(now - lastCallAt_) < kFlowMs;
    if (!flowing) {
      WaitRound(NextTimerWait(100));
    } else if (static_cast<int32_t>(lookDue_ - now) > 0) {
      QuietRound(static_cast<DWORD>(lookDue_ - now));
    } else {
      LookRound();
    }
  }

 private:
  // The longest time without a look into the queue while calls flow; and
  // how long after the last call the loop goes back to the system's wait.
  static constexpr DWORD kLookMs = 10;
  static constexpr DWORD kFlowMs = 20;

  // Sleeps without the window server until a call is posted, `limit` ms
  // pass or a timer is due; runs the calls posted.
  void QuietRound(DWORD limit) {
    const DWORD wait = NextTimerWait(limit);
    loopWake_.store(kLoopQuiet);
    // A call posted while the loop was busy was told by message, which this
    // round does not take: it is run without sleeping.
    if (wait > 0 && !HasSynchronizedCalls()) quiet_.sleep(&loopWake_, kLoopQuiet, wait);
    const bool posted = loopWake_.exchange(kLoopBusy) == kLoopPosted;
    if (posted || HasSynchronizedCalls()) RunCalls();
  }

  // Looks into the queue without waiting (the state stays busy: a call
  // posted meanwhile comes as a message); runs the posted calls, then takes
  // one message if one is there (seen before or not). One call into the
  // window server, where a wait with no timeout is two.
  void LookRound() {
    const bool queued = HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
    if (HasSynchronizedCalls()) RunCalls();
    TakeOneMessage(queued);
  }

  // Waits in the system's way at most `timeout` ms until a call is posted, a
  // message is queued (at once when one already is, seen or not) or a timer
  // is due; runs the posted calls, then takes one message if one is there.
  void WaitRound(DWORD timeout) {
    // Without the event (it could not be made) every wake-up is a message.
    const DWORD events = wakeEvent_ != nullptr ? 1 : 0;
    if (events != 0) loopWake_.store(kLoopWaiting);
    const DWORD woke = MsgWaitForMultipleObjectsEx(events, &wakeEvent_, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // From here on a posted call wakes us by message: what is dispatched
    // below may open a box with a message loop of the system's.
    const bool signalled = loopWake_.exchange(kLoopBusy) == kLoopSignalled;
    if (signalled || HasSynchronizedCalls()) RunCalls();
    // A wait that the event ended may not have looked into the queue: the
    // next round looks.
    if (events != 0 && woke == WAIT_OBJECT_0) return;
    TakeOneMessage(woke == WAIT_OBJECT_0 + events);
  }

  // Messages are taken one a round, with the calls between them, and the
  // queue looked into again at once until it is empty.
  void TakeOneMessage(bool queued) {
    MSG msg;
    if (queued && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      lookDue_ = timeGetTime();
      Dispatch(msg);
      return;
    }
    lookDue_ = timeGetTime() + kLookMs;
  }

  void RunCalls() {
    if (RunSynchronizedCalls() > 0) lastCallAt_ = timeGetTime();
  }

  void Dispatch(MSG& msg) {
    if (msg.message == WM_QUIT) {
      Application->Terminate();
      return;
    }
    // With no control focused the active window gets keys as system keys.
    const bool alt = (msg.lParam & (1 << 29)) != 0;
    if ((msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !alt)) && KeyDown(msg)) return;
    if (msg.message == WM_CHAR && (msg.wParam == '\r' || msg.wParam == 27 || msg.wParam == '\t')) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  // Enter presses the default button, Escape the cancel button (it never
  // closes a window), Tab moves the focus in the toolkit's tab order.
  bool KeyDown(const MSG& msg) {
    if (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE && msg.wParam != VK_TAB) return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    auto it = controls_.find(root);
    if (it == controls_.end()) return false;
    auto* form = static_cast<TForm*>(it->second);
    if (msg.wParam == VK_TAB) {
      form->SelectNext((GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return true;
    }
    if (msg.wParam == VK_ESCAPE) {
      form->DialogKey(TDialogKey::Escape);
      return true;
    }
    return form->DialogKey(TDialogKey::Enter);
  }

  LRESULT HostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
      wakePosted_.store(false);
      RunCalls();
      return 0;
    }
    if (message == kMenuMessage) {
      menusPending_ = false;
      for (auto& entry : nodes_) {
        if (entry.second.kind == Kind::Form) BuildMenu(static_cast<TForm*>(entry.first), entry.second.hwnd);
      }
      return 0;
    }
    if (message == WM_TIMER) {
      FireDueTimers();
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  void Command(WPARAM wParam, LPARAM lParam) {
    if (lParam == 0) {
      if (HIWORD(wParam) != 0) return;  // accelerator table: none
      auto it = menuIds_.find(LOWORD(wParam));
      if (it != menuIds_.end()) it->second->Click();
      return;
    }
    auto it = controls_.find(reinterpret_cast<HWND>(lParam));
    if (it == controls_.end()) return;
    TControl* control = it->second;
    const Kind kind = nodes_[control].kind;
    if (kind == Kind::Button && HIWORD(wParam) == BN_CLICKED) {
      control->Click();
    } else if (kind == Kind::Edit && HIWORD(wParam) == EN_CHANGE && !syncingText_) {
      auto* edit = static_cast<TEdit*>(control);
      const std::string typed = WindowText(it->first);
      if (typed != edit->Text()) {
        syncingText_ = true;
        edit->SetText(typed);
        DWORD start = 0, end = 0;
        SendMessageA(it->first, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        edit->SetSelStart(static_cast<int>(end));
        edit->SetSelLength(0);
        syncingText_ = false;
      }
    }
  }

  static std::string WindowText(HWND hwnd) {
    const int n = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int got = GetWindowTextA(hwnd, &text[0], n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
  }

  // ---- fonts and brushes
  HFONT FontOf(const TFont& font) {
    const std::string key = font.Name() + "|" + std::to_string(font.Height()) + "|" + std::to_string(font.Charset());
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    HFONT handle = CreateFontA(font.Height(), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset(),
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               font.Name().c_str());
    fonts_[key] = handle;
    return handle;
  }

  HBRUSH BrushOf(TColor color) {
    const COLORREF ref = ColorRefOf(color);
    auto it = brushes_.find(ref);
    if (it != brushes_.end()) return it->second;
    HBRUSH brush = CreateSolidBrush(ref);
    brushes_[ref] = brush;
    return brush;
  }

  // ---- building
  Node* NodeOf(TControl* control) override {
    auto it = nodes_.find(control);
    return it == nodes_.end() ? nullptr : &it->second;
  }

  void NotBuilt(TControl* control, Change what) override {
    TForm* form = nullptr;
    TWinControl* parent = nullptr;
    const UnbuiltChange todo = ForUnbuilt(control, what, &form, &parent);
    if (todo == UnbuiltChange::ShowForm) ShowForm(form);
    if (todo == UnbuiltChange::BuildInParent && nodes_.count(parent) != 0) Build(control);
  }

  DWORD FormStyle(const TForm* form) const {
    if (form->BorderStyle() == bsNone) return WS_POPUP | WS_CLIPCHILDREN;
    DWORD style = kFixedStyle;
    if (form->BorderStyle() == bsSizeable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (form->BorderStyle() != bsDialog && (form->BorderIcons() & biMinimize) != 0) style |= WS_MINIMIZEBOX;
    return style;
  }

  // The outer rectangle of the form's window for the model's client size.
  RECT OuterOf(TForm* form, HWND hwnd) const {
    RECT r = {0, 0, std::max(1, form->ClientWidth()), std::max(1, form->ClientHeight())};
    AdjustWindowRectEx(&r, FormStyle(form), form->Menu() != nullptr && GetMenu(hwnd) != nullptr, 0);
    RECT outer = {form->Left(), form->Top(), form->Left() + (r.right - r.left), form->Top() + (r.bottom - r.top)};
    return outer;
  }

  HWND EnsureWindow(TForm* form) {
    auto it = nodes_.find(form);
    if (it != nodes_.end()) return it->second.hwnd;
    HWND owner = nullptr;
    TForm* main = Application->MainForm();
    if (main != nullptr && main != form && nodes_.count(main) != 0) owner = nodes_[main].hwnd;
    HWND hwnd = CreateWindowExA(form->BorderStyle() == bsDialog ? WS_EX_DLGMODALFRAME : 0, kFormClass,
                                form->Caption().c_str(), FormStyle(form), form->Left(), form->Top(), form->Width(),
                                form->Height(), owner, nullptr, instance_, nullptr);
    nodes_[form] = Node{Kind::Form, hwnd};
    controls_[hwnd] = form;
    if (form == main) mainWindow_.store(hwnd);
    BuildMenu(form, hwnd);
    for (int i = 0; i < form->ControlCount(); ++i) Build(form->Controls(i));
    PlaceForm(form, hwnd);
    return hwnd;
  }

  void ShowForm(TForm* form) {
    HWND hwnd = EnsureWindow(form);
    PlaceForm(form, hwnd);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    if (form->ActiveControl() == nullptr) form->SelectFirst();
    SyncFocus(form);
  }

  void PlaceForm(TForm* form, HWND hwnd) {
    const RECT r = OuterOf(form, hwnd);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND Create(TControl* control, HWND parent, Kind& kind) {
    const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
    if (dynamic_cast<TPanel*>(control) != nullptr) {
      kind = Kind::Panel;
      return CreateWindowExA(0, kPanelClass, "", child | WS_CLIPCHILDREN, 0, 0, 1, 1, parent, nullptr, instance_,
                             nullptr);
    }
    if (dynamic_cast<TMemo*>(control) != nullptr) {
      kind = Kind::Memo;
      return CreateWindowExA(WS_EX_CLIENTEDGE, kMemoClass, "", child | WS_VSCROLL | WS_TABSTOP, 0, 0, 1, 1, parent,
                             nullptr, instance_, nullptr);
    }
    if (dynamic_cast<TProgressBar*>(control) != nullptr) {
      kind = Kind::Progress;
      return CreateWindowExA(0, PROGRESS_CLASSA, "", child, 0, 0, 1, 1, parent, nullptr, instance_, nullptr);
    }
    if (dynamic_cast<TButton*>(control) != nullptr) {
      kind = Kind::Button;
      return CreateWindowExA(0, "BUTTON", "", child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 1, 1, parent, nullptr,
                             instance_, nullptr);
    }
    if (dynamic_cast<TLabel*>(control) != nullptr) {
      kind = Kind::Label;
      return CreateWindowExA(0, "STATIC", "", child | SS_LEFT, 0, 0, 1, 1, parent, nullptr, instance_, nullptr);
    }
    if (dynamic_cast<TEdit*>(control) != nullptr) {
      kind = Kind::Edit;
      return CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", child | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 1, 1, parent,
                             nullptr, instance_, nullptr);
    }
    kind = Kind::Group;
    return CreateWindowExA(0, kPanelClass, "", child | WS_CLIPCHILDREN, 0, 0, 1, 1, parent, nullptr, instance_,
                           nullptr);
  }

  void Build(TControl* control) {
    if (nodes_.count(control) != 0) return;
    TWinControl* parentControl = control->Parent();
    auto p = parentControl != nullptr ? nodes_.find(parentControl) : nodes_.end();
    if (p == nodes_.end()) return;
    Kind kind = Kind::Group;
    HWND hwnd = Create(control, p->second.hwnd, kind);
    if (hwnd == nullptr) return;
    nodes_[control] = Node{kind, hwnd};
    controls_[hwnd] = control;
    Node& node = nodes_[control];
    ApplyFont(control, node);
    ApplyCaption(control, node);
    ApplyStyle(control, node);
    ApplyEnabled(control, node);
    ApplyText(control, node);
    ApplyPosition(control, node);
    Place(control, node);
    // A control made later lies above its older siblings, as in the model.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd, control->Visible() ? SW_SHOWNA : SW_HIDE);
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
      for (int i = 0; i < win->ControlCount(); ++i) Build(win->Controls(i));
    }
  }

  void Place(TControl* control, Node& node) {
    SetWindowPos(node.hwnd, nullptr, control->Left(), control->Top(), std::max(0, control->Width()),
                 std::max(0, control->Height()), SWP_NOZORDER | SWP_NOACTIVATE);
    if (node.kind == Kind::Memo) UpdateMemo(static_cast<TMemo*>(control), node, true);
  }

  // ---- applying changes
  void ApplyBounds(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      PlaceForm(static_cast<TForm*>(control), node.hwnd);
    } else {
      Place(control, node);
    }
  }
  void ApplyVisible(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      if (control->Visible()) {
        ShowForm(static_cast<TForm*>(control));
      } else {
        ShowWindow(node.hwnd, SW_HIDE);
      }
    } else {
      ShowWindow(node.hwnd, control->Visible() ? SW_SHOWNA : SW_HIDE);
    }
  }
  void ApplyColor(TControl* /*control*/, Node& node) override { InvalidateRect(node.hwnd, nullptr, TRUE); }
  void ApplyParent(TControl* control, Node& node) override { Reparent(control, node); }
  void ApplyFocus(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) SyncFocus(static_cast<TForm*>(control));
  }
  void ApplySelection(TControl* control, Node& node) override {
    if (node.kind == Kind::Edit) ApplyText(control, node);
    if (node.kind == Kind::Memo) UpdateMemo(static_cast<TMemo*>(control), node, true);
  }
  void ApplyScroll(TControl* control, Node& node) override {
    if (node.kind == Kind::Memo) UpdateMemo(static_cast<TMemo*>(control), node, true);
  }
  void ApplyItems(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      BuildMenu(static_cast<TForm*>(control), node.hwnd);
      PlaceForm(static_cast<TForm*>(control), node.hwnd);
    }
  }

  void ApplyEnabled(TControl* control, Node& node) override { EnableWindow(node.hwnd, control->Enabled() ? TRUE : FALSE); }

  void ApplyCaption(TControl* control, Node& node) override {
    switch (node.kind) {
      case Kind::Form:
      case Kind::Button:
        SetWindowTextA(node.hwnd, control->Caption().c_str());
        break;
      case Kind::Label: {
        auto* label = static_cast<TLabel*>(control);
        LONG_PTR style = GetWindowLongPtrA(node.hwnd, GWL_STYLE);
        style = label->ShowAccelChar() ? (style & ~static_cast<LONG_PTR>(SS_NOPREFIX)) : (style | SS_NOPREFIX);
        SetWindowLongPtrA(node.hwnd, GWL_STYLE, style);
        SetWindowTextA(node.hwnd, control->Caption().c_str());
        break;
      }
      case Kind::Panel:
        InvalidateRect(node.hwnd, nullptr, TRUE);
        break;
      default:
        break;
    }
  }

  void ApplyFont(TControl* control, Node& node) override {
    SendMessageA(node.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*control->Font)), TRUE);
    if (node.kind == Kind::Memo) UpdateMemo(static_cast<TMemo*>(control), node, true);
    InvalidateRect(node.hwnd, nullptr, TRUE);
  }

  void ApplyStyle(TControl* control, Node& node) override {
    switch (node.kind) {
      case Kind::Button: {
        const bool isDefault = static_cast<TButton*>(control)->Default();
        SendMessageA(node.hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        break;
      }
      case Kind::Memo: {
        auto* memo = static_cast<TMemo*>(control);
        const bool vertical = memo->ScrollBars() == ssVertical || memo->ScrollBars() == ssBoth;
        ShowScrollBar(node.hwnd, SB_VERT, vertical ? TRUE : FALSE);
        UpdateMemo(memo, node, true);
        break;
      }
      case Kind::Edit: {
        auto* edit = static_cast<TEdit*>(control);
        SendMessageA(node.hwnd, EM_LIMITTEXT, edit->MaxLength() > 0 ? static_cast<WPARAM>(edit->MaxLength()) : 0, 0);
        break;
      }
      case Kind::Form:
        PlaceForm(static_cast<TForm*>(control), node.hwnd);
        break;
      default:
        InvalidateRect(node.hwnd, nullptr, TRUE);
        break;
    }
  }

  void ApplyText(TControl* control, Node& node) override {
    if (node.kind == Kind::Memo) {
      UpdateMemo(static_cast<TMemo*>(control), node, true);
    } else if (node.kind == Kind::Edit && !syncingText_) {
      auto* edit = static_cast<TEdit*>(control);
      if (WindowText(node.hwnd) != edit->Text()) {
        syncingText_ = true;
        SetWindowTextA(node.hwnd, edit->Text().c_str());
        syncingText_ = false;
      }
      SendMessageA(node.hwnd, EM_SETSEL, static_cast<WPARAM>(edit->SelStart()),
                   static_cast<LPARAM>(edit->SelStart() + edit->SelLength()));
    }
  }

  void ApplyPosition(TControl* control, Node& node) override {
    if (node.kind != Kind::Progress) return;
    auto* bar = static_cast<TProgressBar*>(control);
    SendMessageA(node.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar->Min()),
                 static_cast<LPARAM>(bar->Max() > bar->Min() ? bar->Max() : bar->Min() + 1));
    SendMessageA(node.hwnd, PBM_SETPOS, static_cast<WPARAM>(bar->Position()), 0);
  }

  void Reparent(TControl* control, Node& node) {
    auto p = control->Parent() != nullptr ? nodes_.find(control->Parent()) : nodes_.end();
    if (p == nodes_.end()) {
      // No parent with a window: the control is not drawn until it has one.
      ControlDestroying(control);
      return;
    }
    SetParent(node.hwnd, p->second.hwnd);
    Place(control, node);
  }

  void SyncFocus(TForm* form) {
    TWinControl* active = form->ActiveControl();
    if (active == nullptr) return;
    auto target = nodes_.find(active);
    auto window = nodes_.find(form);
    if (target == nodes_.end() || window == nodes_.end()) return;
    if (GetActiveWindow() != window->second.hwnd && GetForegroundWindow() != window->second.hwnd) return;
    syncingFocus_ = true;
    SetFocus(target->second.hwnd);
    syncingFocus_ = false;
  }

  // ---- the memo: drawn here, line by line as the model wraps it, so that
  // the lines the model counts are exactly the lines on the screen.
  void UpdateMemo(TMemo* memo, Node& node, bool followModel) {
    const int lines = static_cast<int>(memo->Segments().size());
    const int page = memo->VisibleLineCount();
    if (followModel) node.viewTop = memo->TopLine();
    node.viewTop = std::max(0, std::min(node.viewTop, std::max(0, lines - page)));
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = std::max(0, lines - 1);
    si.nPage = static_cast<UINT>(page);
    si.nPos = node.viewTop;
    if (memo->ScrollBars() == ssVertical || memo->ScrollBars() == ssBoth) SetScrollInfo(node.hwnd, SB_VERT, &si, TRUE);
    InvalidateRect(node.hwnd, nullptr, TRUE);
  }

  void ScrollMemo(TMemo* memo, int code) {
    Node& node = nodes_[memo];
    const int page = memo->VisibleLineCount();
    int top = node.viewTop;
    switch (code) {
      case SB_LINEUP: top -= 1; break;
      case SB_LINEDOWN: top += 1; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(node.hwnd, SB_VERT, &si);
        top = si.nTrackPos;
        break;
      }
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = 1 << 30; break;
      default: return;
    }
    node.viewTop = top;
    UpdateMemo(memo, node, false);
  }

  void PaintMemo(HWND hwnd, TMemo* memo) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, BrushOf(memo->Color()));
    HGDIOBJ old = SelectObject(dc, FontOf(*memo->Font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorRefOf(memo->Font->Color()));
    const int lineHeight = TextHeight(*memo->Font, std::string());
    const std::vector<TMemo::Segment>& segments = memo->Segments();
    const std::string& text = memo->Text();
    const int top = nodes_.count(memo) != 0 ? nodes_[memo].viewTop : memo->TopLine();
    int y = 0;
    for (int i = top; i < static_cast<int>(segments.size()) && y < client.bottom; ++i, y += lineHeight) {
      const TMemo::Segment& s = segments[static_cast<size_t>(i)];
      int length = s.length;
      while (length > 0 && (text[static_cast<size_t>(s.start + length - 1)] == '\n' ||
                            text[static_cast<size_t>(s.start + length - 1)] == '\r')) {
        --length;
      }
      TextOutA(dc, 0, y, text.data() + s.start, length);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
  }

  // ---- panels: their bevels and their caption
  void PaintPanel(HWND hwnd, TPanel* panel) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, BrushOf(panel->Color()));
    auto edge = [&](TBevelCut cut, bool outer) {
      if (cut == bvNone) return;
      UINT kind = 0;
      if (cut == bvRaised) kind = outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER;
      if (cut == bvLowered) kind = outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER;
      for (int i = 0; i < panel->BevelWidth(); ++i) {
        if (kind != 0) DrawEdge(dc, &r, kind, BF_RECT);
        InflateRect(&r, -1, -1);
      }
    };
    edge(panel->BevelOuter(), true);
    InflateRect(&r, -panel->BorderWidth(), -panel->BorderWidth());
    edge(panel->BevelInner(), false);
    if (!panel->Caption().empty()) {
      HGDIOBJ old = SelectObject(dc, FontOf(*panel->Font));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ColorRefOf(panel->Font->Color()));
      std::string caption = panel->Caption();
      DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
    }
    EndPaint(hwnd, &ps);
  }

  // ---- menus
  void ScheduleMenus() {
    if (menusPending_ || host_ == nullptr) return;
    menusPending_ = true;
    PostMessageA(host_, kMenuMessage, 0, 0);
  }

  void BuildMenu(TForm* form, HWND hwnd) {
    HMENU old = GetMenu(hwnd);
    TMainMenu* menu = form->Menu();
    if (menu == nullptr) {
      if (old != nullptr) {
        SetMenu(hwnd, nullptr);
        DestroyMenu(old);
      }
      return;
    }
    HMENU bar = CreateMenu();
    Collect(menu->Items, bar);
    SetMenu(hwnd, bar);
    if (old != nullptr) DestroyMenu(old);
    DrawMenuBar(hwnd);
  }

  // The entries a menu shows; hidden entries (and what lies in them) are
  // left out, so that neither a click nor an accelerator can reach them.
  void Collect(TMenuItem* parent, HMENU into) {
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem* item = parent->Items(i);
      if (!item->Visible()) continue;
      if (item->IsLine()) {
        AppendMenuA(into, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const UINT grayed = item->Enabled() ? 0 : MF_GRAYED;
      bool hasVisibleChild = false;
      for (int k = 0; k < item->Count(); ++k) hasVisibleChild = hasVisibleChild || item->Items(k)->Visible();
      if (hasVisibleChild) {
        HMENU popup = CreatePopupMenu();
        Collect(item, popup);
        AppendMenuA(into, MF_POPUP | MF_STRING | grayed, reinterpret_cast<UINT_PTR>(popup), item->Caption().c_str());
      } else {
        // Each entry keeps its command id for its life, whichever form's menu
        // is built again.
        auto known = itemIds_.find(item);
        UINT id = 0;
        if (known != itemIds_.end()) {
          id = known->second;
        } else {
          id = nextMenuId_++;
          itemIds_[item] = id;
          menuIds_[id] = item;
        }
        AppendMenuA(into, MF_STRING | grayed | (item->Checked() ? MF_CHECKED : 0), id, item->Caption().c_str());
      }
    }
  }

  HINSTANCE instance_ = nullptr;
  HWND host_ = nullptr;
  HWND appWindow_ = nullptr;
  std::atomic<HWND> appHandle_{nullptr};
  std::atomic<HWND> mainWindow_{nullptr};
  std::atomic<bool> wakePosted_{false};
  // Where the GUI thread is for WakeUp: busy (wake it by message), waiting
  // in ServeOnce's system wait (set the event), or already signalled there;
  // asleep in a quiet round (end the sleep), or already told there.
  enum : int { kLoopBusy, kLoopWaiting, kLoopSignalled, kLoopQuiet, kLoopPosted };
  std::atomic<int> loopWake_{kLoopBusy};
  QuietSleep quiet_;
  DWORD lastCallAt_ = timeGetTime() - kFlowMs;  // when calls last ran in ServeOnce
  DWORD lookDue_ = 0;                           // the next look into the queue
  HANDLE wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset
  std::atomic<uint64_t> ownWakes_{0};
  std::atomic<uint64_t> eventWakes_{0};
  std::atomic<uint64_t> messageWakes_{0};
  HDC measureDc_ = nullptr;
  FrameMetrics frame_ = {};
  std::unordered_map<TControl*, Node> nodes_;
  std::unordered_map<HWND, TControl*> controls_;
  std::map<UINT, TMenuItem*> menuIds_;
  std::map<TMenuItem*, UINT> itemIds_;
  UINT nextMenuId_ = kFirstMenuId;
  struct ArmedTimer {
    TTimer* timer = nullptr;
    DWORD interval = 1;
    DWORD due = 0;
  };
  std::map<UINT_PTR, ArmedTimer> timers_;
  UINT_PTR nextTimerId_ = 1;
  std::map<std::string, HFONT> fonts_;
  std::map<COLORREF, HBRUSH> brushes_;
  bool menusPending_ = false;
  bool syncingFocus_ = false;
  bool syncingText_ = false;

 public:
  static Win32Backend& Self() {
    // Never destroyed: forms destroyed at process exit still report to it.
    static Win32Backend* backend = new Win32Backend;
    return *backend;
  }
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Win32Backend::Self().Handle(hwnd, message, wParam, lParam);
}

}  // namespace

WakeCounts CountWakeUps() { return Win32Backend::Self().Wakes(); }

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  Win32Backend& backend = Win32Backend::Self();
  backend.Start();
  SetBackend(&backend);
  SetTimerService(&backend);
}

}  // namespace win32
}  // namespace toolkit
