#pragma once
// Runs calls from any thread on the window's thread and waits for them, so that the bot's
// workers can change the windows while the window's thread owns every widget.
//
// A call from the window's thread itself runs at once. A call from another thread is posted
// to the receiver and the caller waits until it has run. close() releases every waiting
// caller and turns later calls into no-ops: a window that is going away must not leave a
// worker blocked on it while that worker is being joined.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QObject;

namespace tarnwick {

class WindowThreadCalls {
 public:
  // Create on the window's thread; destroy there too (posted calls that never ran go with
  // it).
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
  std::unique_ptr<QObject> receiver_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool closed_ = false;
};

}  // namespace tarnwick
