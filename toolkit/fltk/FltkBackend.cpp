/*
 * Maps the toolkit's control and menu model onto FLTK widgets and passes user input from those
 * widgets back into the model. A single FltkBackend, created once and never destroyed, keeps two
 * maps that are filled and emptied together: model control to Node (widget kind, widget, menu bar,
 * menu arrays), and widget back to control. Model changes arrive through ControlChanged and
 * MenuChanged and are applied by the Apply* overrides. A control without a widget is built when
 * its form is shown or when it joins a parent that already has a group widget. Widget callbacks
 * and the Events() hooks that Install connects feed clicks, typing, focus, moves and menu picks
 * back into the model. Menu bars are rebuilt on a zero-delay timeout, and old menu arrays are kept
 * until no menu is open.
 */
#include "toolkit/fltk/FltkBackend.h"

#include "toolkit/fltk/FltkHeaders.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/hooks.h"
#include "toolkit/Backend.h"
#include "toolkit/ComCtrls.h"
#include "toolkit/ExtCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/fltk/FltkInternal.h"
#include "toolkit/fltk/FltkWidgets.h"

namespace toolkit {
namespace fltk {

namespace {

// Frame sizes of the window: the border and title bar that the window
// manager draws around a window, and the menu bar inside it.
const int kFormBorder = 3;
// Subtracted from or added to a window's FLTK position in PlaceForm, Moved and BoundsOf; forms
// with bsNone use 0 for this and the border.
const int kCaptionHeight = 19;
const int kMenuBarHeight = 20;
// Edit boxes and the memo: the sunken box (2) plus the text margin of the
// text display (3) on each side, so that a memo's inner width is exactly the
// width its text is wrapped at.
const int kEditBorder = 5;
// Width of a memo's vertical scroll bar, also reported through Frame(); ApplyStyle sets it to 0
// when the memo has no vertical bar.
const int kScrollBarWidth = 16;

// The widget class Create chose for a control; the Apply* methods switch on it to know which class
// the Fl_Widget pointer may be cast to. Only Form, Panel and Group widgets take children
// (GroupOf).
enum class Kind { Form, Panel, Memo, Progress, Button, Label, Edit, Group, Other };

// One generation of a form's menu entries as FLTK reads them.
struct MenuArrays {
  // FLTK's flat menu layout: a submenu is its own entry with FL_SUBMENU, then its children, then
  // an empty item that closes it; RebuildMenus appends one more empty item to end the whole list.
  std::vector<Fl_Menu_Item> items;
  // Entry texts point into these strings; a deque keeps the earlier strings in place when more are
  // pushed, which a vector would not.
  std::deque<std::string> labels;
};

// What the backend keeps for each built control; bar and menu are only ever set for forms.
struct Node {
  Kind kind;
  Fl_Widget* widget;
  MenuBar* bar = nullptr;                    // forms with a main menu
  // The bar reads items.data() of this generation, so a replaced one goes to retired_ instead of
  // being freed at once.
  std::unique_ptr<MenuArrays> menu;          // what the bar shows
};

// Privately a ChangeTarget<Node>: NodeOf, NotBuilt and the Apply* overrides are this class's side
// of that base.
class FltkBackend : public Backend, private ChangeTarget<Node> {
 public:
  // ---- notifications
  void ControlChanged(TControl* control, Change what) override {
    Claim();
    Changed(control, what);
  }

  // Both maps are cleared first, so later lookups of this control or its widget find nothing.
  void ControlDestroying(TControl* control) override {
    auto it = nodes_.find(control);
    if (it == nodes_.end()) return;
    Fl_Widget* widget = it->second.widget;
    const bool form = it->second.kind == Kind::Form;
    nodes_.erase(it);
    controls_.erase(widget);
    if (exiting_) return;  // the process is ending; its windows go with it
    // The focus is dropped if it lies inside the widget, so FLTK does not keep it on a widget that
    // is about to be deleted.
    if (Fl::focus() != nullptr && widget->contains(Fl::focus())) Fl::focus(nullptr);
    if (Fl_Group* group = widget->as_group()) {
      // Children the model still knows are not ours to delete here.
      for (int i = group->children() - 1; i >= 0; --i) {
        Fl_Widget* child = group->child(i);
        if (controls_.count(child) != 0) group->remove(child);
      }
    }
    // A form's window is top-level, so only other widgets are taken out of their group first.
    if (!form && widget->parent() != nullptr) widget->parent()->remove(widget);
    // Deferred: the widget may be the one whose callback is running.
    widget->hide();
    Fl::delete_widget(widget);
  }

  // Any item change rebuilds every menu bar as a whole, at most once per turn of the loop.
  void MenuChanged(TMenuItem* /*item*/, Change /*what*/) override {
    Claim();
    ScheduleMenus();
  }

  // The item leaves liveItems_, and entries still on screen that point at it are set to null, so
  // MenuPicked ignores a pick of it until the rebuild replaces the arrays.
  void MenuDestroying(TMenuItem* item) override {
    liveItems_.erase(item);
    for (auto& entry : nodes_) {
      if (!entry.second.menu) continue;
      for (Fl_Menu_Item& m : entry.second.menu->items) {
        if (m.user_data_ == item) m.user_data_ = nullptr;
      }
    }
    ScheduleMenus();
  }

  // ---- metrics
  int TextWidth(const TFont& font, const std::string& text) override {
    Claim();
    return MeasureWidth(font, text);
  }
  int TextHeight(const TFont& font, const std::string& /*text*/) override {
    Claim();
    return MeasureHeight(font);
  }
  // Only constants, so the model can lay itself out without opening a display.
  FrameMetrics Frame() const override {
    FrameMetrics frame;
    frame.formBorder = kFormBorder;
    frame.captionHeight = kCaptionHeight;
    frame.menuBarHeight = kMenuBarHeight;
    frame.editBorder = kEditBorder;
    frame.scrollBarWidth = kScrollBarWidth;
    return frame;
  }
  std::vector<int> WrapLine(const TFont& font, int width, const std::string& line) override {
    return fltk::WrapLine(font, width, line);
  }
  // Size of screen 0; EnsureDisplay comes first so that the query has a display to ask.
  int ScreenWidth() override {
    int x, y, w, h;
    EnsureDisplay();
    Fl::screen_xywh(x, y, w, h, 0);
    return w;
  }
  int ScreenHeight() override {
    int x, y, w, h;
    EnsureDisplay();
    Fl::screen_xywh(x, y, w, h, 0);
    return h;
  }

  // ---- the event loop
  void RunLoop() override {
    Claim();
    ArmExitGuard();
    ServeUntil([] { return false; });
  }

  // Serves events until the form has a modal result, has lost its node, or has a hidden window. A
  // window hidden while ModalResult is still mrNone makes the form return mrCancel.
  void RunModal(TForm* form) override {
    Claim();
    ArmExitGuard();
    ServeUntil([&] {
      if (form->ModalResult() != mrNone) return true;
      auto it = nodes_.find(form);
      return it == nodes_.end() || !it->second.widget->visible();
    });
    if (form->ModalResult() == mrNone) form->SetModalResult(mrCancel);
  }

  // Fl::check handles the pending events without waiting, then the queued synchronized calls run.
  void ProcessMessages() override {
    Claim();
    Fl::check();
    if (HasSynchronizedCalls()) RunSynchronizedCalls();
  }

  void WakeUp() override { WakeLoop(); }

  // The thread that installed the backend at static initialisation is the
  // GUI thread, but static objects initialised after the installer may have
  // forgotten that. Every call that only the GUI thread makes says so again;
  // the main window's construction makes such calls long before the tick
  // thread exists.
  void Claim() {
    if (!IsGuiThread()) SetBackend(this);
  }

  // ---- input from the widgets
  void Focused(Fl_Widget* widget) {
    if (syncingFocus_) return;
    auto it = controls_.find(widget);
    if (it == controls_.end()) return;
    if (auto* win = dynamic_cast<TWinControl*>(it->second)) win->SetFocus();
  }

  // Any key other than FL_Escape is passed to the form as Enter.
  bool DialogKey(Fl_Window* window, int key) {
    auto it = controls_.find(window);
    if (it == controls_.end()) return false;
    auto* form = static_cast<TForm*>(it->second);
    return form->DialogKey(key == FL_Escape ? TDialogKey::Escape : TDialogKey::Enter);
  }

  // The focus moves through the focusable tab stops of the form in the
  // toolkit's tab order, as on the platform the program was written for.
  bool Navigate(Fl_Window* window, bool backwards) {
    auto it = controls_.find(window);
    if (it == controls_.end()) return false;
    return static_cast<TForm*>(it->second)->SelectNext(backwards);
  }

  // Picks the form's first control when none is active, then moves FLTK's focus to that control's
  // widget. Returns false when there is no built widget to focus. When take_focus refuses,
  // Fl::focus sets the focus directly.
  bool ChooseFocus(Fl_Window* window) {
    auto it = controls_.find(window);
    if (it == controls_.end()) return false;
    auto* form = static_cast<TForm*>(it->second);
    if (form->ActiveControl() == nullptr) form->SelectFirst();
    auto target = form->ActiveControl() != nullptr ? nodes_.find(form->ActiveControl()) : nodes_.end();
    if (target == nodes_.end()) return false;
    syncingFocus_ = true;
    if (!target->second.widget->take_focus()) Fl::focus(target->second.widget);
    syncingFocus_ = false;
    return true;
  }

  void ButtonClicked(Fl_Widget* widget) {
    auto it = controls_.find(widget);
    if (it != controls_.end()) it->second->Click();
  }

  // Copies the typed text into the model with syncingText_ set, so ApplyText and ApplySelection
  // leave the input alone while the model reports its own change. Text equal to the model's is
  // ignored.
  void EditChanged(Fl_Widget* widget) {
    auto it = controls_.find(widget);
    if (it == controls_.end()) return;
    auto* edit = static_cast<TEdit*>(it->second);
    std::string typed = FromDisplay(static_cast<Fl_Input*>(widget)->value());
    if (typed == edit->Text()) return;
    syncingText_ = true;
    edit->SetText(typed);
    syncingText_ = false;
    // Keep the model's caret where the user's is.
    auto* input = static_cast<Fl_Input*>(widget);
    // position() is a byte offset into the display text. The prefix up to it is converted back to
    // model text, and the length of that gives the model's caret, even when the two encodings
    // differ in length.
    edit->SetSelStart(static_cast<int>(FromDisplay(std::string(input->value(), static_cast<size_t>(input->position())).c_str()).size()));
    edit->SetSelLength(0);
  }

  void WindowClosing(Fl_Widget* window) {
    // FLTK also calls this for an Escape no widget took; only the close
    // button closes a window.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto it = controls_.find(window);
    if (it == controls_.end()) return;
    static_cast<TForm*>(it->second)->Close();
  }

  void MenuPicked(void* data) {
    auto* item = static_cast<TMenuItem*>(data);
    // FLTK flips a check mark itself; the model's marks are shown again.
    ScheduleMenus();
    // The item comes from the entry's user_data_. An item destroyed since the arrays were built is
    // null or missing from liveItems_, and it is not clicked.
    if (item == nullptr || liveItems_.count(item) == 0) return;
    item->Click();
  }

  // Writes a window's position on the screen back into its form, so that
  // Left and Top stay true after the user moves the window.
  void Moved(Fl_Window* window) {
    auto it = controls_.find(window);
    if (it == controls_.end()) return;
    auto* form = dynamic_cast<TForm*>(it->second);
    if (form == nullptr || TopForm(form) == nullptr) return;
    const int left = window->x() - BorderOf(form);
    const int top = window->y() - BorderOf(form) - CaptionOf(form);
    if (left == form->Left() && top == form->Top()) return;
    // The form's Bounds change places the window where it already is.
    form->SetBounds(left, top, form->Width(), form->Height());
  }

  // The application handle stands for the main form; any other handle is matched against the built
  // controls and resolved to the form holding it. A shown window reports its outer frame from
  // FLTK: a 200x150 window of a bordered form gives w 206 and h 175. Otherwise the model's own
  // bounds are returned.
  bool BoundsOf(HWND handle, int& x, int& y, int& w, int& h) {
    if (handle == nullptr) return false;
    TForm* target = nullptr;
    if (handle == Application->Handle()) {
      target = Application->MainForm();
    } else {
      for (auto& entry : nodes_) {
        auto* win = dynamic_cast<TWinControl*>(entry.first);
        if (win != nullptr && win->Handle() == handle) {
          target = win->ParentForm();
          break;
        }
      }
    }
    if (target == nullptr) return false;
    auto it = nodes_.find(target);
    if (it != nodes_.end() && static_cast<Fl_Window*>(it->second.widget)->shown()) {
      const int border = BorderOf(target);
      const int caption = CaptionOf(target);
      Fl_Widget* window = it->second.widget;
      x = window->x() - border;
      y = window->y() - border - caption;
      w = window->w() + 2 * border;
      h = window->h() + 2 * border + caption;
    } else {
      x = target->Left();
      y = target->Top();
      w = target->Width();
      h = target->Height();
    }
    return true;
  }

 private:
  static int BorderOf(const TForm* form) { return form->BorderStyle() == bsNone ? 0 : kFormBorder; }
  static int CaptionOf(const TForm* form) { return form->BorderStyle() == bsNone ? 0 : kCaptionHeight; }
  static int MenuHeightOf(const TForm* form) { return form->Menu() != nullptr ? kMenuBarHeight : 0; }

  // Null for anything but a form without a parent, so a form placed inside another control is laid
  // out as an ordinary control.
  static TForm* TopForm(TControl* control) {
    auto* form = dynamic_cast<TForm*>(control);
    return form != nullptr && form->Parent() == nullptr ? form : nullptr;
  }

  // A change of a control that has no widget yet: a form that is shown gets
  // its window; a control that joins a parent with a widget gets its own.
  Node* NodeOf(TControl* control) override {
    auto it = nodes_.find(control);
    return it == nodes_.end() ? nullptr : &it->second;
  }

  // ForUnbuilt picks the case. Building in a parent waits until that parent has a group widget;
  // Build then also builds the control's children.
  void NotBuilt(TControl* control, Change what) override {
    TForm* form = nullptr;
    TWinControl* parent = nullptr;
    const UnbuiltChange todo = ForUnbuilt(control, what, &form, &parent);
    if (todo == UnbuiltChange::ShowForm) ShowForm(form);
    if (todo == UnbuiltChange::BuildInParent && nodes_.count(parent) != 0 && GroupOf(parent) != nullptr) Build(control);
  }

  // Null for controls without a node and for kinds whose widget holds no children. Build and
  // Reparent use this to tell whether the parent can take a widget yet.
  Fl_Group* GroupOf(TControl* control) {
    auto it = nodes_.find(control);
    if (it == nodes_.end()) return nullptr;
    switch (it->second.kind) {
      case Kind::Form:
      case Kind::Panel:
      case Kind::Group:
        return it->second.widget->as_group();
      default:
        return nullptr;
    }
  }

  // ---- building
  FormWindow* EnsureWindow(TForm* form) {
    // Returns the existing window, or creates one and fills it in this order: menu bar, children,
    // caption, color, placement. Fl_Group::current is cleared while the window is created, so FLTK
    // adds it to no open group, and is restored afterwards.
    auto it = nodes_.find(form);
    if (it != nodes_.end()) return static_cast<FormWindow*>(it->second.widget);
    EnsureDisplay();
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* window = new FormWindow(std::max(1, form->ClientWidth()), std::max(1, form->ClientHeight()));
    window->end();
    Fl_Group::current(saved);
    window->resizable(nullptr);
    window->callback([](Fl_Widget* w, void* self) { static_cast<FltkBackend*>(self)->WindowClosing(w); }, this);
    Node node;
    node.kind = Kind::Form;
    node.widget = window;
    nodes_[form] = std::move(node);
    controls_[window] = form;
    SetUpMenuBar(form);
    for (int i = 0; i < form->ControlCount(); ++i) Build(form->Controls(i));
    ApplyCaption(form, nodes_[form]);
    ApplyColor(form, nodes_[form]);
    PlaceForm(form);
    return window;
  }

  // The tests run in this order and the first match wins. Any other TWinControl becomes a plain
  // container, and anything else an Fl_Box. Every widget starts at 1x1, and Place sizes it later.
  Fl_Widget* Create(TControl* control, Kind& kind) {
    if (dynamic_cast<TPanel*>(control) != nullptr) {
      kind = Kind::Panel;
      auto* panel = new PanelGroup(0, 0, 1, 1);
      panel->end();
      panel->resizable(nullptr);
      panel->box(FL_FLAT_BOX);
      panel->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
      return panel;
    }
    if (dynamic_cast<TMemo*>(control) != nullptr) {
      kind = Kind::Memo;
      auto* memo = new MemoDisplay(0, 0, 1, 1);
      memo->box(FL_DOWN_BOX);
      memo->scrollbar_width(kScrollBarWidth);
      memo->scrollbar_align(FL_ALIGN_RIGHT);
      memo->cursor_style(Fl_Text_Display::CARET_CURSOR);
      memo->hide_cursor();
      return memo;
    }
    if (dynamic_cast<TProgressBar*>(control) != nullptr) {
      kind = Kind::Progress;
      auto* bar = new Fl_Progress(0, 0, 1, 1);
      bar->box(FL_THIN_DOWN_BOX);
      bar->selection_color(fl_rgb_color(0, 0, 128));
      return bar;
    }
    if (dynamic_cast<TButton*>(control) != nullptr) {
      kind = Kind::Button;
      auto* button = new PushButton(0, 0, 1, 1);
      button->box(FL_UP_BOX);
      button->down_box(FL_DOWN_BOX);
      button->callback([](Fl_Widget* w, void* self) { static_cast<FltkBackend*>(self)->ButtonClicked(w); }, this);
      return button;
    }
    if (dynamic_cast<TLabel*>(control) != nullptr) {
      kind = Kind::Label;
      auto* label = new LabelBox(0, 0, 1, 1);
      label->box(FL_NO_BOX);
      return label;
    }
    if (dynamic_cast<TEdit*>(control) != nullptr) {
      kind = Kind::Edit;
      auto* edit = new EditInput(0, 0, 1, 1);
      edit->box(FL_DOWN_BOX);
      // FL_WHEN_CHANGED runs the callback on every edit, not only on Enter or when the field is
      // left.
      edit->when(FL_WHEN_CHANGED);
      edit->callback([](Fl_Widget* w, void* self) { static_cast<FltkBackend*>(self)->EditChanged(w); }, this);
      return edit;
    }
    if (dynamic_cast<TWinControl*>(control) != nullptr) {
      kind = Kind::Group;
      auto* group = new ContainerGroup(0, 0, 1, 1);
      group->end();
      group->resizable(nullptr);
      return group;
    }
    kind = Kind::Other;
    return new Fl_Box(0, 0, 1, 1);
  }

  // Does nothing for a control that is already built, or when its parent has no group widget.
  // Every property is applied before Place. Children are built last, so that they find this
  // control's group.
  void Build(TControl* control) {
    if (nodes_.count(control) != 0) return;
    Fl_Group* parent = GroupOf(control->Parent());
    if (parent == nullptr) return;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    Kind kind = Kind::Other;
    Fl_Widget* widget = Create(control, kind);
    Fl_Group::current(saved);
    parent->add(widget);
    Node node;
    node.kind = kind;
    node.widget = widget;
    nodes_[control] = std::move(node);
    controls_[widget] = control;
    // Looked up again, so that n refers to the entry stored in the map and not to the moved-from
    // local.
    Node& n = nodes_[control];
    ApplyFont(control, n);
    ApplyColor(control, n);
    ApplyCaption(control, n);
    ApplyStyle(control, n);
    ApplyEnabled(control, n);
    ApplyText(control, n);
    ApplyPosition(control, n);
    if (control->Visible()) {
      widget->show();
    } else {
      widget->hide();
    }
    Place(control);
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
      for (int i = 0; i < win->ControlCount(); ++i) Build(win->Controls(i));
    }
  }

  // ---- geometry
  void PlaceForm(TForm* form) {
    auto it = nodes_.find(form);
    if (it == nodes_.end()) return;
    auto* window = static_cast<FormWindow*>(it->second.widget);
    const int w = std::max(1, form->ClientWidth());
    const int h = std::max(1, form->ClientHeight() + MenuHeightOf(form));
    window->resize(form->Left() + BorderOf(form), form->Top() + BorderOf(form) + CaptionOf(form), w, h);
    const bool sizeable = form->BorderStyle() == bsSizeable || form->BorderStyle() == bsSizeToolWin;
    if (sizeable) {
      window->size_range(1, 1);
    } else {
      // Minimum equal to maximum, so the user cannot resize a form that is not sizeable.
      window->size_range(w, h, w, h);
    }
    window->ForcePosition();
    if (it->second.bar != nullptr) it->second.bar->resize(0, 0, w, kMenuBarHeight);
    for (int i = 0; i < form->ControlCount(); ++i) Place(form->Controls(i));
    window->redraw();
  }

  // Window coordinates of a control's top left corner.
  void Origin(TControl* control, int& x, int& y) {
    x = 0;
    y = 0;
    TControl* c = control;
    for (; c != nullptr && TopForm(c) == nullptr; c = c->Parent()) {
      x += c->Left();
      y += c->Top();
    }
    if (TForm* form = c != nullptr ? TopForm(c) : nullptr) y += MenuHeightOf(form);
  }

  // Negative sizes become 0. A memo wraps again because its width may have changed. Children are
  // placed again because their window coordinates depend on this control's position.
  void Place(TControl* control) {
    auto it = nodes_.find(control);
    if (it == nodes_.end()) return;
    int x, y;
    Origin(control, x, y);
    Fl_Widget* widget = it->second.widget;
    widget->resize(x, y, std::max(0, control->Width()), std::max(0, control->Height()));
    if (it->second.kind == Kind::Memo) ApplyWrap(static_cast<TMemo*>(control), it->second);
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
      for (int i = 0; i < win->ControlCount(); ++i) Place(win->Controls(i));
    }
    widget->redraw();
    if (widget->parent() != nullptr) widget->parent()->redraw();
  }

  // ---- showing
  void ShowForm(TForm* form) {
    FormWindow* window = EnsureWindow(form);
    if (form->Modal()) {
      window->set_modal();
    } else {
      window->clear_modal_states();
    }
    window->show();
    SyncFocus(form);
  }

  // Only for shown windows. Skipped when FLTK's focus is already on the widget; syncingFocus_
  // keeps Focused from pushing the change back into the model.
  void SyncFocus(TForm* form) {
    auto it = nodes_.find(form);
    if (it == nodes_.end() || !static_cast<Fl_Window*>(it->second.widget)->shown()) return;
    TWinControl* active = form->ActiveControl();
    auto target = active != nullptr ? nodes_.find(active) : nodes_.end();
    if (target == nodes_.end()) return;
    Fl_Widget* widget = target->second.widget;
    if (Fl::focus() == widget) return;
    syncingFocus_ = true;
    if (!widget->take_focus()) Fl::focus(widget);
    syncingFocus_ = false;
  }

  // ---- properties
  void ApplyBounds(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      PlaceForm(static_cast<TForm*>(control));
    } else {
      Place(control);
    }
  }
  void ApplyParent(TControl* control, Node& node) override { Reparent(control, node); }
  void ApplyFocus(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) SyncFocus(static_cast<TForm*>(control));
  }
  // The scroll position is set together with the selection: ApplySelection also sets the memo's
  // top line.
  void ApplyScroll(TControl* control, Node& node) override { ApplySelection(control, node); }
  // For forms the menu bar is set up again and the window placed anew, because adding or removing
  // the bar changes the window's height.
  void ApplyItems(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      SetUpMenuBar(static_cast<TForm*>(control));
      PlaceForm(static_cast<TForm*>(control));
    }
  }

  // Forms go through ShowForm, so the window is built and focused when shown. Other widgets redraw
  // their parent so the area they leave is repainted.
  void ApplyVisible(TControl* control, Node& node) override {
    if (node.kind == Kind::Form) {
      if (control->Visible()) {
        ShowForm(static_cast<TForm*>(control));
      } else {
        node.widget->hide();
      }
      return;
    }
    if (control->Visible()) {
      node.widget->show();
    } else {
      node.widget->hide();
    }
    if (node.widget->parent() != nullptr) node.widget->parent()->redraw();
  }

  void ApplyEnabled(TControl* control, Node& node) override {
    if (control->Enabled()) {
      node.widget->activate();
    } else {
      node.widget->deactivate();
    }
  }

  void ApplyCaption(TControl* control, Node& node) override {
    switch (node.kind) {
      case Kind::Form: {
        const std::string caption = ToDisplay(control->Caption());
        auto* window = static_cast<Fl_Window*>(node.widget);
        // The title is copied only when it differs from the current label.
        if (window->label() == nullptr || caption != window->label()) window->copy_label(caption.c_str());
        break;
      }
      case Kind::Button:
      case Kind::Panel:
        node.widget->copy_label(LabelText(ToDisplay(control->Caption())).c_str());
        break;
      // LabelBox draws its own text member, so that member is set directly and the parent is
      // redrawn behind it.
      case Kind::Label: {
        auto* label = static_cast<LabelBox*>(node.widget);
        label->text = ToDisplay(static_cast<TLabel*>(control)->DisplayText());
        label->redraw();
        if (label->parent() != nullptr) label->parent()->redraw();
        break;
      }
      default:
        break;
    }
  }

  void ApplyFont(TControl* control, Node& node) override {
    const TFont& font = *control->Font;
    const Fl_Font face = FaceOf(font);
    const int size = PixelSizeOf(font);
    const Fl_Color color = ColorOf(font.Color());
    switch (node.kind) {
      case Kind::Button:
      case Kind::Panel:
        node.widget->labelfont(face);
        node.widget->labelsize(size);
        node.widget->labelcolor(color);
        break;
      case Kind::Label: {
        auto* label = static_cast<LabelBox*>(node.widget);
        label->face = face;
        label->size = size;
        label->labelcolor(color);
        break;
      }
      case Kind::Memo: {
        auto* memo = static_cast<MemoDisplay*>(node.widget);
        memo->textfont(face);
        memo->textsize(size);
        memo->textcolor(color);
        // The wrap is redone because a new text size moves where lines break.
        ApplyWrap(static_cast<TMemo*>(control), node);
        break;
      }
      case Kind::Edit: {
        auto* edit = static_cast<EditInput*>(node.widget);
        edit->textfont(face);
        edit->textsize(size);
        edit->textcolor(color);
        break;
      }
      default:
        break;
    }
    node.widget->redraw();
  }

  void ApplyColor(TControl* control, Node& node) override {
    node.widget->color(ColorOf(control->Color()));
    node.widget->redraw();
  }

  void ApplyStyle(TControl* control, Node& node) override {
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
      // TabStop only decides whether a non-container widget shows a focus box.
      if (node.kind != Kind::Form && node.kind != Kind::Panel && node.kind != Kind::Group) {
        if (win->TabStop()) {
          node.widget->set_visible_focus();
        } else {
          node.widget->clear_visible_focus();
        }
      }
    }
    switch (node.kind) {
      case Kind::Form:
        PlaceForm(static_cast<TForm*>(control));
        break;
      case Kind::Panel: {
        auto* model = static_cast<TPanel*>(control);
        auto* panel = static_cast<PanelGroup*>(node.widget);
        panel->outer = model->BevelOuter();
        panel->inner = model->BevelInner();
        panel->bevelWidth = model->BevelWidth();
        panel->borderWidth = model->BorderWidth();
        panel->redraw();
        break;
      }
      case Kind::Button: {
        auto* button = static_cast<PushButton*>(node.widget);
        button->isDefault = static_cast<TButton*>(control)->Default();
        button->redraw();
        break;
      }
      case Kind::Memo: {
        auto* model = static_cast<TMemo*>(control);
        auto* memo = static_cast<MemoDisplay*>(node.widget);
        const bool vertical = model->ScrollBars() == ssVertical || model->ScrollBars() == ssBoth;
        // A width of 0 hides the vertical bar, unless the memo's ScrollBars is ssVertical or
        // ssBoth.
        memo->scrollbar_width(vertical ? kScrollBarWidth : 0);
        ApplyWrap(model, node);
        break;
      }
      case Kind::Edit: {
        auto* model = static_cast<TEdit*>(control);
        // MaxLength 0 or less sets no limit in the model; the input then gets 32767.
        static_cast<EditInput*>(node.widget)->maximum_size(model->MaxLength() > 0 ? model->MaxLength() : 32767);
        break;
      }
      default:
        break;
    }
  }

  // The memo wraps exactly at the model's inner width, so that the lines the
  // model counts are the lines on the screen.
  void ApplyWrap(TMemo* model, Node& node) {
    auto* memo = static_cast<MemoDisplay*>(node.widget);
    if (model->WordWrap()) {
      memo->wrap_mode(Fl_Text_Display::WRAP_AT_PIXEL, std::max(1, model->InnerWidth()));
    } else {
      memo->wrap_mode(Fl_Text_Display::WRAP_NONE, 0);
    }
    ApplySelection(model, node);
  }

  void ApplyText(TControl* control, Node& node) override {
    if (node.kind == Kind::Memo) {
      auto* model = static_cast<TMemo*>(control);
      auto* memo = static_cast<MemoDisplay*>(node.widget);
      memo->text->text(ToDisplay(model->Text()).c_str());
      ApplySelection(control, node);
    } else if (node.kind == Kind::Edit) {
      // Skipped while EditChanged writes the model. Otherwise the input is set only when its text
      // differs, so an equal value leaves the user's caret where it is.
      if (syncingText_) return;
      auto* model = static_cast<TEdit*>(control);
      auto* edit = static_cast<EditInput*>(node.widget);
      if (FromDisplay(edit->value()) != model->Text()) edit->value(ToDisplay(model->Text()).c_str());
      ApplySelection(control, node);
    }
  }

  // Model offsets are turned into display offsets with DisplayOffset. Fl_Text_Display::scroll
  // counts lines from 1, hence TopLine + 1.
  void ApplySelection(TControl* control, Node& node) override {
    if (node.kind == Kind::Memo) {
      auto* model = static_cast<TMemo*>(control);
      auto* memo = static_cast<MemoDisplay*>(node.widget);
      const std::string& text = model->Text();
      const int start = DisplayOffset(text, model->SelStart());
      const int end = DisplayOffset(text, model->SelStart() + model->SelLength());
      memo->insert_position(start);
      if (end > start) {
        memo->text->select(start, end);
      } else {
        memo->text->unselect();
      }
      memo->scroll(model->TopLine() + 1, 0);
    } else if (node.kind == Kind::Edit) {
      if (syncingText_) return;
      auto* model = static_cast<TEdit*>(control);
      auto* edit = static_cast<EditInput*>(node.widget);
      const std::string& text = model->Text();
      // position(cursor, mark): the caret goes to the selection's end and the mark to its start.
      edit->position(DisplayOffset(text, model->SelStart() + model->SelLength()), DisplayOffset(text, model->SelStart()));
    }
  }

  void ApplyPosition(TControl* control, Node& node) override {
    if (node.kind != Kind::Progress) return;
    auto* model = static_cast<TProgressBar*>(control);
    auto* bar = static_cast<Fl_Progress*>(node.widget);
    bar->minimum(static_cast<float>(model->Min()));
    // When Max is not above Min, the maximum becomes Min + 1: Min 0, Max 0 gives a range of 0 to
    // 1.
    bar->maximum(static_cast<float>(model->Max() > model->Min() ? model->Max() : model->Min() + 1));
    bar->value(static_cast<float>(model->Position()));
  }

  // Under a parent without a group widget, this control and everything inside it are dropped from
  // the maps, and the widget is detached, hidden and deleted later. Otherwise the widget moves to
  // the new group, leaving its old one first, and is placed again.
  void Reparent(TControl* control, Node& node) {
    Fl_Widget* widget = node.widget;
    Fl_Group* target = GroupOf(control->Parent());
    if (target == nullptr) {
      // No parent with a widget: the control is not drawn until it has one.
      Forget(control);
      if (widget->parent() != nullptr) widget->parent()->remove(widget);
      widget->hide();
      Fl::delete_widget(widget);
      return;
    }
    if (widget->parent() != target) {
      if (widget->parent() != nullptr) widget->parent()->remove(widget);
      target->add(widget);
    }
    Place(control);
  }

  // Drops the widgets of a control and of everything inside it from the maps
  // (the control's own widget deletes the others with itself).
  void Forget(TControl* control) {
    // Children are forgotten first; their widgets are deleted together with this control's widget.
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
      for (int i = 0; i < win->ControlCount(); ++i) Forget(win->Controls(i));
    }
    auto it = nodes_.find(control);
    if (it == nodes_.end()) return;
    controls_.erase(it->second.widget);
    nodes_.erase(it);
  }

  // ---- menus
  void SetUpMenuBar(TForm* form) {
    Node& node = nodes_[form];
    auto* window = static_cast<Fl_Group*>(node.widget);
    if (form->Menu() != nullptr && node.bar == nullptr) {
      Fl_Group* saved = Fl_Group::current();
      Fl_Group::current(nullptr);
      node.bar = new MenuBar(0, 0, std::max(1, form->ClientWidth()), kMenuBarHeight);
      Fl_Group::current(saved);
      node.bar->box(FL_FLAT_BOX);
      node.bar->down_box(FL_THIN_UP_BOX);
      node.bar->color(ColorOf(clBtnFace));
      node.bar->textfont(SystemFace());
      node.bar->textsize(SystemSize());
      window->insert(*node.bar, 0);
    } else if (form->Menu() == nullptr && node.bar != nullptr) {
      window->remove(node.bar);
      node.bar->menu(nullptr);
      Fl::delete_widget(node.bar);
      node.bar = nullptr;
      Retire(std::move(node.menu));
    }
    ScheduleMenus();
  }

  // Many changes in one turn cause a single rebuild: the flag stays set until the zero-delay
  // timeout runs RebuildMenus. Nothing is scheduled once the process is exiting.
  void ScheduleMenus() {
    if (menusPending_ || exiting_) return;
    menusPending_ = true;
    Fl::add_timeout(0.0, [](void* self) { static_cast<FltkBackend*>(self)->RebuildMenus(); }, this);
  }

  // Each form with a bar and a menu gets a new generation of arrays, and the old one is retired.
  // Retired arrays are freed only when MenuBar::openMenus is 0, since an open menu may still read
  // them.
  void RebuildMenus() {
    menusPending_ = false;
    for (auto& entry : nodes_) {
      if (entry.second.kind != Kind::Form || entry.second.bar == nullptr) continue;
      TMainMenu* menu = static_cast<TForm*>(entry.first)->Menu();
      if (menu == nullptr) continue;
      auto arrays = std::make_unique<MenuArrays>();
      Collect(menu->Items, *arrays);
      arrays->items.push_back(Fl_Menu_Item());
      entry.second.bar->menu(arrays->items.data());
      entry.second.bar->redraw();
      Retire(std::move(entry.second.menu));
      entry.second.menu = std::move(arrays);
    }
    if (MenuBar::openMenus == 0) retired_.clear();
  }

  // The entries a menu shows; hidden entries (and what lies in them) are
  // left out, so that neither a click nor an accelerator can reach them.
  void Collect(TMenuItem* parent, MenuArrays& out) {
    // When one entry of a menu carries a check mark, every plain entry of it
    // gets the check column, so that the captions stay in line.
    bool anyChecked = false;
    for (int i = 0; i < parent->Count(); ++i) {
      anyChecked = anyChecked || (parent->Items(i)->Visible() && parent->Items(i)->Checked());
    }
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem* item = parent->Items(i);
      if (!item->Visible()) continue;
      if (item->IsLine()) {
        // A separator marks the entry before it with a divider; a separator with nothing before it
        // in the array is dropped.
        if (!out.items.empty()) out.items.back().flags |= FL_MENU_DIVIDER;
        continue;
      }
      liveItems_.insert(item);
      // The label is stored before entry.text points to it, so the pointer stays valid for as long
      // as the arrays do.
      out.labels.push_back(LabelText(ToDisplay(item->Caption())));
      Fl_Menu_Item entry = Fl_Menu_Item();
      entry.text = out.labels.back().c_str();
      // A lambda without captures is needed for FLTK's callback pointer, so the backend is reached
      // through Self() and not through this.
      entry.callback_ = [](Fl_Widget*, void* data) { Self().MenuPicked(data); };
      entry.user_data_ = item;
      entry.labelfont_ = SystemFace();
      entry.labelsize_ = SystemSize();
      if (!item->Enabled()) entry.flags |= FL_MENU_INACTIVE;
      bool hasVisibleChild = false;
      for (int k = 0; k < item->Count(); ++k) hasVisibleChild = hasVisibleChild || item->Items(k)->Visible();
      if (hasVisibleChild) {
        entry.flags |= FL_SUBMENU;
        out.items.push_back(entry);
        Collect(item, out);
        // The empty item closes the submenu that Collect just filled.
        out.items.push_back(Fl_Menu_Item());
      } else {
        // A plain entry that is not checked gets FL_MENU_TOGGLE when a sibling is checked, so it
        // keeps the check column; a checked entry also gets FL_MENU_VALUE.
        if (anyChecked) entry.flags |= FL_MENU_TOGGLE;
        if (item->Checked()) entry.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
        out.items.push_back(entry);
      }
    }
  }

  void Retire(std::unique_ptr<MenuArrays> arrays) {
    if (arrays) retired_.push_back(std::move(arrays));
  }

  // ---- exit
  void ArmExitGuard() {
    // Armed once, by the first RunLoop or RunModal.
    if (exitGuardArmed_) return;
    exitGuardArmed_ = true;
    // Registered after the toolkit's own clean-up, so it runs before it:
    // the forms destroyed at process exit leave their windows to the end of
    // the process instead of tearing them down one by one.
    std::atexit([] { Self().exiting_ = true; });
  }

 public:
  static FltkBackend& Self();

 private:
  // Every built control and its node; a control has a widget exactly while it is in this map.
  std::unordered_map<TControl*, Node> nodes_;
  // Reverse of nodes_, used by widget callbacks; entries are added and erased together with those
  // of nodes_.
  std::unordered_map<Fl_Widget*, TControl*> controls_;
  // Items that Collect showed and that have not been destroyed; MenuPicked clicks only these.
  std::unordered_set<TMenuItem*> liveItems_;
  // Menu arrays no longer shown that an open menu may still read.
  std::vector<std::unique_ptr<MenuArrays>> retired_;
  bool menusPending_ = false;
  // Set while the backend itself moves FLTK's focus, so Focused ignores the change.
  bool syncingFocus_ = false;
  // Set while EditChanged writes typed text into the model, so ApplyText and ApplySelection leave
  // the input alone.
  bool syncingText_ = false;
  bool exitGuardArmed_ = false;
  // Set at process exit: ControlDestroying then only updates the maps, and no further menu
  // rebuilds are scheduled.
  bool exiting_ = false;
};

FltkBackend& FltkBackend::Self() {
  // Never destroyed: forms destroyed at process exit still report to it.
  static FltkBackend* backend = new FltkBackend;
  return *backend;
}

}  // namespace

// Waits up to one second for events, then runs any queued synchronized calls.
void ServeOnce() {
  Fl::wait(1.0);
  if (HasSynchronizedCalls()) RunSynchronizedCalls();
}

bool ApplicationEnding() { return Application->Terminated(); }

bool WindowBoundsOf(HWND handle, int& x, int& y, int& w, int& h) {
  return FltkBackend::Self().BoundsOf(handle, x, y, w, h);
}

// Its body runs once. It installs the backend and the FLTK timer service, routes message boxes and
// work-area queries to FLTK, and connects the widget event hooks to the backend.
void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  FltkBackend& backend = FltkBackend::Self();
  InstallWake();
  SetBackend(&backend);
  SetTimerService(&FltkTimers());
  platform::SetMessageBoxHandler(
      [](HWND owner, const char* text, const char* caption, UINT type) { return MessageBox(owner, text, caption, type); });
  // The work area of screen 0 as a RECT, with right and bottom computed as x + w and y + h: x 0
  // and w 1920 give right 1920.
  platform::SetWorkAreaHandler([] {
    int x, y, w, h;
    EnsureDisplay();
    Fl::screen_work_area(x, y, w, h, 0);
    RECT area;
    area.left = x;
    area.top = y;
    area.right = x + w;
    area.bottom = y + h;
    return area;
  });
  Events().focused = [](Fl_Widget* widget) { FltkBackend::Self().Focused(widget); };
  Events().dialogKey = [](Fl_Window* window, int key) { return FltkBackend::Self().DialogKey(window, key); };
  Events().navigate = [](Fl_Window* window, bool backwards) { return FltkBackend::Self().Navigate(window, backwards); };
  Events().chooseFocus = [](Fl_Window* window) { return FltkBackend::Self().ChooseFocus(window); };
  Events().moved = [](Fl_Window* window) { FltkBackend::Self().Moved(window); };
}

}  // namespace fltk
}  // namespace toolkit
