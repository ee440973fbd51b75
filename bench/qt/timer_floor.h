#pragma once
// The floor for the window thread's longest stretch: a thread of the benchmark that waits
// 1 ms at a time, as the window thread waits for its 1 ms timer, and does nothing else. Its
// longest stretch is what the machine alone puts between two such wake-ups: a shared machine
// (a virtual one above all) can wake a sleeping thread late, and the run delay the kernel
// counts does not see all of it.

#include <atomic>
#include <thread>

namespace tarnwick::bench {

// The longest stretch between two wake-ups, less the 1 ms wait: by the clock, the thread's
// CPU time in it, and the longest stretch less the thread's waits for a processor.
struct BusyFigures {
  double wall_ms = 0;
  double cpu_ms = 0;
  double own_ms = 0;
};

class TimerFloor {
 public:
  // Starts waiting at once.
  TimerFloor();
  ~TimerFloor();
  TimerFloor(const TimerFloor&) = delete;
  TimerFloor& operator=(const TimerFloor&) = delete;

  // Stops and returns the figures since the start.
  BusyFigures stop();

 private:
  void wait_loop();

  std::atomic<bool> stop_{false};
  BusyFigures figures_;  // written by the thread until it is joined
  std::thread thread_;
};

}  // namespace tarnwick::bench
