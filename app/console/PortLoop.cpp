// A port's own thread: its controller's steps, its timers and its sleep, and
// the queue through which it tells the main thread what happened.
#include "app/console/PortLoop.h"

#include <utility>

#include "platform/portwait.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"
#include "sequence/clsMainSeq.h"
#include "text/clsGTex.h"
#include "toolkit/Timer.h"

namespace console {

// What the loop's thread and the main thread share; the thread holds it too,
// so that a thread left running past Finish has all it uses.
struct PortLoop::Shared {
  int32_t com = 0;
  std::mutex lock;
  std::condition_variable ended;
  std::vector<PortEvent> events;
  std::function<void()> posted;  // cleared once nobody listens any more
  bool start = false;
  bool cancel = false;
  bool stop = false;
  bool done = false;
  platform::PortWaiter waiter;
};

namespace {

// The run core's observer on the loop's thread: what it is told is collected
// for the main thread.
class Relay : public RunObserver {
 public:
  explicit Relay(std::vector<PortEvent>& out) : m_out(out) {}
  // The controller whose state is told with its lines.
  void Watch(const clsMainSeq* seq) { m_seq = seq; }

  void LinesAdded(const std::vector<RunLinePart>& parts, RunLines what) override {
    PortEvent e;
    e.kind = PortEvent::Kind::Lines;
    e.state = m_seq ? m_seq->State() : -1;
    e.parts = parts;
    e.what = what;
    m_out.push_back(std::move(e));
  }

  void ErrorRaised(int32_t code, const std::string& message, bool fatal) override {
    PortEvent e;
    e.kind = PortEvent::Kind::Error;
    e.code = code;
    e.message = message;
    e.fatal = fatal;
    m_out.push_back(std::move(e));
  }

  void ProgressChanged(int32_t position, int32_t percent, const std::string& title) override {
    PortEvent e;
    e.kind = PortEvent::Kind::Progress;
    e.position = position;
    e.percent = percent;
    e.title = title;
    m_out.push_back(std::move(e));
  }

 private:
  std::vector<PortEvent>& m_out;
  const clsMainSeq* m_seq = nullptr;
};

// The earlier of two waits in milliseconds, -1 meaning none.
int32_t Earlier(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

PortLoop::PortLoop(int32_t com, std::function<void()> posted) : m_shared(std::make_shared<Shared>()) {
  m_shared->com = com;
  m_shared->posted = std::move(posted);
}

PortLoop::~PortLoop() { Finish(0xFFFFFFFFu); }

void PortLoop::Begin() {
  if (!m_thread.joinable()) m_thread = std::thread(&PortLoop::Run, m_shared);
}

void PortLoop::StartUnit() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->start = true;
  }
  m_shared->waiter.Wake();
}

void PortLoop::Cancel() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->cancel = true;
  }
  m_shared->waiter.Wake();
}

void PortLoop::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->stop = true;
  }
  m_shared->waiter.Wake();
}

bool PortLoop::Finish(uint32_t graceMs) {
  if (!m_thread.joinable()) return true;
  std::unique_lock<std::mutex> hold(m_shared->lock);
  m_shared->stop = true;
  m_shared->waiter.Wake();
  bool ended = true;
  if (graceMs == 0xFFFFFFFFu) {
    m_shared->ended.wait(hold, [this] { return m_shared->done; });
  } else {
    ended = m_shared->ended.wait_for(hold, std::chrono::milliseconds(graceMs), [this] { return m_shared->done; });
  }
  m_shared->posted = nullptr;  // whoever listened may be gone from here on
  hold.unlock();
  if (ended) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
  return ended;
}

std::vector<PortEvent> PortLoop::TakeEvents() {
  std::vector<PortEvent> out;
  std::lock_guard<std::mutex> hold(m_shared->lock);
  out.swap(m_shared->events);
  return out;
}

void PortLoop::Run(std::shared_ptr<Shared> shared) {
  toolkit::ThreadTimers timers;  // the cmcComm transmit task runs here
  clsGTex text;
  text.AttachLines(ProfileTextLines());
  const SeqTable& table = ProfileSeqTable();
  std::vector<PortEvent> told;
  {
    Relay relay(told);
    clsMainSeq seq;
    relay.Watch(&seq);
    clsRunCore core(seq, text, relay);
    int32_t shownState = -1;
    for (;;) {
      bool start = false;
      bool cancel = false;
      {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->stop) break;
        std::swap(start, shared->start);
        std::swap(cancel, shared->cancel);
      }
      if (cancel) core.Cancel();
      if (start && seq.State() == table.ready) seq.Start();

      // One tick as the window's: the step, then the due timers.
      const DWORD since = timeGetTime();
      const uint32_t before = seq.Activity();
      const int32_t stateBefore = seq.State();
      const int32_t error = core.Tick(shared->com);
      if (error != 0) {
        PortEvent e;
        e.kind = PortEvent::Kind::StepError;
        e.code = error;
        e.state = stateBefore;
        told.push_back(std::move(e));
      }
      toolkit::PumpTimers();
      if (seq.State() != shownState) {
        shownState = seq.State();
        PortEvent e;
        e.kind = PortEvent::Kind::State;
        e.state = shownState;
        if (shownState == table.ready) {
          const ProfileConstants& profile = Profile();
          e.sum = seq.RomImage().Sum16(profile.sumFirst, profile.sumLast);
        }
        told.push_back(std::move(e));
      }
      if (!told.empty()) {
        std::lock_guard<std::mutex> hold(shared->lock);
        for (PortEvent& e : told) shared->events.push_back(std::move(e));
        if (shared->posted) shared->posted();
      }
      told.clear();

      // Steps run back to back while they move something; then the thread
      // sleeps until its port or one of its timers can move the next.
      if (seq.Activity() != before || error != 0 || start || cancel) continue;
      const int32_t due = Earlier(seq.NextTimerDueIn(since), toolkit::NextTimerDueIn());
      shared->waiter.Wait(seq.PortHandle(), due);
    }
  }  // the controller goes: its port is closed
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->done = true;
  shared->ended.notify_all();
}

}  // namespace console
