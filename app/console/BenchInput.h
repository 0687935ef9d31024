// The lines typed at the bench (Enter for the next unit, q to end), counted
// by a thread of their own that reads the console program's input. Kept
// apart from the program so that the reader's hold on its counts is tested.
#pragma once

#include <atomic>
#include <istream>
#include <memory>
#include <string>
#include <thread>

namespace console {

class BenchInput {
 public:
  // Starts reading `in` (which lives as long as the process, as std::cin
  // does) on a thread of its own. A read blocks until a line comes, so the
  // thread is never joined: it holds the counts as the caller does, and the
  // last of the two to let go frees them. A console that ends (Ctrl-C, a
  // lost output) while the thread waits for a line leaves it nothing freed
  // to write into.
  static std::shared_ptr<BenchInput> Start(std::istream& in) {
    std::shared_ptr<BenchInput> input = std::make_shared<BenchInput>();
    std::thread([input, &in] {
      std::string line;
      while (std::getline(in, line)) {
        if (line == "q" || line == "Q") break;
        ++input->m_enters;
      }
      input->m_ended = true;
    }).detach();
    return input;
  }

  // Enter presses so far.
  long Enters() const { return m_enters.load(); }
  // q, or the end of the input: no more units.
  bool Ended() const { return m_ended.load(); }

 private:
  std::atomic<long> m_enters{0};
  std::atomic<bool> m_ended{false};
};

}  // namespace console
