#pragma once
// Runs calls from any thread on the window's thread and waits for them, so that the bot's
// workers can change the windows while the window's thread owns every widget.
//
// A call from the window's thread itself runs at once. A call from another thread joins a
// queue of our own and the caller waits until it has run. The queue's lock is held only to
// add or take one call, never across a system call, so the window's thread seldom waits for it
// and never while the worker holding it is the one waking the window's thread. A worker
// that finds the queue empty wakes the window's thread through an eventfd that Qt's event
// loop watches, after it has let go of the lock; one wake-up takes every call that is queued
// by then. Qt's posted events are not used for this: Qt wakes the receiving thread while it
// still holds its lock on the event queue, so the woken window thread could wait on that
// lock for a worker that had lost its processor.
//
// close() releases every waiting caller and turns later calls into no-ops: a window that is
// going away must not leave a worker blocked on it while that worker is being joined.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "rules/unique_fd.h"

class QObject;
class QSocketNotifier;
class QThread;

namespace tarnwick {

class WindowThreadCalls {
 public:
  // Create on the window's thread, once its QCoreApplication exists; destroy there too.
  WindowThreadCalls();
  ~WindowThreadCalls();
  WindowThreadCalls(const WindowThreadCalls&) = delete;
  WindowThreadCalls& operator=(const WindowThreadCalls&) = delete;

  bool on_window_thread() const;

  // Runs `fn` on the window's thread; false when it did not run because of close() (calls
  // from the window's thread itself always run).
  bool run(const std::function<void()>& fn);

  // Runs `fn` there and hands its result back; `fallback` after close().
  template <class Fn, class R = std::invoke_result_t<Fn>>
  R get(Fn&& fn, R fallback = R{}) {
    if (on_window_thread()) return fn();
    std::optional<R> result;
    run([&] { result.emplace(fn()); });
    return result ? std::move(*result) : std::move(fallback);
  }

  // From the window's thread only: calls waiting now return, later calls do nothing.
  void close();

 private:
  // A waiting caller's call; it lives on the caller's stack while the caller waits.
  struct Call {
    const std::function<void()>* fn = nullptr;
    bool finished = false;  // under mutex_
  };

  void wake();
  // On the window's thread: runs the queued calls, one at a time.
  void run_queued();

  QThread* window_thread_;
  UniqueFd wake_fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Without an eventfd (none left to the process) the wake-up is a queued call to this.
  std::unique_ptr<QObject> fallback_receiver_;

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Call*> queue_;  // under mutex_
  bool closed_ = false;      // under mutex_; written on the window's thread only
};

}  // namespace tarnwick
