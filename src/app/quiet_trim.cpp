#include "app/quiet_trim.h"

#include <malloc.h>

#include <chrono>

namespace tarnwick {

QuietTrim::QuietTrim(int quiet_ms, std::size_t events_before_trim)
    : quiet_ms_(quiet_ms), events_before_trim_(events_before_trim) {
  thread_ = std::thread([this] { run(); });
}

QuietTrim::~QuietTrim() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void QuietTrim::events_seen(std::size_t count) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    events_ += count;
    ++activity_;
    // Only the batch that makes a trim owed wakes the thread; the rest of the burst does not.
    wake = waiting_for_burst_ && events_ >= events_before_trim_;
    if (wake) waiting_for_burst_ = false;
  }
  if (wake) wake_.notify_all();
}

std::uint64_t QuietTrim::trims() const {
  std::lock_guard lock(mutex_);
  return trims_;
}

void QuietTrim::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_for_burst_; });
    if (stopping_) return;
    // Until a whole quiet period passes with no new batch.
    for (;;) {
      const std::uint64_t seen = activity_;
      wake_.wait_for(lock, std::chrono::milliseconds(quiet_ms_), [this] { return stopping_; });
      if (stopping_) return;
      if (activity_ == seen) break;
    }
    events_ = 0;
    waiting_for_burst_ = true;
    lock.unlock();
    ::malloc_trim(0);
    lock.lock();
    ++trims_;
  }
}

}  // namespace tarnwick
