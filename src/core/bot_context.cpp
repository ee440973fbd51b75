#include "core/bot_context.h"

#include <algorithm>

#include "core/onebot_link.h"
#include "core/onebot_settings.h"
#include "core/onebot_transport.h"
#include "core/web_client_transport.h"

namespace tarnwick {

namespace {

HttpSettings http_settings(const Config& config) {
  HttpSettings settings;
  settings.ca_file = config.ca_file;
  // A redirect may lead from one of the service's servers to another, and nowhere else.
  settings.redirect_hosts = {config.login_host, config.api_host, config.channel_host,
                             config.webclient_host};
  return settings;
}

// Requests that end after `limit_ms` at the latest, however slowly their server answers.
HttpSettings limited_http_settings(const Config& config, long limit_ms) {
  HttpSettings settings = http_settings(config);
  const long limit = std::max(limit_ms, 1L);
  settings.max_request_ms = limit;
  settings.idle_timeout_ms = std::min(settings.idle_timeout_ms, limit);
  settings.connect_timeout_ms = std::min(settings.connect_timeout_ms, limit);
  return settings;
}

// Applies `change(login, facts)` under the login's lock, so that the login's fields and the
// status model's facts change in the same order, and shows the new text after; a change that
// returns false changed nothing and shows nothing.
template <class Change>
bool change_login(BotContext& ctx, Change change) {
  bool changed = false;
  {
    std::lock_guard lock(ctx.login.mutex);
    changed = ctx.status.change_quietly(
        [&ctx, &change](StatusFacts& facts) { return change(ctx.login, facts); });
  }
  if (changed) ctx.status.show();
  return changed;
}

}  // namespace

LoginSnapshot login_snapshot(const LoginState& login) {
  std::lock_guard lock(login.mutex);
  return {login.ptwebqq, login.psessionid, login.uin, login.vfwebqq};
}

BotContext::BotContext(Config config_in, WindowOps& ui_in)
    : BotContext(std::move(config_in), ui_in, nullptr) {}

BotContext::BotContext(Config config_in, WindowOps& ui_in, StatusModel& status_in)
    : BotContext(std::move(config_in), ui_in, &status_in) {}

BotContext::BotContext(Config config_in, WindowOps& ui_in, StatusModel* status_in)
    : config(std::move(config_in)),
      http(limited_http_settings(config,
                                 static_cast<long>(config.poll_hold_ms) + config.poll_margin_ms)),
      send_http(limited_http_settings(config, config.send_limit_ms)),
      login_http(limited_http_settings(config, config.login_step_limit_ms)),
      ui(ui_in),
      own_status_(status_in != nullptr ? nullptr : std::make_unique<StatusModel>(ui_in)),
      status(status_in != nullptr ? *status_in : *own_status_),
      onebot_link_(std::make_unique<OneBotLink>(*this)),
      web_client_(std::make_unique<WebClientTransport>(*this)),
      onebot_(std::make_unique<OneBotTransport>(*this, *onebot_link_)) {
  transport_.store(onebot_settings(config).chosen ? static_cast<Transport*>(onebot_.get())
                                                  : web_client_.get());
}

Transport& BotContext::choose_transport() {
  Transport* chosen = onebot_settings_now(config).chosen ? static_cast<Transport*>(onebot_.get())
                                                         : web_client_.get();
  transport_.store(chosen);
  return *chosen;
}

BotContext::~BotContext() {
  stop_workers();
}

void BotContext::stop_workers() {
  // The OneBot connection first: its worker may wait for an answer from it.
  onebot_->stop();
  // Cancelling also fails every later request at once, so a worker that starts one after
  // the stop flag went up comes straight out of it.
  workers.stop_and_join([this] { web_client_->stop(); });
}

void set_login_phase(BotContext& ctx, LoginPhase phase) {
  change_login(ctx, [phase](LoginState& login, StatusFacts& facts) {
    // A new start counts its own left-out friends and unanswered messages.
    if (phase == LoginPhase::kFetchingCode) {
      login.unanswered = 0;
      set_list_notes(facts, 0, false, 0);
      facts.note(StatusNote::kCookiesRefused).clear();
    }
    // Said of the phase that ends here.
    facts.note(StatusNote::kPollsFailing).clear();
    facts.note(StatusNote::kSendsUnanswered).clear();
    login.phase = phase;
    facts.phase = login_phase_text(phase);
    return true;
  });
}

LoginPhase login_phase(const BotContext& ctx) {
  std::lock_guard lock(ctx.login.mutex);
  return ctx.login.phase;
}

void note_friends_not_listed(BotContext& ctx, std::size_t count) {
  ctx.status.set_note(StatusNote::kFriendsNotListed,
                      count > 0 ? friends_not_listed_note(count) : std::string());
}

void note_friend_list_failed(BotContext& ctx, bool failed) {
  ctx.status.set_note(StatusNote::kFriendListFailed,
                      failed ? std::string(kFriendListFailedNote) : std::string());
}

void note_cookies_refused(BotContext& ctx, std::size_t refused_total) {
  change_login(ctx, [refused_total](LoginState& login, StatusFacts& facts) {
    if (refused_total <= login.cookies_refused_seen) return false;
    login.cookies_refused_seen = refused_total;
    std::string& note = facts.note(StatusNote::kCookiesRefused);
    if (!note.empty()) return false;
    note = kCookiesRefusedNote;
    return true;
  });
}

namespace {

// A note of the online phase only: said while online, gone with any change of phase.
void note_while_online(BotContext& ctx, StatusNote which, bool on) {
  change_login(ctx, [which, on](LoginState& login, StatusFacts& facts) {
    std::string& note = facts.note(which);
    if (note.empty() != on || login.phase != LoginPhase::kOnline) return false;
    note = on ? kServerSilentNote : "";
    return true;
  });
}

}  // namespace

void note_polls_failing(BotContext& ctx, bool failing) {
  note_while_online(ctx, StatusNote::kPollsFailing, failing);
}

void note_sends_unanswered(BotContext& ctx, bool unanswered) {
  note_while_online(ctx, StatusNote::kSendsUnanswered, unanswered);
}

void note_unanswered(BotContext& ctx, std::uint64_t count) {
  if (count == 0) return;
  change_login(ctx, [count](LoginState& login, StatusFacts& facts) {
    login.unanswered += count;
    facts.note(StatusNote::kUnanswered) = unanswered_note(login.unanswered);
    return true;
  });
}

bool end_lost_session(BotContext& ctx, const std::string& psessionid) {
  return change_login(ctx, [&psessionid](LoginState& login, StatusFacts& facts) {
    if (psessionid.empty() || login.psessionid != psessionid) return false;
    login.psessionid.clear();
    login.phase = LoginPhase::kSessionEnded;
    facts.phase = login_phase_text(login.phase);
    return true;
  });
}

void forget_login(BotContext& ctx) {
  {
    std::lock_guard lock(ctx.login.mutex);
    ctx.login.ptwebqq.clear();
    ctx.login.psessionid.clear();
    ctx.login.uin.clear();
    ctx.login.vfwebqq.clear();
  }
  ctx.login.client_cookies.set_text({});
  ctx.cookie_jar.set_text({});
}

}  // namespace tarnwick
