// The console program's scheduling of several ports: a Bench per port, one
// tick on one thread stepping them all in turn (with the transmit tasks of
// every port) and then sleeping 1 ms, as the window's tick does; the units on
// each port, the bench's prompt and Enter, the timeout of a unit, and the
// cancel after Ctrl-C or a lost output. Nothing is shared between threads but
// the count of Enter presses read at the bench (BenchInput).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/console/Bench.h"
#include "app/console/BenchInput.h"
#include "app/console/Options.h"
#include "app/console/Screen.h"
#include "platform/winapi.h"
#include "profiles/seqtable.h"
#include "station/RecordWriter.h"
#include "text/clsGTex.h"

namespace console {

class Console {
 public:
  explicit Console(const Options& o);

  // Writes the units the options ask for; the program's exit code.
  int Run();

 private:
  void Tick();
  bool AllReady();
  // Starts the next unit where one is due; false once every port is done.
  bool StartUnits();
  void StartUnit(Bench& b);
  void EndUnit(Bench& b);
  static std::string ErrorText(Bench& b);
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
  std::string m_sum;
  bool m_prompted = false;
  long m_enterUsed = 0;
  std::shared_ptr<BenchInput> m_input;  // at the bench: the lines typed
  std::unique_ptr<station::RecordWriter> m_records;  // --record: appended off the tick
  bool m_recordLost = false;
  long m_passed = 0;
  long m_failed = 0;
};

}  // namespace console
