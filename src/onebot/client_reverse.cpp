/*
 * Runs the client's reverse mode, where the implementation connects to a listener opened here; a
 * listener that cannot open is retried after the reconnect policy's delay. Each connection that
 * opens takes the API role, the event role or both, replacing the previous holder, which is closed
 * unless it still serves the other role. The event connection is watched by the quiet timer, and
 * the API connection receives the waiting calls. When a connection ends, only the roles it held
 * are cleared and the status turns to waiting.
 */
#include "onebot/client_impl.h"

// The listening side: an implementation that connects to the bot (reverse WebSocket).
namespace tarnwick::onebot {

void Client::Impl::begin_listening() {
  if (stopped_) return;
  listener_ = std::make_shared<Listener>(*this);
  error_code ec = listener_->open();
  const ListenAddress& address = *settings_.listen;
  if (ec) {
    listener_.reset();
    ++failures_;
    // failures_ grows with each failed open and is reset on success, so the delay follows the same
    // policy as forward reconnects.
    int delay = reconnect_delay_ms(settings_.reconnect, failures_, random_());
    report(LinkState::kCannotListen, delay, listen_address_text(address, address.port));
    retry_timer_.expires_after(std::chrono::milliseconds(delay));
    retry_timer_.async_wait([this](const error_code& e) {
      if (!e) begin_listening();
    });
    return;
  }
  failures_ = 0;
  listening_port_ = listener_->port();
  report(LinkState::kListening, 0, listen_address_text(address, listener_->port()));
  listener_->accept_next();
}

bool Client::Impl::admits(std::uint64_t self_id) {
  if (stopped_) return false;
  // A connection naming no account, or any account before one is known, is admitted; once account
  // 42 is known, a connection for 43 is refused and reported with detail "43".
  if (self_id == 0 || account_ == 0 || self_id == account_) return true;
  report(LinkState::kOtherAccount, 0, std::to_string(self_id));
  return false;
}

void Client::Impl::reverse_opened(const std::shared_ptr<SessionBase>& session) {
  if (stopped_) return session->close();
  // Learned from any admitted connection that names an account, so admits() can refuse others from
  // then on.
  if (session->self_id() != 0) account_ = session->self_id();
  Role role = session->role();
  // A new connection replaces the old one of the same role: an implementation that
  // reconnects must not be locked out by its own half-dead connection.
  std::shared_ptr<SessionBase> old_api = carries_api(role) ? session_ : nullptr;
  std::shared_ptr<SessionBase> old_events = carries_events(role) ? event_session_ : nullptr;
  if (carries_events(role)) event_session_ = session;
  if (carries_api(role)) session_ = session;
  for (const auto& old : {old_api, old_events}) {
    if (!old || old == session) continue;
    if (old == session_ || old == event_session_) continue;  // still serves the other role
    old->close();
  }
  // Calls already sent on the replaced API connection cannot be answered on the new one.
  if (old_api && old_api != session) calls_.connection_lost();
  last_frame_ = SteadyClock::now();
  if (carries_events(role)) {
    quiet_limit_ms_ = settings_.quiet_limit_ms;
    arm_quiet_timer();
  }
  if (!carries_api(role)) return;
  open_ = true;
  report(LinkState::kConnected);
  calls_.flush(*session_);
  if (callbacks_.on_connected) callbacks_.on_connected();
}

void Client::Impl::reverse_ended(const std::shared_ptr<SessionBase>& session) {
  if (stopped_) return;
  if (session == event_session_) {
    event_session_.reset();
    quiet_timer_.cancel();
  }
  // An event-only connection ending leaves calls, open_ and the status untouched.
  if (session != session_) return;
  session_.reset();
  open_ = false;
  calls_.connection_lost();
  report(LinkState::kWaitingAgain);
}
}  // namespace tarnwick::onebot
