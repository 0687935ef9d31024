// What a backend of the toolkit implements, and the services the toolkit's
// model offers to backends.
//
// The model (forms, controls, menus, threads) holds every property and all
// behaviour: focus, Enter and Escape, modal results, memo lines, ownership.
// A backend only draws the model, delivers the user's input back to it
// (through the same calls a program makes: TButton::Click,
// TMenuItem::Click, TForm::DialogKey, TEdit::SetText ...), runs the event
// loop and answers text metrics. Every method is called on the GUI thread
// except WakeUp.
#pragma once

#include <string>
#include <vector>

#include "platform/winapi.h"

class TControl;
class TForm;
class TFont;
class TMenuItem;
class TWinControl;

namespace toolkit {

// What changed on a control or menu entry.
enum class Change {
  Bounds,     // Left, Top, Width, Height
  Visible,    // shown or hidden (a form: opened or closed)
  Enabled,
  Caption,    // caption of a control, a form or a menu entry
  Text,       // text of an edit box or a memo
  Font,
  Color,
  Parent,     // moved to another parent (or none)
  Style,      // any other drawn property: bevels, border, read-only, default/cancel, check mark ...
  Focus,      // the form's active control
  Selection,  // caret or selection of an edit box or memo
  Scroll,     // first displayed line of a memo
  Position,   // progress bar range or position
  Items,      // sub-entries of a menu entry added or removed, a form's menu set
};

// The drawing side of a backend, one method per kind of change, and the one
// dispatch over the kinds of change that every backend shares: a new kind of
// change shows up as a method each backend must give. `Node` is the backend's
// own record of what it drew for a control.
template <class Node>
class ChangeTarget {
 public:
  virtual ~ChangeTarget() = default;

  // A change the model told: applied to what the backend drew for the
  // control, or handed to NotBuilt for a control it has not drawn yet.
  void Changed(TControl* control, Change what) {
    Node* node = NodeOf(control);
    if (node == nullptr) {
      NotBuilt(control, what);
      return;
    }
    ApplyChange(control, *node, what);
  }

  void ApplyChange(TControl* control, Node& node, Change what) {
    switch (what) {
      case Change::Bounds: ApplyBounds(control, node); break;
      case Change::Visible: ApplyVisible(control, node); break;
      case Change::Enabled: ApplyEnabled(control, node); break;
      case Change::Caption: ApplyCaption(control, node); break;
      case Change::Text: ApplyText(control, node); break;
      case Change::Font: ApplyFont(control, node); break;
      case Change::Color: ApplyColor(control, node); break;
      case Change::Parent: ApplyParent(control, node); break;
      case Change::Style: ApplyStyle(control, node); break;
      case Change::Focus: ApplyFocus(control, node); break;
      case Change::Selection: ApplySelection(control, node); break;
      case Change::Scroll: ApplyScroll(control, node); break;
      case Change::Position: ApplyPosition(control, node); break;
      case Change::Items: ApplyItems(control, node); break;
    }
  }

 protected:
  // What the backend drew for `control`, null when nothing yet.
  virtual Node* NodeOf(TControl* control) = 0;
  // A change of a control not drawn yet (see ForUnbuilt).
  virtual void NotBuilt(TControl* control, Change what) = 0;
  virtual void ApplyBounds(TControl* control, Node& node) = 0;
  virtual void ApplyVisible(TControl* control, Node& node) = 0;
  virtual void ApplyEnabled(TControl* control, Node& node) = 0;
  virtual void ApplyCaption(TControl* control, Node& node) = 0;
  virtual void ApplyText(TControl* control, Node& node) = 0;
  virtual void ApplyFont(TControl* control, Node& node) = 0;
  virtual void ApplyColor(TControl* control, Node& node) = 0;
  virtual void ApplyParent(TControl* control, Node& node) = 0;
  virtual void ApplyStyle(TControl* control, Node& node) = 0;
  virtual void ApplyFocus(TControl* control, Node& node) = 0;  // a form's active control
  virtual void ApplySelection(TControl* control, Node& node) = 0;
  virtual void ApplyScroll(TControl* control, Node& node) = 0;
  virtual void ApplyPosition(TControl* control, Node& node) = 0;
  virtual void ApplyItems(TControl* control, Node& node) = 0;  // a form's menu
};

// Frame sizes used to derive client areas and inner widths.
struct FrameMetrics {
  int formBorder;      // each side of a form with a border (not bsNone)
  int captionHeight;   // a form's title bar (not bsNone)
  int menuBarHeight;   // a form's menu bar, while it has a main menu
  int editBorder;      // each side of an edit box or memo
  int scrollBarWidth;  // a vertical scroll bar
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- model notifications
  virtual void ControlChanged(TControl* /*control*/, Change /*what*/) {}
  // The control is being destroyed: only its identity may be used.
  virtual void ControlDestroying(TControl* /*control*/) {}
  virtual void MenuChanged(TMenuItem* /*item*/, Change /*what*/) {}
  virtual void MenuDestroying(TMenuItem* /*item*/) {}

  // ---- metrics. The defaults are the simple deterministic metrics of the
  // headless backend (toolkit/headless/README.md).
  virtual int TextWidth(const TFont& font, const std::string& text);
  virtual int TextHeight(const TFont& font, const std::string& text);
  virtual FrameMetrics Frame() const;
  // Splits one logical line (no CR LF inside) into the lines a word-wrapping
  // text box of the given inner width displays; gives the byte length of each
  // (at least one entry; an empty line gives one entry of 0). The default
  // breaks after the last blank that fits (blanks at a break stay on the upper
  // line), else between characters, never inside a double-byte character.
  virtual std::vector<int> WrapLine(const TFont& font, int width, const std::string& line);
  virtual int ScreenWidth() { return 1024; }
  virtual int ScreenHeight() { return 768; }

  // ---- the event loop
  // Application->Run: serve events until Application->Terminated().
  virtual void RunLoop() {}
  // ShowModal: serve events until form->ModalResult() is not 0. The default
  // closes the form at once with mrCancel.
  virtual void RunModal(TForm* form);
  // Application->ProcessMessages: serve what is pending, without waiting.
  virtual void ProcessMessages() {}
  // A synchronised call was posted; called on the posting thread. The loop
  // must then run RunSynchronizedCalls() on the GUI thread.
  virtual void WakeUp() {}

  // ---- window handles. A backend whose windows are system windows gives
  // their handles here (message boxes need a real owner); null keeps the
  // model's own unique handle. NativeApplicationHandle may be asked from
  // any thread.
  virtual HWND NativeHandle(const TWinControl* /*control*/) { return nullptr; }
  virtual HWND NativeApplicationHandle() { return nullptr; }
};

// What a backend does with a change of a control it has not drawn yet: a
// top-level form that is shown gets its window (*form set); another control
// gets its own once it joins a parent (*parent set) that the backend drew.
enum class UnbuiltChange { Nothing, ShowForm, BuildInParent };
UnbuiltChange ForUnbuilt(TControl* control, Change what, TForm** form, TWinControl** parent);

// The active backend (a backend with the default behaviour until one is set).
Backend& CurrentBackend();
// Installs `backend` (null: the default); it must outlive its use. The
// calling thread becomes the GUI thread.
void SetBackend(Backend* backend);

// The GUI thread: the one that installed the backend (or, before that, the
// first to ask).
bool IsGuiThread();

// Runs, on the GUI thread, every synchronised call (and pending thread start)
// that was posted before this call began; gives how many ran. Calls posted
// meanwhile wait for the next round.
int RunSynchronizedCalls();
// Whether a synchronised call is waiting.
bool HasSynchronizedCalls();
// Waits (real time, at most `ms` milliseconds) until a synchronised call is
// waiting; gives whether one is.
bool WaitForSynchronizedCall(int ms);
// Withdraws every waiting synchronised call and thread start: each waiting
// Synchronize returns without its call having run. For a backend that stops.
void WithdrawAllSynchronizedCalls();

}  // namespace toolkit
