// How another thread wakes the FLTK event loop for its synchronised calls: a
// counter descriptor (eventfd) that the loop watches beside the X connection.
// A call posted while a wake-up is still unread writes nothing more, so the
// loop reads once however many calls arrived; a tick costs one write on the
// posting side and one read on the loop's.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "toolkit/Backend.h"
#include "toolkit/fltk/FltkInternal.h"

namespace toolkit {
namespace fltk {

namespace {

int g_wakeFd = -1;
std::atomic<bool> g_wakePending{false};

void WakeReadable(int fd, void*) {
  // Cleared before the calls run: a call posted from here on writes anew.
  g_wakePending.store(false);
  uint64_t count;
  if (read(fd, &count, sizeof count) < 0) {
    // EAGAIN: nothing to take; the calls run all the same.
  }
  RunSynchronizedCalls();
}

}  // namespace

void InstallWake() {
  if (g_wakeFd >= 0) return;
  g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_wakeFd < 0) {
    std::perror("eventfd");
    std::exit(1);
  }
  Fl::add_fd(g_wakeFd, FL_READ, &WakeReadable, nullptr);
}

void WakeLoop() {
  if (g_wakePending.exchange(true)) return;
  const uint64_t one = 1;
  if (write(g_wakeFd, &one, sizeof one) < 0) {
    // Only a counter at its limit refuses, and then the loop is awake anyway.
  }
}

}  // namespace fltk
}  // namespace toolkit
