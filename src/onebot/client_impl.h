#pragma once
// The client's state and its connections' owner, shared by the dialling and the listening
// side's files. Internal to the OneBot library.

#include "onebot/client.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "onebot/call_table.h"
#include "onebot/dial_session.h"
#include "onebot/listener.h"

namespace tarnwick::onebot {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

// How long a stop waits for the Close frames to go out.
inline constexpr std::chrono::milliseconds kGoodbyeLimit{500};

class Client::Impl : public SessionOwner {
 public:
  Impl(ClientSettings settings, ClientCallbacks callbacks)
      : settings_(std::move(settings)),
        callbacks_(std::move(callbacks)),
        retry_timer_(ioc_),
        quiet_timer_(ioc_),
        calls_(ioc_, settings_),
        random_(std::random_device{}()) {}

  ~Impl() { stop(); }

  void start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (thread_.joinable() || stopped_) return;
    {
      std::lock_guard lock(post_mutex_);
      if (!accepting_) return;
    }
    work_.emplace(asio::make_work_guard(ioc_));
    asio::post(ioc_, [this] { begin_attempt(); });
    thread_ = std::thread([this] { ioc_.run(); });
  }

  void stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    {
      std::lock_guard lock(post_mutex_);
      accepting_ = false;
    }
    if (thread_.joinable()) {
      asio::post(ioc_, [this] { say_goodbye(); });
      thread_.join();
    }
    shut_down();
    // Calls posted before `accepting_` fell but not yet run: they fail now (with kStopped),
    // on this thread, since the client's has ended.
    ioc_.restart();
    ioc_.poll();
  }

  void call(const std::string& action, const nlohmann::json& params,
            std::function<void(CallResult)> done) {
    call_after(0, action, params, std::move(done));
  }

  void call_after(int delay_ms, const std::string& action, const nlohmann::json& params,
                  std::function<void(CallResult)> done) {
    std::unique_lock lock(post_mutex_);
    if (!accepting_) {
      lock.unlock();
      done(CallResult{CallFailure::kStopped});
      return;
    }
    // A call made on the client's own thread (a reply decided where its message was read)
    // goes out at once: no handler to queue, no copy of its parameters.
    if (delay_ms <= 0 && ioc_.get_executor().running_in_this_thread()) {
      lock.unlock();
      if (stopped_) return done(CallResult{CallFailure::kStopped});
      return calls_.add(action, params, std::move(done),
                        open_ && session_ ? session_.get() : nullptr);
    }
    asio::post(ioc_, [this, delay_ms, action, params, done = std::move(done)]() mutable {
      if (stopped_) return done(CallResult{CallFailure::kStopped});
      if (delay_ms <= 0) {
        return calls_.add(action, params, std::move(done),
                          open_ && session_ ? session_.get() : nullptr);
      }
      const std::uint64_t id = next_delayed_++;
      DelayedCall& delayed = delayed_[id];
      delayed.action = std::move(action);
      delayed.params = std::move(params);
      delayed.done = std::move(done);
      delayed.timer = std::make_unique<asio::steady_timer>(ioc_);
      delayed.timer->expires_after(std::chrono::milliseconds(delay_ms));
      delayed.timer->async_wait([this, id](const error_code& ec) {
        auto it = delayed_.find(id);
        if (ec || it == delayed_.end()) return;
        DelayedCall call = std::move(it->second);
        delayed_.erase(it);
        calls_.add(call.action, call.params, std::move(call.done),
                   open_ && session_ ? session_.get() : nullptr);
      });
    });
  }

  void opened(const std::shared_ptr<SessionBase>& session) override;
  bool admits(std::uint64_t self_id) override;
  void frame_arrived(const std::shared_ptr<SessionBase>& session, Frame frame) override;
  void ended(const std::shared_ptr<SessionBase>& session, EndReason reason) override;
  const ClientSettings& settings() const override { return settings_; }
  asio::io_context& ioc() override { return ioc_; }
  int listening_port() const { return listening_port_.load(); }

 private:
  void begin_attempt();
  void begin_listening();
  void reverse_opened(const std::shared_ptr<SessionBase>& session);
  void reverse_ended(const std::shared_ptr<SessionBase>& session);
  // The connection whose quiet the timer watches: the one that carries events.
  bool watched() const { return settings_.listen ? event_session_ != nullptr : open_ && session_; }
  void close_sessions() {
    for (auto* session : {&session_, &event_session_}) {
      if (*session) (*session)->close();
    }
    session_.reset();
    event_session_.reset();
  }
  void arm_quiet_timer();
  void report(LinkState state, int retry_in_ms = 0, std::string detail = {}) {
    if (callbacks_.on_status) callbacks_.on_status({state, retry_in_ms, std::move(detail)});
  }

  // The open connections send their Close frames, for a short while at most; then
  // everything ends and the thread returns. On the client's thread.
  void say_goodbye() {
    // Calls and sessions see the stop from here on.
    stopped_ = true;
    auto finish = [this] {
      if (finished_) return;
      finished_ = true;
      shut_down();
      ioc_.stop();
    };
    std::vector<std::shared_ptr<SessionBase>> open;
    for (const auto& session : {session_, event_session_}) {
      if (session && std::find(open.begin(), open.end(), session) == open.end()) {
        open.push_back(session);
      }
    }
    if (open.empty()) return finish();
    auto left = std::make_shared<std::size_t>(open.size());
    for (const auto& session : open) {
      session->say_goodbye([left, finish] {
        if (--*left == 0) finish();
      });
    }
    retry_timer_.cancel();
    retry_timer_.expires_after(kGoodbyeLimit);
    retry_timer_.async_wait([finish](const error_code& ec) {
      if (!ec) finish();
    });
  }

  // Ends everything on the client's thread (or after it ended).
  void shut_down() {
    stopped_ = true;
    close_sessions();
    if (listener_) listener_->close();
    retry_timer_.cancel();
    quiet_timer_.cancel();
    calls_.fail_all(CallFailure::kStopped);
    std::map<std::uint64_t, DelayedCall> delayed;
    delayed.swap(delayed_);
    for (auto& [id, call] : delayed) {
      call.timer->cancel();
      call.done(CallResult{CallFailure::kStopped});
    }
  }

  // A call made after a pause, not yet made.
  struct DelayedCall {
    std::string action;
    nlohmann::json params;
    std::function<void(CallResult)> done;
    std::unique_ptr<asio::steady_timer> timer;
  };

  ClientSettings settings_;
  ClientCallbacks callbacks_;
  // Declared first among the asynchronous parts: destroyed last, after the handlers it still
  // holds (which keep sessions alive) are gone. One thread runs it (stop() polls it only once
  // that thread has ended): the hint spares the scheduler the wake-ups of other threads.
  asio::io_context ioc_{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  // say_goodbye() has ended the thread's work.
  bool finished_ = false;
  // Calls are posted under this lock while `accepting_`; stop() ends that first, so that no
  // call is posted after its last run of the queue.
  std::mutex post_mutex_;
  bool accepting_ = true;
  // start() and stop() may come from different threads.
  std::mutex lifecycle_mutex_;

  std::atomic<int> listening_port_{0};

  // State of the client's thread.
  // The connection calls go out on; in reverse mode also the one events come from, unless
  // the implementation opened a separate connection for them.
  std::shared_ptr<SessionBase> session_;
  std::shared_ptr<SessionBase> event_session_;
  std::shared_ptr<Listener> listener_;
  // Reverse mode: the account the implementation serves, from the first connection that
  // named one; a connection for another is refused.
  std::uint64_t account_ = 0;
  bool open_ = false;
  int failures_ = 0;
  asio::steady_timer retry_timer_;
  asio::steady_timer quiet_timer_;
  SteadyClock::time_point last_frame_;
  std::int64_t quiet_limit_ms_ = 0;
  CallTable calls_;
  std::map<std::uint64_t, DelayedCall> delayed_;
  std::uint64_t next_delayed_ = 1;
  std::minstd_rand random_;
};

}  // namespace tarnwick::onebot
