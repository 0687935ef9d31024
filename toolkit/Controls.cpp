/*
 * Implements the shared behaviour of controls and windowed controls. Most setters store the new
 * value and, only when it differs, report a Change through Changed to the current backend. A
 * parent keeps all its children in controls_ and its windowed children, in tab order, in tabList_;
 * InsertControl and RemoveControl keep both lists and the child's parent_ in step. A child copies
 * its parent's font while parentFont_ is set, and a font change not made by that copying clears
 * the flag. Focus goes through the parent form's active control.
 */
#include "toolkit/Controls.h"

#include <algorithm>

#include "toolkit/Forms.h"

// ---- TControl ----------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), Font(new TFont) {
  // Every change the control's own font reports passes through OwnFontChanged, including the
  // copies made from the parent.
  Font->OnChange = [this](TFont*) { OwnFontChanged(); };
}

TControl::~TControl() {
  // Set first so that any Changed reached during destruction sends nothing after
  // ControlDestroying.
  destroying_ = true;
  toolkit::CurrentBackend().ControlDestroying(this);
  if (parent_ != nullptr) parent_->RemoveControl(this);
  // Unhooked before deletion so the font cannot call back into this half-destroyed control.
  Font->OnChange = nullptr;
  delete Font;
}

void TControl::SetParent(TWinControl* parent) {
  // The old parent lets go before the new one takes the control, so it is never listed under two
  // parents.
  if (parent == parent_ || parent == this) return;
  if (parent_ != nullptr) parent_->RemoveControl(this);
  if (parent != nullptr) parent->InsertControl(this);
  // After joining, a control that follows its parent's font takes the new parent's font at once.
  ParentFontChanged();
  Changed(toolkit::Change::Parent);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(toolkit::Change::Bounds);
}

void TControl::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  Changed(toolkit::Change::Visible);
}

bool TControl::Showing() const {
  // Showing only if it and every ancestor are visible: a visible edit box inside a hidden panel is
  // not showing.
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

void TControl::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Changed(toolkit::Change::Enabled);
}

bool TControl::EffectivelyEnabled() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->enabled_) return false;
  }
  return true;
}

void TControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  CaptionChanged();
  Changed(toolkit::Change::Caption);
}

void TControl::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed(toolkit::Change::Color);
}

TForm* TControl::ParentForm() const {
  const TControl* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  // Null when the topmost ancestor is not a form.
  return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

void TControl::Click() {
  if (OnClick) {
    // A copy: the handler may destroy this control.
    TNotifyEvent handler = OnClick;
    handler(this);
  }
}

void TControl::Changed(toolkit::Change what) const {
  if (destroying_) return;
  toolkit::CurrentBackend().ControlChanged(const_cast<TControl*>(this), what);
}

void TControl::ParentFontChanged() {
  if (!parentFont_ || parent_ == nullptr) return;
  // Marks the copy as inherited, so OwnFontChanged keeps parentFont_ set.
  followingParent_ = true;
  Font->Assign(*parent_->Font);
  followingParent_ = false;
}

void TControl::OwnFontChanged() {
  if (!followingParent_) parentFont_ = false;
  FontChanged();
  Changed(toolkit::Change::Font);
  // Each child that follows its parent's font copies it, and its own OwnFontChanged carries the
  // change further down.
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : self->controls_) child->ParentFontChanged();
  }
}

// ---- TWinControl -------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner), handle_(reinterpret_cast<HWND>(this)) {}

HWND TWinControl::Handle() const {
  HWND native = toolkit::CurrentBackend().NativeHandle(this);
  // The backend's system window handle when it gives one, else the unique handle made from this
  // object's address.
  return native != nullptr ? native : handle_;
}

TWinControl::~TWinControl() {
  // Set here because this destructor runs before TControl's: Changed stays silent while the
  // children below are deleted.
  destroying_ = true;
  // Children go with their parent, whoever owns them.
  while (!controls_.empty()) delete controls_.back();
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  // Only windowed controls join the tab list, in insertion order, which is their first tab order.
  if (auto* win = dynamic_cast<TWinControl*>(control)) tabList_.push_back(win);
}

void TWinControl::RemoveControl(TControl* control) {
  // The parent form is told first, while the control still sits in this parent's lists.
  if (TForm* form = ParentForm()) form->ControlRemoved(control);
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it != controls_.end()) controls_.erase(it);
  auto tab = std::find(tabList_.begin(), tabList_.end(), control);
  if (tab != tabList_.end()) tabList_.erase(tab);
  control->parent_ = nullptr;
}

void TWinControl::SetTabStop(bool value) {
  if (tabStop_ == value) return;
  tabStop_ = value;
  Changed(toolkit::Change::Style);
}

int TWinControl::TabOrder() const {
  TWinControl* parent = Parent();
  if (parent == nullptr) return -1;
  auto it = std::find(parent->tabList_.begin(), parent->tabList_.end(), this);
  return it == parent->tabList_.end() ? -1 : static_cast<int>(it - parent->tabList_.begin());
}

void TWinControl::SetTabOrder(int order) {
  TWinControl* parent = Parent();
  if (parent == nullptr) return;
  auto& list = parent->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Out-of-range orders are clamped: with three siblings, SetTabOrder(9) moves this one to index
  // 2, the end.
  if (order < 0) order = 0;
  if (order > static_cast<int>(list.size())) order = static_cast<int>(list.size());
  list.insert(list.begin() + order, this);
}

void TWinControl::SetImeMode(TImeMode mode) {
  if (imeMode_ == mode) return;
  imeMode_ = mode;
  Changed(toolkit::Change::Style);
}

// Focusable only when shown and enabled all the way up the parent chain.
bool TWinControl::CanFocus() const { return Showing() && EffectivelyEnabled(); }

void TWinControl::SetFocus() {
  TForm* form = ParentForm();
  if (form == nullptr || !CanFocus()) return;
  form->SetActiveControl(this);
}

bool TWinControl::Focused() const {
  TForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this;
}
