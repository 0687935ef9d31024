// The console program's bench input: the thread that reads the lines typed
// at the bench blocks in its read and is never joined, so it must hold what
// it counts into for as long as it runs, past the console that started it
// (Ctrl-C ends the console while the thread still waits for a line). Built
// with the address sanitizer where the compiler has it, so that a count
// into freed memory fails the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <streambuf>
#include <thread>

#include "app/console/BenchInput.h"

// The reader thread is detached by design: the leak check at the end of the
// process would stop the world while it may still report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// An input stream over a pipe: reads block until the test writes or closes.
class PipeBuf : public std::streambuf {
 public:
  explicit PipeBuf(int fd) : m_fd(fd) {}

 protected:
  int_type underflow() override {
    const ssize_t n = read(m_fd, &m_c, 1);
    if (n != 1) return traits_type::eof();
    setg(&m_c, &m_c, &m_c + 1);
    return traits_type::to_int_type(m_c);
  }

 private:
  int m_fd;
  char m_c = 0;
};

template <typename Pred>
bool Within(double seconds, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(BenchInput, TheReaderHoldsItsCountsPastTheConsoleAndLetsGoAtTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  static PipeBuf* buf = new PipeBuf(fds[0]);  // outlives the reader, as std::cin does
  static std::istream* in = new std::istream(buf);

  std::weak_ptr<console::BenchInput> held;
  {
    std::shared_ptr<console::BenchInput> input = console::BenchInput::Start(*in);
    held = input;
    ASSERT_EQ(write(fds[1], "\n", 1), 1);
    ASSERT_TRUE(Within(10, [&] { return input->Enters() == 1; }));
  }  // the console lets go while the reader waits for the next line

  EXPECT_FALSE(held.expired()) << "the reader's counts went with the console";
  ASSERT_EQ(write(fds[1], "\n\n", 2), 2);  // counted into what the reader holds
  close(fds[1]);                           // end of input: the reader ends
  EXPECT_TRUE(Within(10, [&] { return held.expired(); })) << "the reader never let go of its counts";
  // The read end stays open, as std::cin does: the detached reader's last
  // read and a close here would be a race on the descriptor.
}

}  // namespace
