#include "core/bot_context.h"

#include <algorithm>
#include <type_traits>

#include "core/onebot_link.h"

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

// The status text of the login as it stands (under the login's lock).
std::string status_text_locked(const LoginState& login) {
  std::string text =
      login_phase_text(login.phase) +
      list_and_queue_notes(login.friends_not_listed, login.friend_list_failed, login.unanswered);
  if (login.cookies_refused) text += " 服务器的Cookie超出上限，已拒绝..";
  if (login.polls_failing || login.sends_unanswered) text += " 消息服务器无应答，正在重试..";
  return text;
}

// Shows the text made under the lock unless a newer one was shown meanwhile.
void show_status(BotContext& ctx, std::uint64_t number, const std::string& text) {
  ctx.ui.run_on_window_thread([&ctx, number, &text] {
    if (ctx.login.status_shown.load() >= number) return;
    ctx.login.status_shown.store(number);
    ctx.ui.set_status_text(0, text);
  });
}

// Applies `change` under the login's lock and shows the new status text; a change that
// returns false changed nothing and shows nothing.
template <class Change>
bool change_status(BotContext& ctx, Change change) {
  std::uint64_t number = 0;
  std::string text;
  {
    std::lock_guard lock(ctx.login.mutex);
    if constexpr (std::is_same_v<decltype(change(ctx.login)), bool>) {
      if (!change(ctx.login)) return false;
    } else {
      change(ctx.login);
    }
    number = ++ctx.login.status_made;
    text = status_text_locked(ctx.login);
  }
  show_status(ctx, number, text);
  return true;
}

}  // namespace

LoginSnapshot login_snapshot(const LoginState& login) {
  std::lock_guard lock(login.mutex);
  return {login.ptwebqq, login.psessionid, login.uin, login.vfwebqq};
}

BotContext::BotContext(Config config_in, WindowOps& ui_in)
    : config(std::move(config_in)),
      http(limited_http_settings(config,
                                 static_cast<long>(config.poll_hold_ms) + config.poll_margin_ms)),
      send_http(limited_http_settings(config, config.send_limit_ms)),
      login_http(limited_http_settings(config, config.login_step_limit_ms)),
      ui(ui_in),
      onebot(std::make_unique<OneBotLink>(*this)) {}

BotContext::~BotContext() {
  stop_workers();
}

void BotContext::stop_workers() {
  // The OneBot connection first: its worker may wait for an answer from it.
  onebot->stop();
  // Cancelling also fails every later request at once, so a worker that starts one after
  // the stop flag went up comes straight out of it.
  workers.stop_and_join([this] {
    http.cancel_all();
    send_http.cancel_all();
    login_http.cancel_all();
  });
}

void set_login_phase(BotContext& ctx, LoginPhase phase) {
  change_status(ctx, [phase](LoginState& login) {
    // A new start counts its own left-out friends and unanswered messages.
    if (phase == LoginPhase::kFetchingCode) {
      login.friends_not_listed = 0;
      login.friend_list_failed = false;
      login.unanswered = 0;
      login.cookies_refused = false;
    }
    login.polls_failing = false;
    login.sends_unanswered = false;
    login.phase = phase;
  });
}

LoginPhase login_phase(const BotContext& ctx) {
  std::lock_guard lock(ctx.login.mutex);
  return ctx.login.phase;
}

void note_friends_not_listed(BotContext& ctx, std::size_t count) {
  change_status(ctx, [count](LoginState& login) { login.friends_not_listed = count; });
}

void note_friend_list_failed(BotContext& ctx, bool failed) {
  change_status(ctx, [failed](LoginState& login) {
    if (login.friend_list_failed == failed) return false;
    login.friend_list_failed = failed;
    return true;
  });
}

void note_cookies_refused(BotContext& ctx, std::size_t refused_total) {
  change_status(ctx, [refused_total](LoginState& login) {
    if (refused_total <= login.cookies_refused_seen) return false;
    login.cookies_refused_seen = refused_total;
    if (login.cookies_refused) return false;
    login.cookies_refused = true;
    return true;
  });
}

void note_polls_failing(BotContext& ctx, bool failing) {
  change_status(ctx, [failing](LoginState& login) {
    if (login.polls_failing == failing || login.phase != LoginPhase::kOnline) return false;
    login.polls_failing = failing;
    return true;
  });
}

void note_sends_unanswered(BotContext& ctx, bool unanswered) {
  change_status(ctx, [unanswered](LoginState& login) {
    if (login.sends_unanswered == unanswered || login.phase != LoginPhase::kOnline) return false;
    login.sends_unanswered = unanswered;
    return true;
  });
}

void note_unanswered(BotContext& ctx, std::uint64_t count) {
  if (count == 0) return;
  change_status(ctx, [count](LoginState& login) { login.unanswered += count; });
}

bool end_lost_session(BotContext& ctx, const std::string& psessionid) {
  return change_status(ctx, [&psessionid](LoginState& login) {
    if (psessionid.empty() || login.psessionid != psessionid) return false;
    login.psessionid.clear();
    login.phase = LoginPhase::kSessionEnded;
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
