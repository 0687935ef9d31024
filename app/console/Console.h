// The console program's scheduling of several ports: a Bench per port for
// what a person sees of it, and a PortLoop per port, a thread of its own that
// runs the port's controller (with its transmit task) as if no other port
// were there; the units on each port, the bench's prompt and Enter, the
// timeout of a unit, and the cancel after Ctrl-C or a lost output. The main
// thread alone prints: the loops tell it through their queues what their run
// cores told and which state their controllers reached, and it sleeps until
// one of them does (or briefly, for Enter, Ctrl-C and the units' timeouts).
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/console/AutoStart.h"
#include "app/console/Bench.h"
#include "app/console/BenchInput.h"
#include "app/console/Options.h"
#include "app/console/PortLoop.h"
#include "app/console/Screen.h"
#include "platform/winapi.h"
#include "profiles/seqtable.h"
#include "station/RecordWriter.h"
#include "text/clsGTex.h"

namespace console {

class Console {
 public:
  explicit Console(const Options& o);
  // Ends the ports' loops: each gets a grace to close its port.
  ~Console();

  // Writes the units the options ask for; the program's exit code.
  int Run();

 private:
  // Takes what the ports' loops told, shows it, ends the units that came
  // back to Ready and cancels those that ran out of time; then sleeps until a
  // loop tells more, at most a little while.
  void Tick();
  void Apply(Bench& b, PortEvent& e);
  PortLoop& Loop(const Bench& b);
  void Posted();
  bool AllReady();
  // Starts the next unit where one is due; false once every port is done.
  bool StartUnits();
  void StartUnit(Bench& b);
  void EndUnit(Bench& b);
  std::string ErrorText(Bench& b);
  void CancelAll();
  bool TimedOut(DWORD started) const;
  const char* StateName(int32_t state) const;
  // The station: the unit's record appended to --record's file (a failure
  // said on standard error, never failing the unit), and the count line.
  void RecordUnit(Bench& b, double seconds);
  // Says the records that were not written (standard error; exit code 5);
  // `drain` first waits for those still being written.
  void ReportRecords(bool drain);
  std::string CountLine() const;

  const Options& m_o;
  const SeqTable& m_table;
  clsGTex m_text;
  FILE* m_human;
  Screen m_screen;
  std::vector<std::unique_ptr<Bench>> m_benches;
  std::vector<std::unique_ptr<PortLoop>> m_loops;  // one per bench, in the same order
  std::mutex m_postLock;
  std::condition_variable m_postWake;
  bool m_posted = false;
  std::string m_sum;
  int32_t m_imageSum = 0;  // as a port at Ready told it (every port holds the same image)
  // How long the main thread sleeps at most between two looks at Enter,
  // Ctrl-C and the units' timeouts when no port tells anything.
  static constexpr int kLookMs = 20;
  bool m_prompted = false;
  bool m_ending = false;  // cancelling everything: the program ends
  long m_enterUsed = 0;
  std::shared_ptr<BenchInput> m_input;  // at the bench: the lines typed
  std::unique_ptr<AutoStart> m_auto;    // --auto: units started as they are connected
  std::unique_ptr<station::RecordWriter> m_records;  // --record: appended off the tick
  bool m_recordLost = false;
  long m_passed = 0;
  long m_failed = 0;
};

}  // namespace console
