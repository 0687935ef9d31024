// The run core: the work of one tick and what a person is to see of it,
// without a window. It hands the port to the controller while the controller
// is at Ready or before, runs one step, clears an error, and composes the
// step messages, the error text and the cancel line from the built-in text.
// What happened is told to an observer: the main window forwards it to its
// memo, message box, progress bar and title; the console program prints it.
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

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The step message of a newly reached state, in order.
  virtual void LinesAdded(const std::vector<RunLinePart>& parts) = 0;
  // The step failed with `code`: `message` is the error text (its lines
  // separated by CR LF) and `fatal` says that the program is to end after
  // showing it. Nothing else is told for that tick.
  virtual void ErrorRaised(int32_t code, const std::string& message, bool fatal) = 0;
  // The controller's progress (0 to 255) moved.
  virtual void ProgressChanged(int32_t position) = 0;
};

class clsRunCore {
 public:
  // The controller, the text table and the observer outlive the core.
  clsRunCore(clsMainSeq& seq, clsGTex& text, RunObserver& observer);

  // One tick for COM port `port`. Returns the step's error code (0: none).
  int32_t Tick(int32_t port);

  // The state whose step message was shown last.
  int32_t LastShownState() const { return m_lastState; }

  // The error text of `code` and whether it is marked fatal ("%F").
  std::string ErrorText(int32_t code, bool* fatal) const;
  // The name of error `code` (the label of its line, "Boot" say).
  std::string ErrorName(int32_t code) const;
  // The line shown when a run is cancelled.
  std::string CancelLine() const;
  // The window title for progress position `position` (0 to 255): the title,
  // with the percentage before it unless the position is 0.
  static std::string TitleFor(int position, const std::string& title);
  // The percentage shown for progress position `position`.
  static int PercentOf(int position) { return position * 100 / 255; }

  // The star row that frames an error in the message area.
  static const char kStarRow[];

 private:
  std::vector<RunLinePart> StepMessage(int32_t state) const;

  clsMainSeq& m_seq;
  clsGTex& m_text;
  RunObserver& m_observer;
  int32_t m_lastState;
  int32_t m_lastProgress;
};
