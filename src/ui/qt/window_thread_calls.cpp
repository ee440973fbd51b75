#include "ui/qt/window_thread_calls.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>

namespace tarnwick {

WindowThreadCalls::WindowThreadCalls() : receiver_(std::make_unique<QObject>()) {}

WindowThreadCalls::~WindowThreadCalls() {
  close();
}

bool WindowThreadCalls::on_window_thread() const {
  return QThread::currentThread() == receiver_->thread();
}

bool WindowThreadCalls::run(const std::function<void()>& fn) {
  if (on_window_thread()) {
    fn();
    return true;
  }
  // The posted call refers to `fn` and to the caller's variables, so it may only run while
  // the caller still waits. Both decisions are taken under mutex_: the caller stops waiting
  // only when the call has finished or when close() has made sure it will never start.
  auto finished = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this, finished, &fn] {
        {
          std::lock_guard guard(mutex_);
          if (closed_) return;
        }
        // close() runs on this same thread, so it cannot come between the check and the call.
        fn();
        {
          std::lock_guard guard(mutex_);
          *finished = true;
        }
        done_.notify_all();
      },
      Qt::QueuedConnection);
  done_.wait(lock, [&] { return *finished || closed_; });
  return *finished;
}

void WindowThreadCalls::close() {
  Q_ASSERT(on_window_thread());
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  done_.notify_all();
}

}  // namespace tarnwick
