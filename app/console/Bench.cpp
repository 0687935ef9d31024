// One port of the console program: the run core's lines, error and progress
// turned into printed lines and a live status.
#include "app/console/Bench.h"

#include <cstdio>

#include "profiles/seqtable.h"

namespace console {

Bench::Bench(const PortArg& port, bool tagged, Screen& screen)
    : m_port(port),
      m_tag(tagged ? "[" + port.label + "] " : ""),
      m_screen(screen),
      m_readyState(ProfileSeqTable().ready) {}

// Records the state the lines belong to before passing them on, because LinesAdded holds the lines
// with that state and uses it to recognise the Ready message.
void Bench::LinesAddedIn(int32_t state, const std::vector<RunLinePart>& parts, RunLines what) {
  m_linesState = state;
  LinesAdded(parts, what);
}

void Bench::LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) {
  // While holding, each batch is kept with its state, to be replayed by Release or discarded by
  // Drop.
  if (m_holding) {
    m_held.push_back(HeldLines{m_linesState, parts, what});
    return;
  }
  if (what == RunLines::Step && m_linesState == m_readyState) {
    // The Ready message, built apart: it is held while a unit runs.
    FinishLine();
    std::vector<std::string> lines;
    for (const RunLinePart& p : parts) {
      if (p.newLine || lines.empty()) {
        lines.push_back(p.text);
      } else {
        lines.back() += p.text;
      }
    }
    // texts counts the non-empty lines and last is the index of the last one. For example, {"",
    // "Ready", "push OK"} gives texts 2, and "push OK" is removed.
    size_t texts = 0, last = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty()) ++texts, last = i;
    if (texts >= 2) lines.erase(lines.begin() + long(last));  // the window's "push OK"
    // While a unit runs, the Ready message waits in m_ready until UnitEnded shows it after the
    // unit's last line.
    if (running) {
      m_ready = lines;
    } else {
      Show(lines);
    }
    return;
  }
  // A part that starts a new line prints the open line first; any other part is appended to the
  // open line.
  for (const RunLinePart& p : parts) {
    if (p.newLine) {
      FinishLine();
      m_open = p.text;
      m_hasOpen = true;
    } else {
      m_open += p.text;
      m_hasOpen = true;
    }
  }
}

void Bench::ErrorRaised(int32_t code, const std::string& /*message*/, bool /*fatal*/) {
  // Only the first error of a hold, and the first error of a running unit, are kept.
  if (m_holding && m_heldError == 0) m_heldError = code;
  if (running && this->code == 0) this->code = code;
}

void Bench::ProgressChanged(int32_t /*position*/, int32_t pc, const std::string& /*title*/) {
  // Without a live screen, a running unit prints a line each time the percentage enters a new ten.
  // Going from 9 to 12 prints "10%", and 0 never prints.
  if (!m_screen.Live() && running && pc / 10 != percent / 10 && pc > 0) Print(std::to_string(pc / 10 * 10) + "%");
  percent = pc;
}

void Bench::FinishLine() {
  if (m_hasOpen) Print(m_open);
  m_open.clear();
  m_hasOpen = false;
}

void Bench::UnitEnded(const std::string& line, bool nextFollows) {
  FinishLine();
  Print(line);
  if (nextFollows) Show(m_ready);
  m_ready.clear();
}

// Every line but the last is printed. The last stays open, so later parts continue it and Status
// shows it.
void Bench::Show(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size()) {
      Print(lines[i]);
    } else {
      m_open = lines[i];
      m_hasOpen = true;
    }
  }
}

// Gives the error code of the first state with the CommOpen handler, or 0 when there is none.
// AutoStart compares held errors with it.
int32_t Bench::OpenErrorCode() {
  const SeqTable& t = ProfileSeqTable();
  for (int32_t i = 0; i < t.count; ++i)
    if (t.states[i].handler == SeqHandler::CommOpen) return t.states[i].error;
  return 0;
}

void Bench::Hold() {
  m_holding = true;
  m_held.clear();
  m_heldError = 0;
}

void Bench::Release() {
  // Holding ends before the replay, so the held batches take LinesAdded's normal path instead of
  // being held again.
  m_holding = false;
  std::vector<HeldLines> held;
  held.swap(m_held);
  for (const HeldLines& h : held) LinesAddedIn(h.state, h.parts, h.what);
}

void Bench::Drop() {
  m_holding = false;
  m_held.clear();
}

std::string Bench::Status() const {
  // When idle, the status is the tag and the idle text, or an empty string when there is no idle
  // text.
  if (!running) return m_idle.empty() ? "" : m_tag + m_idle;
  char s[32];
  std::snprintf(s, sizeof s, "%3d%% ", percent < 0 ? 0 : percent);
  return m_tag + s + m_open;
}

}  // namespace console
