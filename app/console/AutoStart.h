// Units started as they are connected (--auto). On every port that runs no
// unit, the boot conversation is tried about once a second: its lines and
// error are kept back, and the attempt is cut once it has waited a while for
// the first answer. An attempt that is answered is the unit: its lines are
// printed and the scheduler counts it as started. After a unit ends, an
// answered attempt means that the unit is still on the cable: it is
// cancelled, never written again, until an attempt goes unanswered. Each
// port goes its own way; the scheduler only asks and tells.
#pragma once

#include <map>
#include <string>

#include "app/console/Bench.h"
#include "app/console/PortLoop.h"
#include "platform/winapi.h"
#include "profiles/seqtable.h"

namespace console {

class AutoStart {
 public:
  explicit AutoStart(const SeqTable& table);

  // For a port that runs no unit, at every pass of the scheduler: starts,
  // watches and ends its attempts. True once an attempt was answered with
  // no unit before it still on the cable: the unit is connected, its
  // controller already runs, and the scheduler starts it as a unit.
  bool Connected(Bench& b, PortLoop& loop);

  // The unit on `b` ended (passed, failed or cancelled): it is to be taken
  // off before the next one is written.
  void UnitEnded(Bench& b);

  // How often an attempt starts; an attempt that waits for the first answer
  // is cut once it is that old and has waited kAnswerWaitMs at the first
  // answer, so that a conversation whose first steps take long is still
  // given time for its answer (a transceiver answers within milliseconds).
  static const DWORD kAttemptPeriodMs = 1000;
  static const DWORD kAnswerWaitMs = 500;

 private:
  enum class Phase { kStarting, kWaiting, kTakeOff };
  struct Port {
    Phase phase = Phase::kStarting;
    bool attempting = false;
    DWORD attemptStarted = 0;
    DWORD answerWaitFrom = 0;  // when the attempt reached the first answer
    bool awaiting = false;     // ... which it has
    bool openFailureShown = false;
    bool stillOn = false;  // this attempt was answered while the last unit was to be taken off
  };

  void Show(Bench& b, Port& p, Phase phase);
  // The attempt's controller has moved past the first state that waits for
  // the unit's answer.
  bool Answered(int32_t state) const;

  const SeqTable& m_table;
  int32_t m_firstReply = -1;  // the first state of a run that waits for the unit
  std::map<const Bench*, Port> m_ports;
};

}  // namespace console
