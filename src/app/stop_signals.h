#pragma once
// SIGINT and SIGTERM for a run without a window: they are taken on a thread of their own
// (sigwait), so that the program can stop its workers and end in order instead of being cut
// off inside a handler.

#include <pthread.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tarnwick {

class StopSignals {
 public:
  // Blocks the two signals for the calling thread and every thread it starts afterwards, so
  // make it before any other thread. `on_stop` runs on the signal thread at the first
  // signal, with its name ("SIGINT", "SIGTERM"); later signals are taken and ignored.
  explicit StopSignals(std::function<void(const std::string&)> on_stop);
  // Ends the signal thread (a signal that comes later ends the process as usual).
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void wait_loop();

  std::function<void(const std::string&)> on_stop_;
  std::thread thread_;
  pthread_t native_{};
  std::atomic<bool> closing_{false};
};

}  // namespace tarnwick
