#include "core/worker_threads.h"

#include <chrono>
#include <system_error>

namespace tarnwick {

WorkerThreads::~WorkerThreads() {
  stop_and_join({});
}

bool WorkerThreads::start(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  ++running_;
  try {
    threads_.emplace_back([this, body = std::move(body)] {
      body();
      std::lock_guard done(mutex_);
      --running_;
      wake_.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had (the system's limit): no worker, and the caller goes on.
    --running_;
    return false;
  }
  return true;
}

std::size_t WorkerThreads::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t WorkerThreads::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool WorkerThreads::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool WorkerThreads::pause(int ms) {
  std::unique_lock lock(mutex_);
  if (ms > 0) wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
  return !stop_;
}

void WorkerThreads::stop_and_join(const std::function<void()>& cancel_requests) {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    // A worker may begin a request just after one round of cancelling; the next round
    // catches it.
    while (running_ > 0) {
      if (cancel_requests) {
        lock.unlock();
        cancel_requests();
        lock.lock();
      }
      wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return running_ == 0; });
    }
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tarnwick
