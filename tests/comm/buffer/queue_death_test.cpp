// The queue's out-of-range access: a message box through the Linux stand-in's
// handler, then an abort (death tests in a child process).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "comm/cmcBuff.h"
#include "platform/hooks.h"
#include "toolkit/AppWindow.h"

namespace {

// Runs in the child of a death test: shows message boxes through a handler
// that prints what it was given, then asks a queue of `fill` bytes for an
// out-of-range index, which must abort.
void IndexOutOfRange(const char* exePath, int fill, int index) {
  platform::SetMessageBoxHandler([](HWND owner, const char* text, const char* caption, UINT type) {
    std::fprintf(stderr, "box owner=%p text=[%s] caption=[%s] type=%u\n", owner, text, caption, type);
    return IDOK;
  });
  SetToolkitApplicationHandle(reinterpret_cast<HWND>(0x1234));
  platform::SetModuleFileName(exePath);
  cmcBuff q;
  const unsigned char bytes[3] = {1, 2, 3};
  q.Append(bytes, fill);
  q.At(index);
  std::fprintf(stderr, "At returned\n");
}

TEST(ByteQueueDeathTest, AtOutsideTheHeldBytesShowsTheBoxAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int fill;
    int index;
  };
  for (Case c : {Case{3, 3}, Case{3, -1}, Case{0, 0}, Case{3, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.fill << " held, index " << c.index);
    EXPECT_EXIT(IndexOutOfRange("/opt/radio tools/flash-k", c.fill, c.index), testing::KilledBySignal(SIGABRT),
                "box owner=0x1234 text=\\[Out of cmcBuff element !\\] caption=\\[flash-k\\] type=16");
  }
}

TEST(ByteQueueDeathTest, AnEmptyExecutableNameGivesAnEmptyCaption) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(IndexOutOfRange("/opt/tools/", 0, 0), testing::KilledBySignal(SIGABRT),
              "text=\\[Out of cmcBuff element !\\] caption=\\[\\] type=16");
}

}  // namespace
