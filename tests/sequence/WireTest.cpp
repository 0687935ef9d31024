// What each variant does on the wire where the two differ or where one tick
// decides: which steps drain the input, which step timers bound the link
// set-up of variant M, an answer that arrives in the tick in which its step
// timer runs out, and the lost echo of a run's last frame.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/Harness.h"

namespace seqtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Three blocks, one blank: short runs.
Bytes SmallRom() {
  Bytes b(384, 0xFF);
  for (int i = 0; i < 128; ++i) b[i] = static_cast<uint8_t>(i * 7);
  for (int i = 256; i < 384; ++i) b[i] = static_cast<uint8_t>(0x20 + i % 16);
  return b;
}

int32_t RomFirst() { return Profile().variant == 'M' ? 0x10000 : 0x7000; }
bool IsM() { return Profile().variant == 'M'; }
int32_t Unknown() { return IsM() ? 11 : 13; }

// Ticks on from where the run stands until Ready or an error.
Outcome Finish(Harness& h) {
  for (long i = 0; i < 2000000; ++i) {
    const int32_t before = h.seq().State();
    const int32_t e = h.Tick();
    if (e != 0) return {e, before};
    if (h.seq().State() == h.table().ready) return {0, before};
  }
  return {-1, h.seq().State()};
}

// Line noise while the port opens and takes its settings: variant K drains
// it in CommOpen, variant M leaves it to Boot_Check_Setup. Either way the
// unit is written.
TEST(InputDrain, NoiseAsThePortOpens) {
  const TestImage rom(RomFirst(), SmallRom());
  Harness h(rom.record);
  ASSERT_TRUE(h.RunTo(StateNo("CommOpen")));
  h.dev.OnSetState([&] {
    h.dev.Feed({0x33});
    h.dev.OnSetState(nullptr);
  });
  ASSERT_EQ(h.Tick(), 0);
  ASSERT_EQ(h.seq().State(), StateNo(IsM() ? "Boot_Reset_On" : "CommOpen_Ok"));
  EXPECT_EQ(h.dev.InputPending(), IsM() ? 1u : 0u);
  EXPECT_EQ(Finish(h).error, 0);
}

// A stray byte (line noise, a late answer) waits in the input when a step
// begins. Variant K drains the input in Boot_Check_Setup, Boot_BaudChange
// and RomW_Setup; variant M only in the first two, so that its first ROM
// block reads the stray byte as its acknowledgement and fails with 8.
TEST(InputDrain, StrayByteBeforeTheStepsThatMayDrainIt) {
  const TestImage rom(RomFirst(), SmallRom());
  struct Case {
    const char* state;
    bool drainsK, drainsM;
  };
  const Case cases[] = {
      {"Boot_Check_Setup", true, true},
      {"Boot_BaudChange", true, true},
      {"RomW_Setup", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const bool drains = IsM() ? c.drainsM : c.drainsK;
    Harness h(rom.record);
    ASSERT_TRUE(h.RunTo(StateNo(c.state)));
    h.dev.Feed({0x33});
    ASSERT_TRUE(h.TickUntil([&] { return h.seq().State() != StateNo(c.state); }));
    EXPECT_EQ(h.dev.InputPending(), drains ? 0u : 1u);
    const Outcome out = Finish(h);
    if (drains) {
      EXPECT_EQ(out.error, 0);
      EXPECT_EQ(h.seq().CompletedCount(), 1);
    } else {
      EXPECT_EQ(out.error, 8);
      EXPECT_EQ(out.raisedIn, StateNo("RomW_Data"));
      EXPECT_EQ(h.radio.frames().size(), 1u);  // the first block went out, its "answer" was the stray byte
    }
  }
}

// The waits inside a step (the 100 ms drain, the probe's 100 ms echo window
// on a line that does not echo) last their full time and are slept through,
// not spun: a port's thread that spins holds a processor that the other
// ports' threads need, and the console runs one thread per port.
TEST(InputDrain, WaitsInsideAStepAreSleptThrough) {
  const TestImage rom(RomFirst(), SmallRom());
  struct Case {
    const char* state;
    uint32_t waitMs;  // drain, plus the echo window in Boot_Check_Setup
  };
  const Case cases[] = {{"Boot_Check_Setup", 200}, {"Boot_BaudChange", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Harness h(rom.record);
    ASSERT_TRUE(h.RunTo(StateNo(c.state)));
    // Each tick moves the clock 1 ms; what the state took beyond its ticks
    // it waited inside its step.
    const uint32_t before = h.clock.Now(), sleptBefore = h.clock.SleptMs();
    uint32_t ticks = 0;
    while (h.seq().State() == StateNo(c.state) && ticks < 1000) {
      ASSERT_EQ(h.Tick(), 0);
      ++ticks;
    }
    const uint32_t inStep = h.clock.Now() - before - ticks, slept = h.clock.SleptMs() - sleptBefore;
    EXPECT_GE(inStep, c.waitMs);
    EXPECT_GE(slept + 5, inStep) << "spun " << inStep - slept << " ms of " << inStep;
  }
}

// Variant M has no 31-second timer: the 5000 ms armed in BitRate_00_First
// bound the whole bit-rate agreement and the first flash-check answer.
TEST(LinkTimers, VariantMBoundsRateAndFlashCheckByTheSyncTimer) {
  if (!IsM()) GTEST_SKIP() << "variant K waits 31000 ms there";
  const TestImage rom(RomFirst(), SmallRom());
  struct Case {
    Phase silent;
    const char* raisedIn;
    int32_t error;
  };
  const Case cases[] = {{Phase::Rate, "Bitrate_WaitAA", 5}, {Phase::FlashChk, "FlachChk", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raisedIn);
    Harness h(rom.record);
    h.radio.SetFault(c.silent, Fault::Silence);
    ASSERT_TRUE(h.RunTo(StateNo("BitRate_00_First")));
    h.Tick();
    const uint32_t armed = h.clock.Now() - 1;
    const Outcome out = Finish(h);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.raisedIn, StateNo(c.raisedIn));
    EXPECT_EQ(h.clock.Now() - 1 - armed, 5000u);
  }
}

// The answer that arrives in the very tick in which the step timer runs out
// is taken: the step reads before it judges the time. One tick later the
// same silence fails the step.
TEST(StepTimer, AnswerInTheTickInWhichTheTimerRunsOut) {
  const TestImage rom(RomFirst(), SmallRom());
  struct Case {
    Phase silent;
    const char* armedIn;  // the timer is armed in the step that leaves this state
    uint32_t ms;
    uint8_t answer;
    const char* waiting;  // the state that waits for the answer
  };
  const std::vector<Case> cases =
      IsM() ? std::vector<Case>{{Phase::Rate, "BitRate_00_First", 5000, 0xAA, "Bitrate_WaitAA"},
                                {Phase::Rom, "RomW_Setup_Wait", 5000, 0xFB, "RomW_Data"}}
            : std::vector<Case>{{Phase::Rate, "Bitrate_Send55", 31000, 0xAA, "Bitrate_WaitAA"},
                                {Phase::Rom, "RomW_Setup_Wait", 5000, 0xFB, "RomW_Data"}};
  for (const Case& c : cases) {
    for (bool answered : {true, false}) {
      SCOPED_TRACE(std::string(c.waiting) + (answered ? ", answered" : ", silent"));
      Harness h(rom.record);
      h.radio.SetFault(c.silent, Fault::Silence);
      ASSERT_TRUE(h.RunTo(StateNo(c.armedIn)));
      ASSERT_TRUE(h.TickUntil([&] { return h.seq().State() != StateNo(c.armedIn); }));
      const uint32_t armed = h.clock.Now() - 1;
      while (h.clock.Now() != armed + c.ms) ASSERT_EQ(h.Tick(), 0);
      ASSERT_EQ(h.seq().State(), StateNo(c.waiting));
      if (answered) h.dev.Feed({c.answer});
      const int32_t e = h.Tick();
      if (answered) {
        EXPECT_EQ(e, 0);
        EXPECT_NE(h.seq().State(), h.table().standby);
        EXPECT_EQ(h.dev.InputPending(), 0u);
      } else {
        EXPECT_NE(e, 0);
        EXPECT_EQ(h.seq().State(), h.table().standby);
      }
    }
  }
}

// On an echoing cable the echo of the run's last frame is awaited like every
// other: when it never comes, the run fails from Completed with the unknown
// error and the unit is not counted.
TEST(EchoOfTheLastFrame, LostEchoFailsTheRunFromCompleted) {
  const TestImage rom(RomFirst(), SmallRom());
  Harness h(rom.record);
  h.radio.SetEcho(true);
  ASSERT_EQ(h.RunUnit().error, 0);  // learns the cable's echo mode
  ASSERT_EQ(h.seq().EchoMode(), 1);
  const int32_t counted = h.seq().CompletedCount();
  h.radio.DropEchoAt(Phase::Finish);
  const Outcome out = h.RunUnit();
  EXPECT_EQ(out.error, Unknown());
  EXPECT_EQ(out.raisedIn, StateNo("Completed"));
  EXPECT_EQ(h.seq().CompletedCount(), counted);
  EXPECT_EQ(h.radio.phase(), Phase::Done);  // the device itself got the whole unit
}

}  // namespace
}  // namespace seqtest
