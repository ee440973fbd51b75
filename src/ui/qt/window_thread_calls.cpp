#include "ui/qt/window_thread_calls.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdint>

namespace tarnwick {

WindowThreadCalls::WindowThreadCalls()
    : window_thread_(QThread::currentThread()),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      fallback_receiver_(std::make_unique<QObject>()) {
  if (wake_fd_.get() >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(wake_fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
      std::uint64_t wakes = 0;
      while (read(wake_fd_.get(), &wakes, sizeof wakes) < 0 && errno == EINTR) {
      }
      run_queued();
    });
  }
}

WindowThreadCalls::~WindowThreadCalls() {
  close();
  // Before the descriptor it watches is closed.
  notifier_.reset();
}

bool WindowThreadCalls::on_window_thread() const {
  return QThread::currentThread() == window_thread_;
}

bool WindowThreadCalls::run(const std::function<void()>& fn) {
  if (on_window_thread()) {
    fn();
    return true;
  }
  // The call refers to `fn` and to the caller's variables, so it may only run while the
  // caller still waits: the caller stops waiting only when the call has finished or when
  // close() has taken it off the queue, and the window's thread marks a call finished only
  // while close() has not released its caller.
  Call call{&fn};
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    first = queue_.empty();
    queue_.push_back(&call);
  }
  // A queue that was not empty has a wake-up under way already.
  if (first) wake();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return call.finished || closed_; });
  return call.finished;
}

void WindowThreadCalls::wake() {
  if (wake_fd_.get() >= 0) {
    const std::uint64_t one = 1;
    while (write(wake_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    // Otherwise the counter is full, so a wake-up is pending anyway.
    return;
  }
  QMetaObject::invokeMethod(
      fallback_receiver_.get(), [this] { run_queued(); }, Qt::QueuedConnection);
}

void WindowThreadCalls::run_queued() {
  for (;;) {
    Call* call = nullptr;
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      call = queue_.front();
      queue_.pop_front();
      more = !queue_.empty();
    }
    // A call may open a modal box whose event loop runs until the user answers: that loop
    // must see the calls queued behind this one too.
    if (more) wake();
    (*call->fn)();
    {
      std::lock_guard lock(mutex_);
      // After close() the caller may have returned already (close() from inside the call).
      if (closed_) return;
      call->finished = true;
    }
    done_.notify_all();
  }
}

void WindowThreadCalls::close() {
  Q_ASSERT(on_window_thread());
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  done_.notify_all();
}

}  // namespace tarnwick
