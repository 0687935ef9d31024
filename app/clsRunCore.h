// The run core: the work of one tick and what a person is to see of it,
// without a window. It hands the port to the controller while the controller
// is at Ready or before, runs one step, clears an error, and composes every
// line of the message area from the built-in text: the step messages, the
// error block between its star rows, and the cancel line; and the progress
// as a percentage and a window title. What happened is told to an observer:
// the main window shows it in its memo, message box, progress bar and title;
// the console program prints it. Neither composes a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class clsGTex;
class clsMainSeq;

// One piece of a message for the message area. Each piece either starts a new
// last line with its text, or continues the last line (the text is appended
// to it; with no line yet, it becomes the first).
struct RunLinePart {
  bool newLine;
  std::string text;
};

// What a batch of lines is: a step message, the block that shows an error,
// or the cancel line. The window scrolls its memo to the end after the first
// two, not after the cancel line.
enum class RunLines { Step, Error, Cancel };

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Lines for the message area, in order: the step message of a newly
  // reached state, the error block (after ErrorRaised), or the cancel line.
  virtual void LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) = 0;
  // The step failed with `code`: `message` is the error text (its lines
  // separated by CR LF) and `fatal` says that the program is to end after
  // showing it (the window's message box). The error block with the same
  // text follows as lines, unless the observer ended the program.
  virtual void ErrorRaised(int32_t code, const std::string& message, bool fatal) = 0;
  // The controller's progress moved: `position` 0 to 255, `percent` as
  // shown, `title` the window title for it (see TitleFor).
  virtual void ProgressChanged(int32_t position, int32_t percent, const std::string& title) = 0;
};

class clsRunCore {
 public:
  // The controller, the text table and the observer outlive the core. The
  // title is the program's window title, shown with the percentage before it.
  clsRunCore(clsMainSeq& seq, clsGTex& text, RunObserver& observer, const std::string& title = std::string());

  // One tick for COM port `port`. Returns the step's error code (0: none).
  int32_t Tick(int32_t port);

  // Cancels a running unit: the controller's Cancel, and the cancel line
  // told to the observer. False (and nothing told) when the controller is
  // not busy.
  bool Cancel();

  // The state whose step message was shown last.
  int32_t LastShownState() const { return m_lastState; }

  // The state the controller was in when the first error of the unit that
  // runs (or ended last) was raised: the step it failed in; -1 when none was.
  // Forgotten when the next unit leaves Ready.
  int32_t ErrorState() const { return m_errorState; }

  // The error text of `code` and whether it is marked fatal ("%F").
  std::string ErrorText(int32_t code, bool* fatal) const { return ErrorText(m_text, code, fatal); }
  // The name of error `code` (the label of its line, "Boot" say).
  std::string ErrorName(int32_t code) const { return ErrorName(m_text, code); }
  // The line shown when a run is cancelled.
  std::string CancelLine() const { return CancelLine(m_text); }
  // The same from a text table alone, for what is shown without a unit
  // running (the console program's list of error codes).
  static std::string ErrorText(clsGTex& text, int32_t code, bool* fatal);
  static std::string ErrorName(clsGTex& text, int32_t code);
  static std::string CancelLine(clsGTex& text);
  // The message area's text before the first tick: the startup lines of
  // `text` up to the lone "#", each ended by CR LF, and an empty line.
  static std::string StartupText(clsGTex& text);
  // The window title for progress position `position` (0 to 255): the title,
  // with the percentage before it unless the position is 0.
  static std::string TitleFor(int position, const std::string& title);
  // The percentage shown for progress position `position`.
  static int PercentOf(int position) { return position * 100 / 255; }

  // The star row that frames an error in the message area.
  static const char kStarRow[];

 private:
  std::vector<RunLinePart> StepMessage(int32_t state) const;
  static std::vector<RunLinePart> ErrorBlock(const std::string& message);
  std::vector<RunLinePart> CancelBlock() const;

  clsMainSeq& m_seq;
  clsGTex& m_text;
  RunObserver& m_observer;
  std::string m_title;
  int32_t m_lastState;
  int32_t m_lastProgress;
  int32_t m_errorState;
  bool m_resting;  // the last tick began at Ready or before
};
