// Appends records on a thread of its own, for a program that steps several
// ports on one thread: a record's write and its flush to the disk can take
// longer than the conversation of another port may wait, so the tick only
// hands the record over and goes on.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/Recorder.h"

namespace station {

class RecordWriter {
 public:
  explicit RecordWriter(const Recorder& recorder);
  // Writes what is still waiting, then ends the thread.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Hands `r` over to be appended; returns at once.
  void Post(const UnitRecord& r);
  // Waits until every record handed over is in the file or refused.
  void Drain();
  // The records not written since the last call, in the order they were
  // handed over, each as "COM3: the record of unit 2 was not written: why".
  std::vector<std::string> TakeFailures();

 private:
  void Loop();

  const Recorder m_recorder;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<UnitRecord> m_queue;
  bool m_writing = false;
  bool m_stop = false;
  std::vector<std::string> m_failures;
  std::thread m_thread;
};

}  // namespace station
