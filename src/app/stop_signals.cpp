/*
 * Turns SIGINT and SIGTERM into one call of on_stop_, made on a thread of its own that waits for
 * them with sigwait.
 */
#include "app/stop_signals.h"

#include <signal.h>

namespace tarnwick {

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals(std::function<void(const std::string&)> on_stop)
    : on_stop_(std::move(on_stop)) {
  const sigset_t set = stop_set();
  // The signals are blocked before the thread starts, so it and the caller's later threads inherit
  // the mask and the signals wait for sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { wait_loop(); });
  native_ = thread_.native_handle();
}

StopSignals::~StopSignals() {
  // This is set before the wake-up signal, so the loop returns instead of taking that signal for a
  // stop.
  closing_ = true;
  // A signal sent to the thread itself ends its wait.
  pthread_kill(native_, SIGTERM);
  thread_.join();
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopSignals::wait_loop() {
  const sigset_t set = stop_set();
  bool stopped = false;
  while (true) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    if (closing_) return;
    if (stopped) continue;
    stopped = true;
    on_stop_(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  }
}

}  // namespace tarnwick
