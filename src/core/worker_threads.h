#pragma once
// The polling workers that successful starts have created, and the means to end them: a stop
// flag that their pauses wake up for, and a join that keeps cancelling requests in flight
// until every worker has returned.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Stops and joins whatever still runs (without cancelling requests).
  ~WorkerThreads();

  // Starts one worker thread running `body`. False, with nothing started, after
  // stop_and_join or when the system gives no thread.
  bool start(std::function<void()> body);
  // How many workers were started.
  std::size_t size() const;
  // How many have not returned yet.
  std::size_t running() const;

  bool stopping() const;
  // Waits `ms` milliseconds, or less when a stop comes; false when stopping.
  bool pause(int ms);

  // Raises the stop flag and waits for every worker to return, calling `cancel_requests`
  // every few milliseconds meanwhile so that a worker inside a long poll comes out of it.
  void stop_and_join(const std::function<void()>& cancel_requests);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace tarnwick
