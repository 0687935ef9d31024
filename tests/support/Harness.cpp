/*
 * Drives the sequence controller under test. TestClock hooks the platform clock and sleep into
 * shared counters, TestImage builds a built-in image record from plain bytes, and Harness wires
 * the controller, text and a silent observer into a run core. Each Tick runs one step, pumps the
 * timers and advances the clock by one millisecond. RunUnit and RunTo repeat Tick from Ready after
 * Start.
 */
#include "tests/support/Harness.h"

#include <cstring>

#include "image/BuiltinImages.h"
#include "platform/hooks.h"
#include "toolkit/Timer.h"

namespace seqtest {

namespace {
// Every TestClock shares these counters, so constructing one resets the clock of any other.
uint32_t g_now = 0x10000;
int g_reads = 0;
uint32_t g_slept = 0;
}  // namespace

TestClock::TestClock() {
  g_now = 0x10000;
  g_reads = 0;
  g_slept = 0;
  platform::SetClockSource([]() -> uint32_t {
    // The first kFreeReads reads in a tick return the same time; read 1001 adds 1 ms, and each
    // read after it one more.
    if (++g_reads > kFreeReads) ++g_now;
    return g_now;
  });
  // A sleeping wait moves the clock on by its length at once.
  platform::SetSleepHandler([](uint32_t ms) {
    g_now += ms;
    g_slept += ms;
  });
}

// Unhooks both, so code that runs later no longer reads or sleeps through this clock.
TestClock::~TestClock() {
  platform::SetSleepHandler(nullptr);
  platform::SetClockSource(nullptr);
}

uint32_t TestClock::Now() const { return g_now; }

uint32_t TestClock::SleptMs() const { return g_slept; }

void TestClock::Advance(uint32_t ms) {
  g_now += ms;
  g_reads = 0;
}

TestImage::TestImage(int32_t first, std::vector<unsigned char> plain) : stored(std::move(plain)) {
  // stored starts as the plain bytes and is passed through Descramble in place; record.bytes
  // points into stored's buffer.
  Descramble(stored.data(), static_cast<int32_t>(stored.size()));
  record.first = first;
  // An inclusive end: first 100 with 16 bytes gives last 115.
  record.last = first + static_cast<int32_t>(stored.size()) - 1;
  record.bytes = stored.data();
}

Harness::Harness() : table_(ProfileSeqTable()), seq_(new clsMainSeq()) {
  text_.AttachLines(ProfileTextLines());
  core_.reset(new clsRunCore(*seq_, text_, quiet_));
}

Harness::Harness(const BuiltinImage& rom, int32_t completedCount)
    : table_(ProfileSeqTable()), seq_(new clsMainSeq(ProfileFlashWriterImage(), rom, completedCount)) {
  text_.AttachLines(ProfileTextLines());
  core_.reset(new clsRunCore(*seq_, text_, quiet_));
}

Harness::~Harness() { core_.reset(); }

int32_t Harness::Tick() {
  const int32_t e = core_->Tick(port_);
  // The state is recorded only when it differs from the last one kept.
  if (visited_.empty() || visited_.back() != seq_->State()) visited_.push_back(seq_->State());
  toolkit::PumpTimers();
  // Advance also resets the read count, which starts the next tick.
  clock.Advance(1);
  return e;
}

bool Harness::TickUntil(const std::function<bool()>& pred, long maxTicks) {
  for (long i = 0; i < maxTicks; ++i) {
    if (pred()) return true;
    Tick();
  }
  return pred();
}

void Harness::ToReady() {
  TickUntil([&] { return seq_->State() == table_.ready; }, 100);
}

Outcome Harness::RunUnit(long maxTicks) {
  ToReady();
  visited_.clear();
  seq_->Start();
  for (long i = 0; i < maxTicks; ++i) {
    const int32_t before = seq_->State();
    const int32_t e = Tick();
    // Reports the state the failing step ran in, not the state it moved to.
    if (e != 0) return {e, before};
    if (seq_->State() == table_.ready) return {0, before};
  }
  // An error of -1 means the ticks ran out before the unit finished.
  return {-1, seq_->State()};
}

bool Harness::RunTo(int32_t state, long maxTicks) {
  ToReady();
  visited_.clear();
  seq_->Start();
  for (long i = 0; i < maxTicks; ++i) {
    if (seq_->State() == state) return true;
    if (Tick() != 0) return false;
  }
  return false;
}

int32_t StateNo(const char* name) {
  const SeqTable& t = ProfileSeqTable();
  for (int32_t i = 0; i < t.count; ++i) {
    if (std::strcmp(t.states[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace seqtest
