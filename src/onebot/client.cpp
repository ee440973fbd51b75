#include "onebot/client_impl.h"

namespace tarnwick::onebot {

void Client::Impl::begin_attempt() {
  if (stopped_) return;
  if (settings_.listen) return begin_listening();
  report(LinkState::kConnecting);
  open_ = false;
  session_ = make_dial_session(*this);
  session_->run();
}

void Client::Impl::opened(const std::shared_ptr<SessionBase>& session) {
  if (settings_.listen) return reverse_opened(session);
  if (session != session_ || stopped_) return;
  open_ = true;
  failures_ = 0;
  quiet_limit_ms_ = settings_.quiet_limit_ms;
  last_frame_ = SteadyClock::now();
  arm_quiet_timer();
  report(LinkState::kConnected);
  calls_.flush(*session_);
  if (callbacks_.on_connected) callbacks_.on_connected();
}

void Client::Impl::frame_arrived(const std::shared_ptr<SessionBase>& session, Frame frame) {
  if ((session != session_ && session != event_session_) || stopped_) return;
  last_frame_ = SteadyClock::now();
  // The timer checks the last frame's time when it fires and waits on when it came too
  // early, so it need not follow every frame: it is moved once the deadline has gone an
  // eighth of the limit past it, one timer update in many frames of a burst. A connection is
  // still ended only once the whole limit has passed without a frame.
  const auto limit = std::chrono::milliseconds(quiet_limit_ms_);
  if (last_frame_ + limit - quiet_timer_.expiry() > limit / 8) arm_quiet_timer();
  switch (frame.kind) {
    case FrameKind::kApiAnswer:
      calls_.answer(std::move(frame.answer));
      return;
    case FrameKind::kHeartbeat:
      if (frame.interval_ms > 0 && 2 * frame.interval_ms != quiet_limit_ms_) {
        quiet_limit_ms_ = 2 * frame.interval_ms;
        arm_quiet_timer();
      }
      return;
    case FrameKind::kPrivateMessage:
      if (callbacks_.on_message) callbacks_.on_message(std::move(frame.message));
      return;
    case FrameKind::kGroupMessage:
      if (callbacks_.on_group_message) callbacks_.on_group_message(std::move(frame.group_message));
      return;
    default:
      return;
  }
}

void Client::Impl::ended(const std::shared_ptr<SessionBase>& session, EndReason reason) {
  if (settings_.listen) return reverse_ended(session);
  if (session != session_ || stopped_) return;
  session_.reset();
  quiet_timer_.cancel();
  bool was_open = open_;
  open_ = false;
  calls_.connection_lost();

  if (reason == EndReason::kRefused) {
    // The same token would be refused again.
    report(LinkState::kRefused);
    return;
  }
  ++failures_;
  int delay = reconnect_delay_ms(settings_.reconnect, failures_, random_());
  LinkState state = was_open                          ? LinkState::kLost
                    : reason == EndReason::kUntrusted ? LinkState::kUntrusted
                    : reason == EndReason::kTlsFailed ? LinkState::kTlsFailed
                    : reason == EndReason::kNotFound  ? LinkState::kNotFound
                                                      : LinkState::kUnreachable;
  report(state, delay);
  retry_timer_.expires_after(std::chrono::milliseconds(delay));
  retry_timer_.async_wait([this](const error_code& ec) {
    if (!ec) begin_attempt();
  });
}

void Client::Impl::arm_quiet_timer() {
  // Fires when the connection has been quiet too long.
  auto deadline = last_frame_ + std::chrono::milliseconds(quiet_limit_ms_);
  quiet_timer_.expires_at(deadline);
  quiet_timer_.async_wait([this](const error_code& ec) {
    if (ec || !watched()) return;
    if (SteadyClock::now() < last_frame_ + std::chrono::milliseconds(quiet_limit_ms_)) {
      return arm_quiet_timer();
    }
    std::shared_ptr<SessionBase> session = settings_.listen ? event_session_ : session_;
    session->close();
    ended(session, EndReason::kQuiet);
  });
}

Client::Client(ClientSettings settings, ClientCallbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(callbacks))) {}

Client::~Client() = default;

void Client::start() {
  impl_->start();
}

void Client::stop() {
  impl_->stop();
}

void Client::call(const std::string& action, const nlohmann::json& params,
                  std::function<void(CallResult)> done) {
  impl_->call(action, params, std::move(done));
}

void Client::call_after(int delay_ms, const std::string& action, const nlohmann::json& params,
                        std::function<void(CallResult)> done) {
  impl_->call_after(delay_ms, action, params, std::move(done));
}

int Client::listening_port() const {
  return impl_->listening_port();
}

CallResult Client::call_and_wait(const std::string& action, const nlohmann::json& params) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  std::future<CallResult> future = promise->get_future();
  impl_->call(action, params, [promise](CallResult result) { promise->set_value(result); });
  // Every posted call is run or failed by stop(); were one dropped, its promise would break.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return CallResult{CallFailure::kStopped};
  }
}

}  // namespace tarnwick::onebot
