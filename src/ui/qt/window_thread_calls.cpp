#include "ui/qt/window_thread_calls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <utility>

namespace tarnwick {

namespace {

// Qt's event queue orders the posting of a call before its run, but with a lock that race
// checkers cannot see. This counter says the same in the language's own terms: a worker
// releases it once the call is built, and the window's thread acquires it before it reads the
// call. One atomic add and one load per crossing.
std::atomic<unsigned> posted_calls{0};

QEvent::Type call_event_type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// The call travels as an event that we build ourselves, so it is whole before the release.
class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> call)
      : QEvent(call_event_type()), call_(std::move(call)) {}
  void run() { call_(); }

 private:
  std::function<void()> call_;
};

class CallReceiver : public QObject {
 public:
  bool event(QEvent* event) override {
    // Before anything of the event is read, its type included.
    posted_calls.load(std::memory_order_acquire);
    if (event->type() != call_event_type()) return QObject::event(event);
    static_cast<CallEvent*>(event)->run();
    return true;
  }
};

}  // namespace

WindowThreadCalls::WindowThreadCalls() : receiver_(std::make_unique<CallReceiver>()) {
  call_event_type();
}

WindowThreadCalls::~WindowThreadCalls() {
  close();
  // Calls that never ran are deleted with the receiver, here: they too were built elsewhere.
  posted_calls.load(std::memory_order_acquire);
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
  auto* call = new CallEvent([this, finished, &fn] {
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
  });
  posted_calls.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(receiver_.get(), call);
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
