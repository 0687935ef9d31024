// The main window of the window program: layout from the built-in text, the
// buttons, the COM port menu, and the tick shown through the run core (see
// Frmmain.h).
#include "app/window/Frmmain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/HostCheck.h"
#include "app/clsRunCore.h"
#include "app/clsStrCom.h"
#include "app/window/Globals.h"
#include "app/window/Thrprog.h"
#include "platform/hostcheck.h"
#include "platform/winapi.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"
#include "sequence/clsMainSeq.h"
#include "settings/clsEnviron.h"
#include "platform/station.h"
#include "station/Identity.h"
#include "text/clsGTex.h"
#include "toolkit/IniFiles.h"
#include "toolkit/SysUtils.h"

TForm1* Form1 = nullptr;

namespace {

const char kCrLf[] = "\r\n";

// The code a unit cancelled at the window gets in its record, as in the
// console program's.
const int32_t kUnitCancelled = -2;

// Adds `line` as a new last line of a memo text (lines each followed by
// CR LF).
void AddLineTo(std::string& text, const std::string& line) {
  if (!text.empty() && text.compare(text.size() < 2 ? 0 : text.size() - 2, 2, kCrLf) != 0) text += kCrLf;
  text += line;
  text += kCrLf;
}

// Appends `part` to the last line of a memo text; an empty text gets its first
// line.
void AppendToLastLineOf(std::string& text, const std::string& part) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, kCrLf) == 0) {
    text.insert(text.size() - 2, part);
  } else {
    text += part;
    text += kCrLf;
  }
}

}  // namespace

// What the run core tells, shown in the window: every line in the memo, an
// error in a message box first, the progress in the bar and the title.
class TForm1::Presenter : public RunObserver {
 public:
  explicit Presenter(TForm1& form) : m_form(form) {}

  void LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) override {
    TMemo* memo = m_form.Memo1;
    std::string text = memo->Text();
    for (const RunLinePart& part : parts) {
      if (part.newLine) {
        AddLineTo(text, part.text);
      } else {
        AppendToLastLineOf(text, part.text);
      }
    }
    if (text != memo->Text()) memo->SetText(text);
    if (what != RunLines::Cancel) m_form.ScrollMemoToEnd();
  }

  void ErrorRaised(int32_t code, const std::string& message, bool fatal) override {
    if (m_form.m_unitRunning && m_form.m_unitCode == 0) m_form.m_unitCode = code;
    m_form.ShowErrorBox(message, fatal);  // a fatal error ends here
  }

  void ProgressChanged(int32_t position, int32_t /*percent*/, const std::string& title) override {
    m_form.ProgressBar1->SetPosition(position);
    if (m_form.Caption() != title) m_form.SetCaption(title);
    if (Application->Title() != title) Application->SetTitle(title);
  }

 private:
  TForm1& m_form;
};

// ---------------------------------------------------------------------------
// Construction and destruction

TForm1::TForm1(TComponent* owner)
    : TForm(owner),
      Panel1(nullptr),
      Panel_Main(nullptr),
      Memo1(nullptr),
      ProgressBar1(nullptr),
      Button_Start(nullptr),
      Button_Cancel(nullptr),
      Button_Exit(nullptr),
      MainMenu1(nullptr),
      MenuItems(),
      StatusLine(nullptr),
      HelpMenu(nullptr),
      AboutEntry(nullptr),
      ResetCountsEntry(nullptr),
      m_thread(nullptr),
      m_tickFailed(false),
      m_portDialog(nullptr),
      m_portEdit(nullptr),
      m_checkPortItem(nullptr) {
  clsGTex& text = AppText();

  // 1. The window and its controls as designed.
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetColor(clBtnFace);
  Font->SetName("Arial");
  Font->SetHeight(-12);

  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBevelWidth(3);
  Panel1->SetBevelOuter(bvRaised);

  Panel_Main = new TPanel(this);
  Panel_Main->SetParent(this);
  Panel_Main->SetBevelOuter(bvLowered);
  Panel_Main->SetBevelWidth(3);

  Memo1 = new TMemo(this);
  Memo1->SetParent(Panel_Main);
  Memo1->SetReadOnly(true);
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetWordWrap(true);
  Memo1->SetTabStop(false);

  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetParent(Panel_Main);
  ProgressBar1->SetRange(0, 255);

  Button_Start = new TButton(this);
  Button_Start->SetParent(Panel_Main);
  Button_Start->SetDefault(true);
  Button_Start->SetTabStop(true);
  Button_Start->OnClick = MakeEvent(this, &TForm1::Button_StartClick);

  Button_Cancel = new TButton(this);
  Button_Cancel->SetParent(Panel_Main);
  Button_Cancel->SetCancel(true);
  Button_Cancel->SetTabStop(true);
  Button_Cancel->OnClick = MakeEvent(this, &TForm1::Button_CancelClick);

  Button_Exit = new TButton(this);
  Button_Exit->SetParent(Panel_Main);
  Button_Exit->SetTabStop(true);
  Button_Exit->OnClick = MakeEvent(this, &TForm1::Button_ExitClick);

  Button_Start->SetTabOrder(0);
  Button_Cancel->SetTabOrder(1);
  Button_Exit->SetTabOrder(2);

  // 2. Outer size.
  const int width = StrToInt(text.Lookup("Sys_Form_Size", 0));
  const int height = StrToInt(text.Lookup("Sys_Form_Size", 1));
  SetWidth(width);
  SetHeight(height);

  // 3. Centred horizontally, a little above the vertical centre.
  SetPosition(poDesigned);
  SetLeft((Screen->Width() - width) / 2);
  SetTop(static_cast<int>(((Screen->Height() - height) / 2) * 0.8));

  // 4. Title.
  m_title = text.Lookup("Sys_AppTitle", 0);
  SetCaption(m_title);
  Application->SetTitle(m_title);

  // 5. Menu bar; entry 0 (the "&File" menu of the built-in text) is hidden.
  MainMenu1 = new TMainMenu(this);
  SetMenu(MainMenu1);
  for (int q = 0; q < kMenuEntries; ++q) {
    MenuItems[q] = new TMenuItem(this);
    MenuItems[q]->SetCaption("---");
    MenuItems[q]->OnClick = MakeEvent(this, &TForm1::Button1Click);
  }
  BuildMenu();
  MenuItems[0]->SetVisible(false);
  // The host check, under the port entries (its caption is the station's,
  // not the built-in text's).
  m_checkPortItem = new TMenuItem(this);
  m_checkPortItem->SetCaption("C&heck port...");
  m_checkPortItem->OnClick = MakeEvent(this, &TForm1::CheckPortClick);
  if (TMenuItem* portMenu = MenuItems[kFirstPortEntry]->Parent()) portMenu->Add(m_checkPortItem);
  ShowPortLock();

  // 6. Layout in the client area (below the menu bar).
  Panel1->SetBounds(3, 3, ClientWidth() - 6, ClientHeight() - 3 - 3);
  Panel_Main->SetBounds(Panel1->Left() + 6, Panel1->Top() + 6, Panel1->Width() - 12, Panel1->Height() - 12);
  ProgressBar1->SetBounds(10, Panel_Main->Height() - 16 - 8, Panel_Main->Width() - 20, 16);

  Button_Start->SetCaption(text.Lookup("App_ButtonCaption", 0));
  Button_Cancel->SetCaption(text.Lookup("App_ButtonCaption", 1));
  Button_Exit->SetCaption(text.Lookup("App_ButtonCaption", 2));

  const int buttonHeight = 2 * ProgressBar1->Height();
  const int buttonTop = ProgressBar1->Top() - buttonHeight - 5;
  const int buttonWidth = ButtonWidthFor(ProgressBar1->Width());
  Button_Start->SetBounds(ProgressBar1->Left(), buttonTop, buttonWidth, buttonHeight);
  Button_Exit->SetBounds(ProgressBar1->Left() + ProgressBar1->Width() - buttonWidth, buttonTop, buttonWidth,
                         buttonHeight);
  Button_Cancel->SetBounds((Button_Start->Left() + Button_Exit->Left()) / 2, buttonTop, buttonWidth, buttonHeight);
  Memo1->SetBounds(10, 10, Panel_Main->Width() - 20, Button_Start->Top() - 10 - 8);

  // 7. Startup message, as the run core composes it.
  Memo1->SetText(clsRunCore::StartupText(text));

  // 8. Sequence controller and the run core that ticks it; no state equals
  // the core's initial last shown state.
  m_seq.reset(new clsMainSeq());
  m_presenter.reset(new Presenter(*this));
  m_core.reset(new clsRunCore(*m_seq, text, *m_presenter, m_title));

  // 9. Fonts.
  const int charset = StrToInt(text.Lookup("Sys_Font_CharSet", 0));
  const std::string fontName = text.Lookup("Sys_Font_Name", 0);
  const int fontSize = StrToInt(text.Lookup("Sys_Font_Size", 0));
  ApplyFont(Font, charset, fontName, fontSize);
  ApplyFont(Memo1->Font, charset, fontName, fontSize);
  ApplyFont(Button_Start->Font, charset, fontName, fontSize);
  ApplyFont(Button_Cancel->Font, charset, fontName, fontSize);
  ApplyFont(Button_Exit->Font, charset, fontName, fontSize);

  // The station, around the window as designed: the counts on a line of
  // their own under the progress bar (the window grows by that line, so
  // that every control keeps its place and size), the Help menu, the
  // firmware's identity and where the records go.
  StatusLine = new TLabel(this);
  StatusLine->SetParent(Panel_Main);
  StatusLine->SetShowAccelChar(false);
  ApplyFont(StatusLine->Font, charset, fontName, fontSize);
  StatusLine->SetCaption(CountsText());
  const int grow = StatusLine->Height() + 4;
  SetHeight(Height() + grow);
  Panel1->SetHeight(Panel1->Height() + grow);
  Panel_Main->SetHeight(Panel_Main->Height() + grow);
  StatusLine->SetLeft(ProgressBar1->Left());
  StatusLine->SetTop(ProgressBar1->Top() + ProgressBar1->Height() + 4);

  HelpMenu = new TMenuItem(this);
  HelpMenu->SetCaption("&Help");
  AboutEntry = new TMenuItem(this);
  AboutEntry->SetCaption("&About...");
  AboutEntry->OnClick = MakeEvent(this, &TForm1::AboutClick);
  ResetCountsEntry = new TMenuItem(this);
  ResetCountsEntry->SetCaption("&Reset counts");
  ResetCountsEntry->OnClick = MakeEvent(this, &TForm1::ResetCountsClick);
  HelpMenu->Add(AboutEntry);
  HelpMenu->Add(ResetCountsEntry);
  MainMenu1->Items->Add(HelpMenu);

  m_damaged = station::IdentityMismatch(station::BuiltinIdentity(), station::BuildRecordedImages());
  m_recorder = RecorderFromSettings(clsEnviron::ProgramSettingsFile());

  // 10. The tick thread; its first tick runs once the message loop serves it.
  m_thread = new thrProg(this);
}

TForm1::~TForm1() {
  // No tick may run from here on. Terminate withdraws a tick that waits and
  // releases the thread also when this destructor runs inside one of its
  // ticks (a process exit from a tick), so waiting for it cannot block.
  if (m_thread != nullptr) {
    m_thread->Terminate();
    m_thread->WaitFor();
    delete m_thread;
    m_thread = nullptr;
  }

  // The menu with its entries (the last first, so that no entry is freed
  // twice through its parent).
  SetMenu(nullptr);
  delete m_checkPortItem;
  m_checkPortItem = nullptr;
  delete ResetCountsEntry;
  delete AboutEntry;
  delete HelpMenu;
  ResetCountsEntry = AboutEntry = HelpMenu = nullptr;
  for (int q = kMenuEntries - 1; q >= 0; --q) {
    delete MenuItems[q];
    MenuItems[q] = nullptr;
  }
  delete MainMenu1;
  MainMenu1 = nullptr;

  m_core.reset();
  m_presenter.reset();
  m_seq.reset();  // closes the port
  m_title.clear();
  m_portDialog = nullptr;
  m_portEdit = nullptr;
  if (Form1 == this) Form1 = nullptr;

  // The controls and the port dialogs refer back to this window's handlers.
  DestroyComponents();
}

int TForm1::ButtonWidthFor(int barWidth) {
  // The factor is 1 / 3.2 formed in extended precision from the double
  // nearest 3.2: just below 5/16, so a 320-pixel bar gives 99.
  return static_cast<int>(barWidth * (long double)1 / (long double)3.2);
}

void TForm1::ApplyFont(TFont* font, int charset, const std::string& name, int size) {
  font->SetCharset(static_cast<TFontCharset>(charset));
  font->SetName(name);
  font->SetSize(size);
}

// ---------------------------------------------------------------------------
// Menu

void TForm1::BuildMenu() {
  clsGTex& text = AppText();
  TMenuItem* recent[kMenuEntries] = {};  // most recent entry of each depth
  int previousDepth = 0;
  for (int q = 0; q < kMenuEntries; ++q) {
    const std::string line = text.Lookup("App_MenuList", q);
    clsStrCom items;
    items.SetText(line);
    if (items.FieldCount("+") < 2) break;

    int depth = static_cast<int>(items.Field("+", 0).size());
    if (q == 0) {
      depth = 0;
    } else if (depth > previousDepth + 1) {
      depth = previousDepth + 1;
    }

    // From position depth + 2 (1-based) up to the first comma.
    clsStrCom rest;
    rest.SetText(static_cast<size_t>(depth) + 1 < line.size() ? line.substr(static_cast<size_t>(depth) + 1)
                                                              : std::string());
    const std::string caption = rest.Field(",", 0);

    if (depth == 0) {
      MainMenu1->Items->Add(MenuItems[q]);
    } else {
      recent[depth - 1]->Add(MenuItems[q]);
    }
    MenuItems[q]->SetCaption(caption);
    recent[depth] = MenuItems[q];
    previousDepth = depth;
  }
}

void TForm1::Button1Click(TObject* Sender) {
  int entry = -1;
  for (int q = 0; q < kMenuEntries; ++q) {
    if (MenuItems[q] == Sender) {
      entry = q;
      break;
    }
  }
  if (entry >= kFirstPortEntry && entry <= kMorePortEntry && AppEnviron().PortLocked()) return;
  if (entry >= kFirstPortEntry && entry < kMorePortEntry) {
    if (!m_seq->IsIdle()) return;
    clsEnviron& settings = AppEnviron();
    settings.ChoosePort(entry - kFirstPortEntry + settings.LowestPort());
    ShowPortMarks();
  } else if (entry == kMorePortEntry) {
    ShowPortDialog();
  }
}

// ---------------------------------------------------------------------------
// Tick and status presentation

void TForm1::Timer1Timer() {
  ComposeStepMessage();
  if (m_unitRunning && m_seq->State() == ProfileSeqTable().ready) UnitEnded();

  while (Memo1->Lines->Count() > kMemoMaxLines) {
    for (int i = 0; i < 10; ++i) {
      Memo1->Lines->Delete(0);
      ScrollMemoToEnd();
    }
  }

  ShowPortMarks();

  Button_Start->SetEnabled(m_seq->IsIdle());
  Button_Cancel->SetEnabled(m_seq->IsBusy());
}

void TForm1::TickFromThread() {
  std::string what;
  try {
    Timer1Timer();
    m_tickFailed = false;
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "Unknown error.";
  }
  const bool again = m_tickFailed;
  m_tickFailed = true;
  MessageBoxA(Application->Handle(), what.c_str(), m_title.c_str(), MB_ICONERROR | MB_OK);
  if (again) std::exit(1);
}

std::string TForm1::TitleFor(int position, const std::string& title) {
  return clsRunCore::TitleFor(position, title);
}

int32_t TForm1::LastShownState() const { return m_core->LastShownState(); }

void TForm1::ComposeStepMessage() { m_core->Tick(AppEnviron().CurrentPort()); }

std::string TForm1::ReportError(int32_t code) {
  bool fatal = false;
  const std::string message = m_core->ErrorText(code, &fatal);
  ShowErrorBox(message, fatal);
  return message;
}

void TForm1::ShowErrorBox(const std::string& message, bool fatal) {
  const std::string caption = AppText().Lookup("Sys_AppTitle", 0);
  MessageBoxA(Application->Handle(), message.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
  if (fatal) std::exit(0);
}

void TForm1::ShowPortMarks() {
  const int32_t port = AppEnviron().CurrentPort();
  const int32_t marked = std::min<int32_t>(port, 5);
  for (int k = 1; k <= 5; ++k) {
    MenuItems[kFirstPortEntry + k - 1]->SetChecked(k == marked);
  }
}

void TForm1::ShowPortLock() {
  const bool locked = AppEnviron().PortLocked();
  for (int q = kFirstPortEntry; q <= kMorePortEntry; ++q) MenuItems[q]->SetEnabled(!locked);
}

void TForm1::CheckPortClick(TObject* /*Sender*/) {
  // Reads the host's state only: the port is not opened, a run goes on.
  const HostCheck check(platform::GatherPortFacts(AppEnviron().CurrentPort()));
  MessageBoxA(Application->Handle(), check.Report().c_str(), m_title.c_str(),
              check.HasProblem() ? MB_ICONERROR | MB_OK : MB_OK);
}

void TForm1::ScrollMemoToEnd() {
  Memo1->SetSelStart(static_cast<int>(Memo1->Text().size()));
  Memo1->SetSelLength(0);
  Memo1->ScrollCaret();
}

// ---------------------------------------------------------------------------
// Buttons

void TForm1::Button_StartClick(TObject* /*Sender*/) {
  if (!m_seq->IsIdle()) return;
  if (m_seq->State() != ProfileSeqTable().ready) return;
  if (!m_damaged.empty()) {
    MessageBoxA(Application->Handle(), ("No unit is written: " + m_damaged + ".").c_str(), m_title.c_str(),
                MB_ICONERROR | MB_OK);
    return;
  }
  m_seq->Start();
  UnitStarted();
}

void TForm1::Button_CancelClick(TObject* /*Sender*/) {
  if (m_core->Cancel() && m_unitRunning && m_unitCode == 0) m_unitCode = kUnitCancelled;
}

void TForm1::Button_ExitClick(TObject* /*Sender*/) {
  // The normal process exit: the static objects are destroyed and the
  // settings saved; a write in progress is abandoned and the port closed by
  // the system at the end of the process.
  std::exit(0);
}

// ---------------------------------------------------------------------------
// The station

std::string TForm1::CountsText() const {
  return "Passed: " + std::to_string(m_passed) + "   Failed: " + std::to_string(m_failed) +
         "   Total: " + std::to_string(m_passed + m_failed);
}

void TForm1::ShowCounts() {
  const std::string text = CountsText();
  if (StatusLine->Caption() != text) StatusLine->SetCaption(text);
}

void TForm1::UnitStarted() {
  m_unitRunning = true;
  ++m_unitNumber;
  m_unitCode = 0;
  m_unitPort = AppEnviron().CurrentPort();
  m_unitStarted = timeGetTime();
}

void TForm1::UnitEnded() {
  m_unitRunning = false;
  if (m_unitCode == 0) {
    ++m_passed;
  } else {
    ++m_failed;
  }
  ShowCounts();
  if (!m_recorder.Enabled()) return;
  const char variant = char(Profile().variant - 'A' + 'a');
  station::UnitRecord r = station::NewRecord(std::string("flash-") + variant, Profile().variant, m_unitNumber,
                                             "COM" + std::to_string(m_unitPort), m_unitPort);
  r.code = m_unitCode;
  r.cancelled = m_unitCode == kUnitCancelled;
  r.seconds = double(timeGetTime() - m_unitStarted) / 1000.0;
  if (m_unitCode > 0) {
    const SeqTable& table = ProfileSeqTable();
    const int32_t state = m_core->ErrorState();
    if (state >= 0 && state < table.count) r.step = table.states[state].name;
    bool fatal = false;
    r.error = station::OneLine(m_core->ErrorText(m_unitCode, &fatal));
  } else if (r.cancelled) {
    r.error = "Cancelled";
  }
  std::string why;
  if (m_recorder.Append(r, &why) || m_recordFailureShown) return;
  // Said once: the units go on, and a box at every unit would stop the bench.
  m_recordFailureShown = true;
  MessageBoxA(Application->Handle(),
              ("The record of unit " + std::to_string(m_unitNumber) + " was not written:\n" + why +
               "\n\nThe units go on; records are not said again until the program starts anew.")
                  .c_str(),
              m_title.c_str(), MB_ICONWARNING | MB_OK);
}

void TForm1::ResetCountsClick(TObject* /*Sender*/) {
  m_passed = 0;
  m_failed = 0;
  ShowCounts();
}

std::string TForm1::AboutText() const {
  const char variant = char(Profile().variant - 'A' + 'a');
  std::string text = station::VersionText(std::string("flash-") + variant, Profile().variant,
                                          station::BuiltinIdentity(), m_damaged);
  if (!m_recorder.Enabled()) {
    text += "records: off\n";
  } else {
    text += "records: " + m_recorder.PathFor(platform::LocalTimeWithOffset()) + "\n";
  }
  return text;
}

void TForm1::AboutClick(TObject* /*Sender*/) {
  MessageBoxA(Application->Handle(), AboutText().c_str(), ("About " + m_title).c_str(), MB_ICONINFORMATION | MB_OK);
}

station::Recorder TForm1::RecorderFromSettings(const std::string& settingsFile) {
  const char variant = char(Profile().variant - 'A' + 'a');
  const std::string program = std::string("flash-") + variant;
  std::string folder, format;
  if (!settingsFile.empty()) {
    const TIniFile ini(settingsFile);
    folder = ini.ReadString("Records", "Folder", "");
    format = ini.ReadString("Records", "Format", "jsonl");
  }
  if (folder == "off" || folder == "OFF" || folder == "Off") return station::Recorder();
  if (folder.empty()) folder = platform::UserDataFolder();
  if (folder.empty()) return station::Recorder();
  station::RecordFormat f = station::RecordFormat::kJsonLines;
  station::FormatFromWord(format, f);  // any other word: JSON Lines
  return station::Recorder::ToFolder(folder, program, f);
}

// ---------------------------------------------------------------------------
// Port dialog

void TForm1::ShowPortDialog() {
  clsGTex& text = AppText();
  clsEnviron& settings = AppEnviron();

  // 1. A plain form with the toolkit's default font.
  TForm* dialog = new TForm(this);
  dialog->SetBorderStyle(bsSingle);
  dialog->SetBorderIcons(biSystemMenu);
  dialog->SetCaption(text.Lookup("GI_AppInd_Opt_ComSel_Caption", 0));
  const TCanvas* canvas = dialog->Canvas;
  const int heightW = canvas->TextHeight("W");

  // 2. Prompt.
  TLabel* label = new TLabel(dialog);
  label->SetParent(dialog);
  label->SetAutoSize(true);
  label->SetShowAccelChar(false);
  label->SetCaption(text.Lookup("GI_AppInd_Opt_ComSel_Notice", 0));
  label->SetLeft(heightW);
  label->SetTop(label->Left());

  // 3. Edit box, sized for four digits and a double-byte character pair.
  TEdit* edit = new TEdit(dialog);
  edit->SetParent(dialog);
  edit->SetTabStop(true);
  edit->SetText(IntToStr(settings.CurrentPort()));
  edit->SetMaxLength(4);
  edit->SetBounds(canvas->TextWidth("WW") + label->Left(), label->Top() + label->Height() + heightW / 2,
                  canvas->TextWidth("255WWWW"), canvas->TextHeight("255WW\x90\xDD\x92\xE8"));
  edit->SetImeMode(imClose);

  // 4. Buttons, right-aligned with the label.
  TButton* ok = new TButton(dialog);
  ok->SetParent(dialog);
  ok->SetTabStop(true);
  ok->SetCaption(text.Lookup("GI_AppInd_Opt_ComSel_Buttons", 0));
  ok->SetDefault(true);
  ok->OnClick = MakeEvent(this, &TForm1::OnPortDialogOk);

  TButton* cancel = new TButton(dialog);
  cancel->SetParent(dialog);
  cancel->SetTabStop(true);
  cancel->SetCaption(text.Lookup("GI_AppInd_Opt_ComSel_Buttons", 1));
  cancel->SetCancel(true);
  cancel->OnClick = MakeEvent(this, &TForm1::OnPortDialogCancel);

  const int buttonWidth = canvas->TextWidth(text.Lookup("GI_AppInd_Opt_ComSel_SizeOfButtons", 0));
  const int buttonHeight = 2 * canvas->TextHeight(ok->Caption());
  cancel->SetBounds(label->Left() + label->Width() - buttonWidth, edit->Top() + 4 * edit->Height(), buttonWidth,
                    buttonHeight);
  ok->SetBounds(cancel->Left() - buttonWidth - buttonHeight / 2, cancel->Top(), buttonWidth, buttonHeight);

  // 5. Client size.
  dialog->SetClientWidth(2 * label->Left() + label->Width());
  dialog->SetClientHeight(static_cast<int>(cancel->Top() + 1.5 * cancel->Height()));

  // 6. Over the main window, inside the work area.
  CentreOver(dialog);

  // 7. Modal; ticks go on meanwhile.
  m_portDialog = dialog;
  m_portEdit = edit;
  dialog->SetActiveControl(edit);
  dialog->ShowModal();
}

void TForm1::OnPortDialogOk(TObject* /*Sender*/) {
  if (m_portDialog == nullptr || m_portEdit == nullptr) return;
  clsEnviron& settings = AppEnviron();

  // C-library decimal reading: optional sign, leading digits, 0 without any.
  // strtol saturates instead of overflowing on a long text.
  const std::string typed = Trim(m_portEdit->Text());
  const long port = std::strtol(typed.c_str(), nullptr, 10);

  if (port < settings.LowestPort() || port > settings.HighestPort()) {
    const std::string message = AppText().Lookup("GI_AppInd_Opt_ComSel_OutofRange", 0);
    MessageBoxA(m_portDialog->Handle(), message.c_str(), Profile().productTitle, MB_ICONERROR | MB_OK);
    m_portEdit->SetFocus();
    return;
  }
  settings.ChoosePort(static_cast<int32_t>(port));
  m_portDialog->SetModalResult(mrOk);
}

void TForm1::OnPortDialogCancel(TObject* /*Sender*/) {
  if (m_portDialog != nullptr) m_portDialog->Close();
}

void TForm1::CentreOver(TForm* form) {
  form->SetLeft(Left() + (Width() - form->Width()) / 2);
  form->SetTop(Top() + (Height() - form->Height()) / 2);
  KeepInWorkArea(form);
}

void TForm1::KeepInWorkArea(TForm* form) {
  RECT area;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return;
  int left = form->Left();
  int top = form->Top();
  if (left + form->Width() > area.right) left = area.right - form->Width();
  if (left < area.left) left = area.left;
  if (top + form->Height() > area.bottom) top = area.bottom - form->Height();
  if (top < area.top) top = area.top;
  form->SetBounds(left, top, form->Width(), form->Height());
}
