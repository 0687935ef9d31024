// The console program's run over its ports: to Ready, the image sum, the
// units one tick at a time, their end lines and records, and the cancel.
#include "app/console/Console.h"

#include <iostream>

#include "app/console/Records.h"
#include "app/console/Terminal.h"
#include "profiles/profile.h"
#include "toolkit/Timer.h"

namespace console {

Console::Console(const Options& o)
    : m_o(o),
      m_table(ProfileSeqTable()),
      m_human(o.json ? stderr : stdout),
      m_screen(m_human, IsTerminal(m_human)) {
  m_text.AttachLines(ProfileTextLines());
  for (const PortArg& p : o.ports)
    m_benches.emplace_back(new Bench(p, o.ports.size() > 1, m_text, m_screen));
  if (!o.record.empty()) {
    station::RecordFormat format = station::RecordFormat::kJsonLines;
    if (!station::FormatFromWord(o.recordFormat, format)) station::FormatFromName(o.record, format);
    m_records.reset(new station::RecordWriter(station::Recorder::ToFile(o.record, format)));
  }
}

int Console::Run() {
  if (m_o.units == 0) m_input = BenchInput::Start(std::cin);
  // To Ready on every port: the image sum is shown on the way.
  const DWORD begun = timeGetTime();
  while (!AllReady()) {
    Tick();
    if (Interrupted()) return kExitInterrupted;
    if (g_output.Lost()) {
      Diagnostic("the output is lost (" + g_output.Why() + ")");
      return kExitOutputLost;
    }
    if (TimedOut(begun)) {
      Diagnostic("the controller did not get ready");
      return 1;
    }
  }
  const ProfileConstants& profile = Profile();
  const unsigned sum = unsigned(m_benches[0]->Seq().RomImage().Sum16(profile.sumFirst, profile.sumLast));
  char line[32];
  std::snprintf(line, sizeof line, "sum %04X", sum);
  m_sum = line + 4;
  if (!m_o.json) m_screen.Line(line);

  // A lost output ends the program as Ctrl-C does: the running units are
  // cancelled, not finished. Nobody reads their outcome any more, so a
  // finished unit would be written again all the same, while finishing it
  // keeps the program (and the pipeline waiting for it) busy for up to a
  // whole unit; a cancelled write is the window's Cancel, which leaves
  // the transceiver to be written again.
  while (true) {
    if (Interrupted() || g_output.Lost()) {
      const bool lost = !Interrupted();
      if (lost) Diagnostic("the output is lost (" + g_output.Why() + "): the running units are cancelled");
      CancelAll();
      m_screen.Done();
      if (!lost && m_o.units > 0) m_screen.Line(CountLine());
      ReportRecords(true);
      return lost ? kExitOutputLost : kExitInterrupted;
    }
    if (!StartUnits()) break;  // nothing more to write
    Tick();
  }
  m_screen.Done();
  for (auto& b : m_benches) b->FinishLine();
  if (m_o.units > 0) m_screen.Line(CountLine());  // at the bench it followed every unit
  ReportRecords(true);
  if (g_output.Lost()) {
    Diagnostic("the output is lost (" + g_output.Why() + ")");
    return kExitOutputLost;
  }
  for (auto& b : m_benches)
    if (b->failed > 0) return 1;
  return m_recordLost ? kExitRecordNotWritten : 0;
}

void Console::Tick() {
  for (auto& b : m_benches) {
    const int32_t before = b->Seq().State();
    const int32_t e = b->Core().Tick(b->Port().com);
    if (e != 0)
      Diagnostic(b->Port().label + ": error " + std::to_string(e) + " in state " + std::to_string(before) + " (" +
                 StateName(before) + ")");
    if (b->running) {
      if (b->Seq().State() == m_table.ready) {
        EndUnit(*b);
      } else if (TimedOut(b->started)) {
        Diagnostic(b->Port().label + ": unit " + std::to_string(b->unit) + " timed out in state " +
                   std::to_string(b->Seq().State()) + " (" + StateName(b->Seq().State()) + ")");
        if (b->code == 0) b->code = kCodeTimedOut;
        b->Core().Cancel();
      }
    }
  }
  toolkit::PumpTimers();
  if (m_screen.Live()) {  // a status line only on a terminal: not built for a log
    std::string status;
    for (auto& b : m_benches) {
      const std::string s = b->Status();
      if (s.empty()) continue;
      if (!status.empty()) status += " | ";
      status += s;
    }
    m_screen.SetStatus(status);
  }
  Sleep(1);
}

bool Console::AllReady() {
  bool all = true;
  for (auto& b : m_benches) all = all && b->Seq().State() == m_table.ready;
  return all;
}

bool Console::StartUnits() {
  bool more = false;
  bool anyRunning = false;
  for (auto& b : m_benches) anyRunning = anyRunning || b->running;
  for (auto& b : m_benches) {
    if (b->running) {
      more = true;
      continue;
    }
    if (m_o.units > 0) {
      if (b->unit >= m_o.units) continue;
      more = true;
      if (b->Seq().State() == m_table.ready) StartUnit(*b);
      continue;
    }
    more = true;
  }
  if (m_o.units > 0) return more;

  // At the bench: every port waits for Enter before its next unit.
  if (anyRunning) return true;
  if (!m_prompted) {
    for (auto& b : m_benches) b->FinishLine();
    m_screen.Line(m_benches.size() > 1 ? "Press Enter to write the next units (q to end)."
                                       : "Press Enter to write the next unit (q to end).");
    m_prompted = true;
  }
  if (m_input->Ended()) return false;
  if (m_input->Enters() > m_enterUsed) {
    ++m_enterUsed;
    m_prompted = false;
    for (auto& b : m_benches)
      if (b->Seq().State() == m_table.ready) StartUnit(*b);
  }
  return true;
}

void Console::StartUnit(Bench& b) {
  ++b.unit;
  b.running = true;
  b.code = 0;
  b.percent = -1;
  b.started = timeGetTime();
  b.Seq().Start();
}

void Console::EndUnit(Bench& b) {
  b.running = false;
  const double seconds = double(timeGetTime() - b.started) / 1000.0;
  if (b.code != 0) ++b.failed;
  char line[96];
  if (b.code == 0) {
    std::snprintf(line, sizeof line, "unit %ld ok %.3f", b.unit, seconds);
  } else {
    std::snprintf(line, sizeof line, "unit %ld error %d %.3f", b.unit, b.code, seconds);
  }
  b.FinishLine();
  b.Print(line);
  if (m_o.json) {
    const std::string rec = UnitRecord(b.unit, b.Port().label, b.code, ErrorText(b), seconds, m_sum);
    // One write, flushed: the record is told as written only when both
    // succeeded.
    if (!g_output.Write(stdout, rec, true))
      Diagnostic(b.Port().label + ": the record of unit " + std::to_string(b.unit) + " was not written (" +
                 g_output.Why() + ")");
  }
  if (b.code == 0) {
    ++m_passed;
  } else {
    ++m_failed;
  }
  RecordUnit(b, seconds);
  if (m_o.units == 0) m_screen.Line(CountLine());
}

void Console::RecordUnit(Bench& b, double seconds) {
  if (!m_records) return;
  const char variant = char(Profile().variant - 'A' + 'a');
  station::UnitRecord r = station::NewRecord(std::string("flash-run-") + variant, Profile().variant, b.unit,
                                             b.Port().label, b.Port().com);
  r.code = b.code;
  r.cancelled = b.code == kCodeCancelled;
  r.seconds = seconds;
  if (b.code > 0) {
    bool fatal = false;
    r.step = StateName(b.Core().ErrorState());
    r.error = station::OneLine(b.Core().ErrorText(b.code, &fatal));
  } else if (b.code < 0) {
    r.error = OwnCodeName(b.code);
  }
  m_records->Post(r);
  ReportRecords(false);  // an earlier record's failure, said as soon as known
}

void Console::ReportRecords(bool drain) {
  if (!m_records) return;
  if (drain) m_records->Drain();
  for (const std::string& failure : m_records->TakeFailures()) {
    m_recordLost = true;
    Diagnostic(failure);
  }
}

std::string Console::CountLine() const {
  return std::to_string(m_passed) + " passed, " + std::to_string(m_failed) + " failed";
}

std::string Console::ErrorText(Bench& b) {
  if (b.code == 0) return "";
  if (const char* own = OwnCodeName(b.code)) return own;
  return b.Core().ErrorName(b.code);
}

void Console::CancelAll() {
  for (auto& b : m_benches)
    if (b->running && b->Seq().IsBusy()) {
      if (b->code == 0) b->code = kCodeCancelled;
      b->Core().Cancel();
    }
  // The next steps close the ports and come back to Ready; a port still
  // open after the grace is closed when its controller goes.
  const DWORD begun = timeGetTime();
  const DWORD grace = CancelGraceMs();
  while (!AllReady() && timeGetTime() - begun < grace) Tick();
}

bool Console::TimedOut(DWORD started) const {
  if (m_o.timeoutS <= 0) return false;
  return double(timeGetTime() - started) >= m_o.timeoutS * 1000.0;
}

const char* Console::StateName(int32_t state) const {
  if (state < 0 || state >= m_table.count) return "?";
  return m_table.states[state].name;
}

}  // namespace console
