#pragma once
// Waiting in tests for something another thread does: the condition, not a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::test {

// Polls `done` every few milliseconds until it holds or `timeout_ms` passes.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tarnwick::test
