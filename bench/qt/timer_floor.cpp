#include "timer_floor.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace tarnwick::bench {
namespace {

long long now_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nanoseconds this thread has waited on a run queue (the second field of its schedstat), as
// the program's busy report reads it.
long long run_delay_ns() {
  std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
  if (file == nullptr) return 0;
  unsigned long long run = 0, delay = 0;
  const int got = std::fscanf(file, "%llu %llu", &run, &delay);
  std::fclose(file);
  return got == 2 ? static_cast<long long>(delay) : 0;
}

}  // namespace

TimerFloor::TimerFloor() : thread_([this] { wait_loop(); }) {}

TimerFloor::~TimerFloor() {
  stop();
}

BusyFigures TimerFloor::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return figures_;
}

void TimerFloor::wait_loop() {
  long long last = now_ns(CLOCK_MONOTONIC);
  long long last_cpu = now_ns(CLOCK_THREAD_CPUTIME_ID);
  long long last_delay = run_delay_ns();
  while (!stop_) {
    // The window's event loop waits for its timer in poll() too.
    poll(nullptr, 0, 1);
    const long long now = now_ns(CLOCK_MONOTONIC);
    const long long cpu = now_ns(CLOCK_THREAD_CPUTIME_ID);
    const long long delay = run_delay_ns();
    const double gap_ms = static_cast<double>(now - last - 1000000) / 1e6;
    if (gap_ms > figures_.wall_ms) {
      figures_.wall_ms = gap_ms;
      figures_.cpu_ms = static_cast<double>(cpu - last_cpu) / 1e6;
    }
    figures_.own_ms =
        std::max(figures_.own_ms, gap_ms - static_cast<double>(delay - last_delay) / 1e6);
    last = now;
    last_cpu = cpu;
    last_delay = delay;
  }
}

}  // namespace tarnwick::bench
