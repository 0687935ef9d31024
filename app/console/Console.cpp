// The console program's run over its ports: to Ready, the image sum, the
// units as their ports' loops tell of them, their end lines and records, and
// the cancel.
#include "app/console/Console.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "app/console/PortCheck.h"
#include "app/console/Records.h"
#include "app/console/Terminal.h"
#include "profiles/profile.h"

namespace console {

Console::Console(const Options& o)
    : m_o(o),
      m_table(ProfileSeqTable()),
      m_human(o.json ? stderr : stdout),
      m_screen(m_human, IsTerminal(m_human)) {
  m_text.AttachLines(ProfileTextLines());
  for (const PortArg& p : o.ports) {
    m_benches.emplace_back(new Bench(p, o.ports.size() > 1, m_screen));
    m_loops.emplace_back(new PortLoop(p.com, [this] { Posted(); }));
  }
  if (o.autoStart) m_auto.reset(new AutoStart(m_table));
  if (!o.record.empty()) {
    station::RecordFormat format = station::RecordFormat::kJsonLines;
    if (!station::FormatFromWord(o.recordFormat, format)) station::FormatFromName(o.record, format);
    m_records.reset(new station::RecordWriter(station::Recorder::ToFile(o.record, format)));
  }
}

Console::~Console() {
  // Each loop closes its port as its controller goes. A loop that does not
  // end within the grace (a device that hangs the thread) is left to the
  // end of the process; the others are not held by it.
  const DWORD grace = CancelGraceMs();
  for (auto& loop : m_loops) loop->Stop();  // all at once: they close side by side
  for (size_t i = 0; i < m_loops.size(); ++i)
    if (!m_loops[i]->Finish(grace)) Diagnostic(m_benches[i]->Port().label + ": the port did not close in time");
}

void Console::Posted() {
  std::lock_guard<std::mutex> hold(m_postLock);
  m_posted = true;
  m_postWake.notify_one();
}

PortLoop& Console::Loop(const Bench& b) {
  for (size_t i = 0; i < m_benches.size(); ++i)
    if (m_benches[i].get() == &b) return *m_loops[i];
  return *m_loops.front();  // every bench has its loop
}

int Console::Run() {
  if (m_o.units == 0) m_input = BenchInput::Start(std::cin);
  for (auto& loop : m_loops) loop->Begin();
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
  char line[32];
  std::snprintf(line, sizeof line, "%04X", unsigned(m_imageSum));
  m_sum = line;  // for the records; the person has read it in the step lines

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
  for (size_t i = 0; i < m_benches.size(); ++i) {
    Bench& b = *m_benches[i];
    for (PortEvent& e : m_loops[i]->TakeEvents()) Apply(b, e);
    if (b.running && !b.timedOut && TimedOut(b.started)) {
      Diagnostic(b.Port().label + ": unit " + std::to_string(b.unit) + " timed out in state " +
                 std::to_string(b.state) + " (" + StateName(b.state) + ")");
      if (b.code == 0) b.code = kCodeTimedOut;
      b.timedOut = true;
      m_loops[i]->Cancel();
    }
  }
  if (m_screen.Live()) {  // status rows only on a terminal: not built for a log
    std::vector<std::string> rows;
    for (auto& b : m_benches) {
      std::string row = b->Status();
      if (!row.empty()) rows.push_back(std::move(row));
    }
    m_screen.SetRows(rows);
  }
  // The ports keep their own pace; this thread only shows what they tell
  // and looks now and then at Enter, Ctrl-C and the units' timeouts.
  std::unique_lock<std::mutex> hold(m_postLock);
  if (!m_posted) m_postWake.wait_for(hold, std::chrono::milliseconds(kLookMs));
  m_posted = false;
}

void Console::Apply(Bench& b, PortEvent& e) {
  switch (e.kind) {
    case PortEvent::Kind::Lines: b.LinesAddedIn(e.state, e.parts, e.what); break;
    case PortEvent::Kind::Error: b.ErrorRaised(e.code, e.message, e.fatal); break;
    case PortEvent::Kind::Progress: b.ProgressChanged(e.position, e.percent, e.title); break;
    case PortEvent::Kind::StepError:
      if (b.running && b.errorState < 0) b.errorState = e.state;  // the step the unit failed in
      if (!b.running && m_auto) break;  // an attempt of --auto fails quietly
      Diagnostic(b.Port().label + ": error " + std::to_string(e.code) + " in state " + std::to_string(e.state) +
                 " (" + StateName(e.state) + ")");
      break;
    case PortEvent::Kind::State:
      b.state = e.state;
      if (e.sum >= 0) m_imageSum = e.sum;
      if (b.running && b.state == m_table.ready) EndUnit(b);
      break;
  }
}

bool Console::AllReady() {
  bool all = true;
  for (auto& b : m_benches) all = all && b->state == m_table.ready;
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
    if (m_auto) {  // each port on its own, as units are connected
      if (m_o.units > 0 && b->unit >= m_o.units) continue;
      more = true;
      if (m_auto->Connected(*b, Loop(*b))) StartUnit(*b);
      continue;
    }
    if (m_o.units > 0) {
      if (b->unit >= m_o.units) continue;
      more = true;
      if (b->state == m_table.ready) StartUnit(*b);
      continue;
    }
    more = true;
  }
  if (m_o.units > 0 || m_auto) return more;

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
      if (b->state == m_table.ready) StartUnit(*b);
  }
  return true;
}

void Console::StartUnit(Bench& b) {
  ++b.unit;
  b.running = true;
  b.code = 0;
  b.percent = -1;
  b.started = timeGetTime();
  b.timedOut = false;
  b.errorState = -1;
  if (m_auto) return;  // the answered attempt already runs as the unit
  // Until its loop tells otherwise the controller counts as started: the
  // Ready it last told is not this unit's end.
  b.state = m_table.start;
  Loop(b).StartUnit();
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
  if (b.code != 0 && b.code == Bench::OpenErrorCode()) {
    // Why the port did not open, as the host check sees it.
    const std::string cause = PortProblem(b.Port().com);
    if (!cause.empty()) b.Print(cause);
  }
  b.UnitEnded(line, !m_ending && (m_o.units == 0 || b.unit < m_o.units));
  if (m_auto) m_auto->UnitEnded(b);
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
    r.step = StateName(b.errorState);
    r.error = station::OneLine(clsRunCore::ErrorText(m_text, b.code, &fatal));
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
  return clsRunCore::ErrorName(m_text, b.code);
}

void Console::CancelAll() {
  m_ending = true;  // no unit follows: no prompt for one
  for (auto& b : m_benches)
    if ((b->running || m_auto) && b->state > m_table.standby && b->state != m_table.ready) {
      // a unit, or an attempt of --auto
      if (b->running && b->code == 0) b->code = kCodeCancelled;
      Loop(*b).Cancel();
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
