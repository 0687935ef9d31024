// One port's own loop in the console program: a thread that owns the port's
// controller and run core, its timers and its sleep, so that what one port
// waits for (an answer, a pause, a drain inside a step) never holds another.
// The thread runs steps while they move something and otherwise sleeps until
// its port or its next timer can (platform/portwait.h). The main thread,
// which alone prints, asks it to start or cancel a unit or to end; the loop
// tells the main thread, in order, what its run core told and which state
// its controller reached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/clsRunCore.h"
#include "platform/winapi.h"

namespace console {

// One thing a port's loop tells the main thread.
struct PortEvent {
  enum class Kind {
    Lines,     // parts, what, state: the run core's lines, told in that state
    Error,     // code, message, fatal: the run core's error
    Progress,  // position, percent, title
    State,     // state: the controller reached it (sum: the image sum, once at Ready)
    StepError  // code, state: a step failed with code in that state
  };
  Kind kind = Kind::State;
  std::vector<RunLinePart> parts;
  RunLines what = RunLines::Step;
  int32_t code = 0;
  std::string message;
  bool fatal = false;
  int32_t position = 0;
  int32_t percent = 0;
  std::string title;
  int32_t state = -1;
  int32_t sum = -1;
};

class PortLoop {
 public:
  // `posted` is called, on the loop's thread, whenever events wait.
  PortLoop(int32_t com, std::function<void()> posted);
  // Ends the thread as Finish does, waiting without a bound.
  ~PortLoop();
  PortLoop(const PortLoop&) = delete;
  PortLoop& operator=(const PortLoop&) = delete;

  // Starts the thread; the controller makes its way to Ready.
  void Begin();
  // The next unit, once the controller rests at Ready.
  void StartUnit();
  // Cancels the running unit (nothing when none runs).
  void Cancel();
  // Asks the thread to end: the controller goes, and the port closes with
  // it. Returns at once.
  void Stop();
  // Stops the thread and waits for it at most graceMs. False when it did not end in
  // time: it is left running on its own and ends with the process.
  bool Finish(uint32_t graceMs);

  // The events told since the last call, oldest first.
  std::vector<PortEvent> TakeEvents();

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

}  // namespace console
