// Attempts of the boot conversation on each port, kept quiet until a unit
// answers; see AutoStart.h.
#include "app/console/AutoStart.h"

#include "app/console/PortCheck.h"

namespace console {

namespace {

// Handlers of states that wait for the transceiver's answer.
bool WaitsForAnswer(SeqHandler h) {
  switch (h) {
    case SeqHandler::WakeRepeat:
    case SeqHandler::CheckRequest:
    case SeqHandler::WakeRequest:
    case SeqHandler::SyncRepeat:
    case SeqHandler::SyncRequest:
    case SeqHandler::ExpectAA:
    case SeqHandler::FlashChk:
    case SeqHandler::StartRequest:
      return true;
    default:
      return false;
  }
}

}  // namespace

AutoStart::AutoStart(const SeqTable& table) : m_table(table) {
  // Along the run from Start: the first state that waits for an answer.
  int32_t s = table.start;
  for (int32_t guard = 0; s >= 0 && s < table.count && guard < table.count; ++guard) {
    if (WaitsForAnswer(table.states[s].handler)) {
      m_firstReply = s;
      break;
    }
    s = table.states[s].next;
  }
}

bool AutoStart::Answered(int32_t state) const {
  // The states of a run follow one another in the table's order.
  return m_firstReply >= 0 && state > m_firstReply;
}

void AutoStart::Show(Bench& b, Port& p, Phase phase) {
  const bool changed = p.phase != phase;
  p.phase = phase;
  const char* text = phase == Phase::kTakeOff ? "Take the unit off." : "Waiting for a unit.";
  b.SetIdleStatus(text);
  if (changed) b.Print(text);
}

bool AutoStart::Connected(Bench& b, PortLoop& loop) {
  Port& p = m_ports[&b];
  const DWORD now = timeGetTime();
  if (!p.attempting) {
    if (p.phase == Phase::kStarting) Show(b, p, Phase::kWaiting);
    if (b.state != m_table.ready || now - p.attemptStarted < kAttemptPeriodMs) return false;
    b.Hold();
    // Until the port's loop tells otherwise the attempt counts as started:
    // the Ready it last told is not this attempt's end.
    b.state = m_table.start;
    loop.StartUnit();
    p.attempting = true;
    p.stillOn = false;
    p.awaiting = false;
    p.attemptStarted = now;
    return false;
  }
  const int32_t state = b.state;
  if (Answered(state)) {
    p.openFailureShown = false;
    if (p.phase == Phase::kTakeOff) {
      // The last unit is still on the cable: not written twice.
      p.stillOn = true;
      loop.Cancel();
      return false;  // the attempt ends when the controller is back at Ready
    }
    p.attempting = false;
    b.SetIdleStatus("");
    b.Print("Unit connected: writing.");
    b.Release();
    return true;
  }
  if (state == m_table.ready) {
    // Unanswered (or cut, or cancelled because the last unit is still on).
    p.attempting = false;
    const bool openFailed = b.HeldError() != 0 && b.HeldError() == Bench::OpenErrorCode();
    if (openFailed && !p.openFailureShown) {
      // A port that cannot be opened is said once, with its cause, then
      // tried again quietly.
      b.Release();
      b.FinishLine();
      const std::string cause = PortProblem(b.Port().com);
      if (!cause.empty()) b.Print(cause);
      p.openFailureShown = true;
    } else {
      if (!openFailed) p.openFailureShown = false;
      b.Drop();
      if (p.phase == Phase::kTakeOff && !p.stillOn) Show(b, p, Phase::kWaiting);
    }
    return false;
  }
  if (state == m_firstReply) {
    if (!p.awaiting) {
      p.awaiting = true;
      p.answerWaitFrom = now;
    }
    if (now - p.attemptStarted >= kAttemptPeriodMs && now - p.answerWaitFrom >= kAnswerWaitMs) loop.Cancel();
  }
  return false;
}

void AutoStart::UnitEnded(Bench& b) {
  Port& p = m_ports[&b];
  p.attempting = false;
  p.attemptStarted = timeGetTime();
  Show(b, p, Phase::kTakeOff);
}

}  // namespace console
