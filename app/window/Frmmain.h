// The main window: the message area (memo), the progress bar, the OK, Cancel
// and Exit buttons and the menu bar with the COM port menu, all sized and laid
// out from the built-in text. It owns the sequence controller and starts the
// tick thread; every tick, button and menu handler runs on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/ComCtrls.h"
#include "toolkit/ExtCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/StdCtrls.h"

#include "station/Recorder.h"

class clsMainSeq;
class clsRunCore;
class RunObserver;
class thrProg;

class TForm1 : public TForm {
 public:
  // Number of menu entries; entry q describes line q of App_MenuList.
  static const int kMenuEntries = 100;
  // Port entries "COM &1" .. "COM &4" and "&More..." of the menu list.
  static const int kFirstPortEntry = 4;
  static const int kMorePortEntry = 8;
  // The memo keeps at most this many displayed lines after a tick.
  static const int kMemoMaxLines = 120;

  // Builds and lays out the window from the text table and starts the tick
  // thread. A size or font value that is not an integer raises the toolkit's
  // conversion error.
  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  // ---- controls (owned by the window)
  TPanel* Panel1;
  TPanel* Panel_Main;
  TMemo* Memo1;
  TProgressBar* ProgressBar1;
  TButton* Button_Start;
  TButton* Button_Cancel;
  TButton* Button_Exit;
  TMainMenu* MainMenu1;
  TMenuItem* MenuItems[kMenuEntries];
  // The station: the counts of this run on a line under the progress bar,
  // and the Help menu (About, Reset counts), beside the menu of the
  // built-in text.
  TLabel* StatusLine;
  TMenuItem* HelpMenu;
  TMenuItem* AboutEntry;
  TMenuItem* ResetCountsEntry;

  // ---- menu
  // Builds the menu bar from App_MenuList: the blanks before "+" give the
  // depth, the caption follows the "+" up to the first ",".
  void BuildMenu();
  // The click handler of every menu entry; dispatches on the entry's number.
  void Button1Click(TObject* Sender);
  // Character set, name and size in points, in that order.
  static void ApplyFont(TFont* font, int charset, const std::string& name, int size);
  // Width of each of the three buttons over a progress bar `barWidth` wide.
  static int ButtonWidthFor(int barWidth);

  // ---- tick and status presentation
  // One tick: step the controller (through the run core) and show its
  // outcome.
  void Timer1Timer();
  // One tick as the tick thread asks for it. An error raised inside the tick
  // is shown in an error box and the ticks go on; when the very next tick
  // fails as well, the program ends after its box (exit code 1, the settings
  // saved by the normal process exit) rather than showing box after box.
  void TickFromThread();
  // The run core's tick; what it tells lands in the memo and message boxes.
  void ComposeStepMessage();
  // Builds the text of error `code`, shows it in a message box and returns
  // it; an error marked "%F" ends the program after its box.
  std::string ReportError(int32_t code);
  // The message box of an error text the run core composed; a fatal one
  // ends the program after it.
  void ShowErrorBox(const std::string& message, bool fatal);
  void ShowPortMarks();
  void ScrollMemoToEnd();
  // The caption for progress-bar position `position` (0..255): the title,
  // with the percentage before it unless the position is 0.
  static std::string TitleFor(int position, const std::string& title);

  // ---- buttons
  void Button_StartClick(TObject* Sender);
  void Button_CancelClick(TObject* Sender);
  void Button_ExitClick(TObject* Sender);

  // ---- the station
  // "Check port...": the host check of the current port, in a box.
  void CheckPortClick(TObject* Sender);
  TMenuItem* CheckPortItem() const { return m_checkPortItem; }
  // The port entries are disabled where the settings file locks the port
  // choice ([Station] LockPort=1).
  void ShowPortLock();
  // The counts line: "Passed: 2   Failed: 1   Total: 3".
  std::string CountsText() const;
  long Passed() const { return m_passed; }
  long Failed() const { return m_failed; }
  // The identity of the program, its images and where the records go.
  std::string AboutText() const;
  void AboutClick(TObject* Sender);
  void ResetCountsClick(TObject* Sender);
  // Where the records go, from the settings file's [Records] section:
  // Folder (a folder, or "off"; the user's data folder when missing) and
  // Format (jsonl or csv).
  static station::Recorder RecorderFromSettings(const std::string& settingsFile);
  const station::Recorder& Recorder() const { return m_recorder; }

  // ---- port dialog
  void ShowPortDialog();
  void OnPortDialogOk(TObject* Sender);
  void OnPortDialogCancel(TObject* Sender);
  void CentreOver(TForm* form);
  static void KeepInWorkArea(TForm* form);

  // ---- state
  clsMainSeq& Sequence() const { return *m_seq; }
  int32_t LastShownState() const;
  const std::string& TitleText() const { return m_title; }
  // The most recent port dialog and its edit box (null before the first).
  TForm* PortDialog() const { return m_portDialog; }
  TEdit* PortEdit() const { return m_portEdit; }

 private:
  class Presenter;  // shows what the run core tells
  std::unique_ptr<clsMainSeq> m_seq;
  std::unique_ptr<RunObserver> m_presenter;
  std::unique_ptr<clsRunCore> m_core;
  std::string m_title;
  thrProg* m_thread;  // owned: stopped and freed by the destructor
  bool m_tickFailed;  // the last tick from the tick thread raised an error
  TForm* m_portDialog;
  TEdit* m_portEdit;
  TMenuItem* m_checkPortItem;

  // The station: a unit from OK until the controller rests at Ready again.
  void UnitStarted();
  void UnitEnded();
  void ShowCounts();
  std::string m_damaged;  // why the built-in images are refused; empty: as built
  station::Recorder m_recorder;
  bool m_recordFailureShown = false;
  bool m_unitRunning = false;
  long m_unitNumber = 0;
  int32_t m_unitCode = 0;
  int32_t m_unitPort = 0;
  uint32_t m_unitStarted = 0;
  long m_passed = 0;
  long m_failed = 0;
};

// The main form, as created by the entry (null until then).
extern TForm1* Form1;
