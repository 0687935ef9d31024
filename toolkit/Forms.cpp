/*
 * Keeps process-wide lists of all forms and of modal forms, which TScreen reads to give the form
 * count and the active form. TForm derives its client size from the backend's frame metrics, moves
 * keyboard focus by a depth-first tab-order search, and runs a modal loop through the backend
 * while it sits on the modal list. TApplication makes the first created form the main form, shows
 * it in Run and hands the event loop to the backend. Application and Screen are empty handles
 * whose operator-> creates the single objects on first use.
 */
#include "toolkit/Forms.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/AppWindow.h"
#include "toolkit/Backend.h"

namespace {

// Every form that exists, in order of creation, and the modal ones, innermost
// last. Never destroyed: forms may go away during process exit.
std::vector<TForm*>& AllForms() {
  static auto* forms = new std::vector<TForm*>;
  return *forms;
}

std::vector<TForm*>& ModalForms() {
  static auto* forms = new std::vector<TForm*>;
  return *forms;
}

// Removes every occurrence of the form; a form that is not in the list leaves it unchanged.
void Erase(std::vector<TForm*>& list, TForm* form) { list.erase(std::remove(list.begin(), list.end(), form), list.end()); }

bool IsWithin(const TControl* control, const TControl* ancestor) {
  // The walk starts at the control itself, so a control counts as within itself.
  for (const TControl* c = control; c != nullptr; c = c->Parent()) {
    if (c == ancestor) return true;
  }
  return false;
}

// Depth-first, in tab order: the first windowed control accepted by `pick`.
template <class Pick>
TWinControl* FindInTabOrder(const TWinControl* parent, const Pick& pick) {
  // Only windowed children are searched. The stable sort keeps creation order among equal TabOrder
  // values. Each control is tested before its own children, so a panel is offered to `pick` before
  // anything inside it. A `pick` that always returns false makes the search visit every windowed
  // control.
  std::vector<TWinControl*> ordered;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    if (auto* win = dynamic_cast<TWinControl*>(parent->Controls(i))) ordered.push_back(win);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TWinControl* win : ordered) {
    if (pick(win)) return win;
    if (TWinControl* inner = FindInTabOrder(win, pick)) return inner;
  }
  return nullptr;
}

// Only this variable's address is used: it is the application handle whenever the backend has no
// native one.
char g_applicationWindow;

}  // namespace

// ---- TForm -------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner), Canvas(new TCanvas(Font)) {
  // Inside this constructor the call goes to TForm::SetVisible; with false it does not select a
  // first control.
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  // Registration makes the form visible to TScreen::FormCount and Forms.
  AllForms().push_back(this);
}

TForm::~TForm() {
  destroying_ = true;
  // The form leaves both lists before its components go, so Screen never reports a form that is
  // being destroyed.
  if (modal_) Erase(ModalForms(), this);
  Erase(AllForms(), this);
  // Owned components (controls, menus, other forms) refer back to the form;
  // they go while it is still whole.
  DestroyComponents();
  if (menu_ != nullptr) menu_->form_ = nullptr;
  menu_ = nullptr;
  activeControl_ = nullptr;
  // Canvas was built with this form's Font, so it does not own that font and deleting it leaves
  // Font alone.
  delete Canvas;
}

// Example: Width 320 with a 4-pixel frame border gives 312; with bsNone it gives 320. The result
// never drops below 0.
int TForm::ClientWidth() const {
  toolkit::FrameMetrics frame = toolkit::CurrentBackend().Frame();
  int border = borderStyle_ == bsNone ? 0 : frame.formBorder;
  return std::max(0, Width() - 2 * border);
}

// Example: Height 240, border 4, caption 18 and a menu bar 20 give 240 - 8 - 18 - 20 = 194. With
// bsNone and no menu the whole height is client area.
int TForm::ClientHeight() const {
  toolkit::FrameMetrics frame = toolkit::CurrentBackend().Frame();
  int outside = 0;
  if (borderStyle_ != bsNone) outside += 2 * frame.formBorder + frame.captionHeight;
  if (menu_ != nullptr) outside += frame.menuBarHeight;
  return std::max(0, Height() - outside);
}

// The frame width is Width minus ClientWidth: with Width 320 and ClientWidth 312, asking for a
// client width of 400 sets Width 408.
void TForm::SetClientWidth(int value) { SetWidth(Width() - ClientWidth() + value); }

void TForm::SetClientHeight(int value) { SetHeight(Height() - ClientHeight() + value); }

void TForm::SetBorderStyle(TFormBorderStyle value) {
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  Changed(toolkit::Change::Style);
}

void TForm::SetBorderIcons(TBorderIcons value) {
  if (borderIcons_ == value) return;
  borderIcons_ = value;
  Changed(toolkit::Change::Style);
}

void TForm::SetPosition(TPosition value) {
  if (position_ == value) return;
  position_ = value;
  Changed(toolkit::Change::Style);
}

// A menu is shown on one form at most: taking it from another form first detaches it there with
// SetMenu(nullptr), which also reports that form's change. The new menu bar alters ClientHeight.
void TForm::SetMenu(TMainMenu* menu) {
  if (menu_ == menu) return;
  if (menu_ != nullptr) menu_->form_ = nullptr;
  if (menu != nullptr && menu->form_ != nullptr) menu->form_->SetMenu(nullptr);
  menu_ = menu;
  if (menu_ != nullptr) menu_->form_ = this;
  Changed(toolkit::Change::Items);
}

void TForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  // A control on another form is ignored without notice; null clears the focus.
  if (control != nullptr && control->ParentForm() != this) return;
  activeControl_ = control;
  Changed(toolkit::Change::Focus);
}

// Clears the focus when the removed control is the active one or contains it.
void TForm::ControlRemoved(TControl* control) {
  if (activeControl_ != nullptr && IsWithin(activeControl_, control)) {
    activeControl_ = nullptr;
    Changed(toolkit::Change::Focus);
  }
}

void TForm::SelectFirst() {
  if (activeControl_ != nullptr) return;
  // A candidate must be focusable, a tab stop and able to take the focus; nothing happens when the
  // form has none.
  TWinControl* first =
      FindInTabOrder(this, [](TWinControl* c) { return c->Focusable() && c->TabStop() && c->CanFocus(); });
  if (first != nullptr) first->SetFocus();
}

bool TForm::SelectNext(bool backwards) {
  std::vector<TWinControl*> order;
  FindInTabOrder(this, [&order](TWinControl* c) {
    if (c->Focusable() && c->TabStop() && c->CanFocus()) order.push_back(c);
    return false;
  });
  if (order.empty()) return false;
  const int n = static_cast<int>(order.size());
  auto at = std::find(order.begin(), order.end(), activeControl_);
  // Without a known active control the start index is chosen so that one step lands on the first
  // control going forward (n - 1 wraps to 0) or on the last going backward (0 wraps to n - 1).
  // Example with three candidates: forward from none gives index 0, backward gives 2, and forward
  // from index 2 wraps to 0.
  int index = at == order.end() ? (backwards ? 0 : n - 1) : static_cast<int>(at - order.begin());
  index = backwards ? (index + n - 1) % n : (index + 1) % n;
  order[static_cast<size_t>(index)]->SetFocus();
  return true;
}

void TForm::SetVisible(bool value) {
  TControl::SetVisible(value);
  // Every time the form is shown, SelectFirst gives out the focus unless a control already has it.
  if (value) SelectFirst();
}

int TForm::ShowModal() {
  // A form that is already modal or visible cannot be made modal.
  if (modal_ || Visible()) throw Exception("Cannot make a visible window modal");
  modalResult_ = mrNone;
  modal_ = true;
  // The form joins the modal list before it is shown, so ActiveForm already gives it when it
  // becomes visible.
  ModalForms().push_back(this);
  SetVisible(true);
  try {
    toolkit::CurrentBackend().RunModal(this);
  } catch (...) {
    // An exception from the modal loop still takes the form off the modal list and hides it, so it
    // can be shown modally again.
    Erase(ModalForms(), this);
    modal_ = false;
    SetVisible(false);
    throw;
  }
  Erase(ModalForms(), this);
  modal_ = false;
  SetVisible(false);
  return modalResult_;
}

// Any value is stored without a check, mrNone included.
void TForm::SetModalResult(int value) { modalResult_ = value; }

void TForm::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
  } else if (Application->MainForm() == this) {
    // For the main form only the termination flag is set; the form is not hidden here.
    Application->Terminate();
  } else {
    SetVisible(false);
  }
}

bool TForm::DialogKey(TDialogKey key) {
  // Enter on a focused, enabled, showing button presses that button even when it is not the
  // default one. A focused control that wants Enter gets it, and the form reports that no button
  // was pressed.
  if (key == TDialogKey::Enter && activeControl_ != nullptr && activeControl_->CanFocus()) {
    if (auto* focused = dynamic_cast<TButton*>(activeControl_)) {
      focused->Click();
      return true;
    }
    if (activeControl_->WantsReturn()) return false;
  }
  // Otherwise the first showing, enabled button in tab order that is the default button (Enter) or
  // the cancel button (Escape) is pressed.
  TWinControl* target = FindInTabOrder(this, [key](TWinControl* c) {
    auto* button = dynamic_cast<TButton*>(c);
    if (button == nullptr || !button->CanFocus()) return false;
    return key == TDialogKey::Enter ? button->Default() : button->Cancel();
  });
  if (target == nullptr) return false;
  // The pick accepts only TButton objects, so the cast holds.
  static_cast<TButton*>(target)->Click();
  return true;
}

// ---- TApplication --------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) { SetToolkitApplicationHandle(Handle()); }

TApplication::~TApplication() {
  // Owned forms are destroyed before the application handle is withdrawn.
  Shutdown();
  SetToolkitApplicationHandle(nullptr);
}

void TApplication::Initialize() {}

void TApplication::FormCreated(TForm* form) {
  // Only the first created form becomes the main form; later forms leave it unchanged.
  if (mainForm_ == nullptr) mainForm_ = form;
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->Show();
  toolkit::CurrentBackend().RunLoop();
}

void TApplication::Terminate() { terminated_ = true; }

void TApplication::ProcessMessages() { toolkit::CurrentBackend().ProcessMessages(); }

std::string TApplication::Title() const {
  if (!title_.empty()) return title_;
  // Example: an executable named Report.exe gives the title Report.
  return ChangeFileExt(ExtractFileName(ExeName()), "");
}

void TApplication::SetTitle(const std::string& title) {
  if (title_ == title) return;
  title_ = title;
  // The main form is told of a caption change, since the title is shown for it.
  if (mainForm_ != nullptr) toolkit::CurrentBackend().ControlChanged(mainForm_, toolkit::Change::Caption);
}

HWND TApplication::Handle() const {
  HWND native = toolkit::CurrentBackend().NativeApplicationHandle();
  return native != nullptr ? native : reinterpret_cast<HWND>(&g_applicationWindow);
}

std::string TApplication::ExeName() const {
  char buffer[4096];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // GetModuleFileNameA returns the buffer size when the path was cut short, so a path of 4096
  // characters or more gives "".
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

void TApplication::ShowException(const Exception* error) {
  // A null error shows nothing.
  if (error == nullptr) return;
  MessageBoxA(Handle(), error->Message.c_str(), Title().c_str(), MB_OK | MB_ICONERROR);
}

// Clearing the main form lets the next created form become the main form again.
void TApplication::Shutdown() {
  DestroyComponents();
  mainForm_ = nullptr;
  terminated_ = false;
  title_.clear();
}

// ---- TScreen -------------------------------------------------------------------

int TScreen::Width() const { return toolkit::CurrentBackend().ScreenWidth(); }

int TScreen::Height() const { return toolkit::CurrentBackend().ScreenHeight(); }

RECT TScreen::WorkAreaRect() const {
  // The rectangle starts as the full screen size reported by the backend before
  // SystemParametersInfoA is asked for the work area.
  RECT area = {0, 0, Width(), Height()};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

int TScreen::FormCount() const { return static_cast<int>(AllForms().size()); }

// A bad index throws std::out_of_range from at().
TForm* TScreen::Forms(int index) const { return AllForms().at(static_cast<size_t>(index)); }

TForm* TScreen::ActiveForm() const {
  // The innermost modal form wins; the main form counts only while its own Visible flag is set,
  // regardless of its parents.
  if (!ModalForms().empty()) return ModalForms().back();
  TForm* main = Application->MainForm();
  return main != nullptr && main->Visible() ? main : nullptr;
}

// ---- process-wide objects -------------------------------------------------------

namespace {

void ShutdownAtExit() { Application->Shutdown(); }

}  // namespace

TApplication* TApplicationRef::operator->() const {
  // Created on first use, also during static initialisation; never deleted,
  // but its forms are destroyed at process exit.
  static TApplication* application = [] {
    auto* app = new TApplication;
    // The exit handler is registered once, when the application object is first created.
    std::atexit(ShutdownAtExit);
    return app;
  }();
  return application;
}

TScreen* TScreenRef::operator->() const {
  // Created on first use and never deleted.
  static TScreen* screen = new TScreen;
  return screen;
}

// Both handles hold no state; each use goes through operator-> and so reaches the single object.
const TApplicationRef Application{};
const TScreenRef Screen{};
