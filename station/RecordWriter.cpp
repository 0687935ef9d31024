// Records appended on a thread of their own (see RecordWriter.h).
#include "station/RecordWriter.h"

namespace station {

// m_thread is declared last, so the thread starts only after the queue, mutex and flags it uses
// are constructed.
RecordWriter::RecordWriter(const Recorder& recorder) : m_recorder(recorder), m_thread([this] { Loop(); }) {}

RecordWriter::~RecordWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting m_stop under the lock keeps Loop from missing the wake-up between its check and its
    // wait.
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void RecordWriter::Post(const UnitRecord& r) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(r);
  }
  m_wake.notify_all();
}

void RecordWriter::Drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

std::vector<std::string> RecordWriter::TakeFailures() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  out.swap(m_failures);
  return out;
}

void RecordWriter::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopped, and nothing left to write
    const UnitRecord r = m_queue.front();
    m_queue.pop_front();
    m_writing = true;
    // The lock is released during Append, so Post and TakeFailures do not wait on the disk;
    // m_writing tells Drain that a popped record is still being written.
    lock.unlock();
    std::string why;
    const bool ok = m_recorder.Append(r, &why);
    lock.lock();
    m_writing = false;
    if (!ok) m_failures.push_back(r.port + ": the record of unit " + std::to_string(r.unit) + " was not written: " + why);
    if (m_queue.empty()) m_idle.notify_all();
  }
}

}  // namespace station
