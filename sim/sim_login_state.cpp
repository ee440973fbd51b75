// The simulator's QR login and the session it leads to: codes issued, scanned, confirmed,
// refused and expired, the login's check_sig, and the session's keys until it ends.

#include <algorithm>

#include "sim/protocol_hash.h"
#include "sim/sim_state.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using Clock = std::chrono::steady_clock;

// A poll carrying a qrsig of a login that was replaced sees that code expired; a few
// are remembered, older ones count as never issued.
constexpr std::size_t kOldQrsigs = 32;

}  // namespace

PendingLogin SimState::start_login() {
  std::lock_guard lock(mutex_);
  if (login_) {
    old_qrsigs_.push_back(login_->qrsig);
    if (old_qrsigs_.size() > kOldQrsigs) old_qrsigs_.pop_front();
  }
  PendingLogin login;
  login.id = random_hex(rng_, 16);
  login.qrsig = random_alnum(rng_, 80);
  login.issued = Clock::now();
  login_ = login;
  return login;
}

void SimState::expire_if_due_locked(Clock::time_point now) {
  if (!login_) return;
  bool open = login_->state == QrState::waiting || login_->state == QrState::scanned;
  if (open && now - login_->issued >= std::chrono::milliseconds(config_.qr_lifetime_ms))
    login_->state = QrState::expired;
}

std::optional<PendingLogin> SimState::pending_login() {
  std::lock_guard lock(mutex_);
  expire_if_due_locked(Clock::now());
  return login_;
}

LoginPoll SimState::poll_login(const std::string& qrsig, const std::string& ptqrtoken) {
  LoginPoll poll;
  if (qrsig.empty() || ptqrtoken != std::to_string(hash33(qrsig))) return poll;
  std::lock_guard lock(mutex_);
  expire_if_due_locked(Clock::now());
  if (!login_ || login_->qrsig != qrsig) {
    if (std::find(old_qrsigs_.begin(), old_qrsigs_.end(), qrsig) != old_qrsigs_.end())
      poll.kind = LoginPoll::Kind::expired;
    return poll;
  }
  switch (login_->state) {
    case QrState::waiting:
      poll.kind = LoginPoll::Kind::waiting;
      break;
    case QrState::scanned:
      poll.kind = LoginPoll::Kind::scanned;
      break;
    case QrState::confirmed:
      poll.kind = LoginPoll::Kind::confirmed;
      poll.ptsigx = login_->ptsigx;
      break;
    case QrState::refused:
      poll.kind = LoginPoll::Kind::refused;
      break;
    case QrState::expired:
      poll.kind = LoginPoll::Kind::expired;
      break;
  }
  return poll;
}

std::string SimState::scan(const std::string& id) {
  std::lock_guard lock(mutex_);
  expire_if_due_locked(Clock::now());
  if (!login_ || (!id.empty() && id != login_->id)) return "no such login";
  if (login_->state != QrState::waiting)
    return std::string("login is ") + qr_state_name(login_->state);
  login_->state = QrState::scanned;
  return {};
}

std::string SimState::confirm(const std::string& id) {
  std::lock_guard lock(mutex_);
  expire_if_due_locked(Clock::now());
  if (!login_ || (!id.empty() && id != login_->id)) return "no such login";
  if (login_->state != QrState::scanned)
    return std::string("login is ") + qr_state_name(login_->state);
  login_->state = QrState::confirmed;
  login_->ptsigx = random_hex(rng_, 96);
  return {};
}

std::string SimState::refuse(const std::string& id) {
  std::lock_guard lock(mutex_);
  expire_if_due_locked(Clock::now());
  if (!login_ || (!id.empty() && id != login_->id)) return "no such login";
  if (login_->state != QrState::scanned && login_->state != QrState::waiting)
    return std::string("login is ") + qr_state_name(login_->state);
  login_->state = QrState::refused;
  return {};
}

std::string SimState::expire_login() {
  std::lock_guard lock(mutex_);
  if (!login_) return "no such login";
  if (login_->state == QrState::confirmed) return "login is confirmed";
  login_->state = QrState::expired;
  return {};
}

std::optional<Session> SimState::check_sig(const std::string& ptsigx, const std::string& uin,
                                           const std::string& qrsig_cookie) {
  std::lock_guard lock(mutex_);
  if (!login_ || login_->state != QrState::confirmed || login_->check_sig_done) return {};
  if (ptsigx != login_->ptsigx || uin != std::to_string(account_.uin) ||
      qrsig_cookie != login_->qrsig)
    return {};
  login_->check_sig_done = true;
  Session session;
  session.ptwebqq = random_hex(rng_, 64);
  // Not "@" + a temporary: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
  const std::string skey_letters = random_alnum(rng_, 9);
  session.skey = "@" + skey_letters;
  session.p_skey = random_alnum(rng_, 44);
  session.pt4_token = random_alnum(rng_, 44);
  // A new login drops the one before: polls still waiting with its session end now.
  if (session_) {
    ++generation_;
    messages_cv_.notify_all();
  }
  session_ = session;
  return session;
}

std::optional<Session> SimState::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

std::string SimState::issue_vfwebqq() {
  std::lock_guard lock(mutex_);
  if (!session_) return {};
  if (session_->vfwebqq.empty()) session_->vfwebqq = random_hex(rng_, 80);
  return session_->vfwebqq;
}

std::string SimState::issue_psessionid() {
  std::lock_guard lock(mutex_);
  if (!session_) return {};
  // So does a new channel session: polls waiting with the old one end now.
  if (!session_->psessionid.empty()) {
    ++generation_;
    messages_cv_.notify_all();
  }
  session_->psessionid = random_hex(rng_, 160);
  return session_->psessionid;
}

std::string SimState::end_session(bool channel_only) {
  {
    std::lock_guard lock(mutex_);
    if (!session_) return "there is no session";
    if (channel_only) {
      session_->psessionid.clear();
    } else {
      session_.reset();
    }
    // Waiting polls belong to the dropped session: they end now, leaving the queue alone.
    ++generation_;
  }
  messages_cv_.notify_all();
  return {};
}

}  // namespace tarnwick::sim
