/*
 * Builds the web client's three request engines from the configuration, each bounded by its own
 * time limit. Also holds the small operations over its shared records: login tokens read under the
 * login's lock, start counters read atomically, a wait that sleeps on starts_pending, and the
 * teardown that cancels requests and forgets the login.
 */
#include "core/web_client.h"

#include <algorithm>

#include "core/bot_context.h"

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
  // A limit below 1 ms is raised to 1, e.g. a send_limit_ms of 0 gives 1.
  const long limit = std::max(limit_ms, 1L);
  settings.max_request_ms = limit;
  // Only lowered, never raised: an engine default already shorter than the limit stays.
  settings.idle_timeout_ms = std::min(settings.idle_timeout_ms, limit);
  settings.connect_timeout_ms = std::min(settings.connect_timeout_ms, limit);
  return settings;
}

}  // namespace

LoginSnapshot login_snapshot(const LoginState& login) {
  std::lock_guard lock(login.mutex);
  return {login.ptwebqq, login.psessionid, login.uin, login.vfwebqq};
}

WebClient::WebClient(BotContext& ctx_in)
    : ctx(ctx_in),
      http(limited_http_settings(
          ctx.config, static_cast<long>(ctx.config.poll_hold_ms) + ctx.config.poll_margin_ms)),
      send_http(limited_http_settings(ctx.config, ctx.config.send_limit_ms)),
      login_http(limited_http_settings(ctx.config, ctx.config.login_step_limit_ms)) {}

bool start_given_way(const WebClient& web) {
  return web.ctx.workers.stopping() || web.newest_start.load() != web.running_start.load();
}

bool start_command_running(const WebClient& web) {
  return web.starts_pending.load() > 0;
}

void wait_for_start_end(const WebClient& web) {
  for (int pending = web.starts_pending.load(); pending != 0; pending = web.starts_pending.load()) {
    // wait(pending) returns once the count differs from pending; the reload keeps waiting until it
    // reaches zero, so a drop from 2 to 1 waits again.
    web.starts_pending.wait(pending);
  }
}

void cancel_requests(WebClient& web) {
  web.http.cancel_all();
  web.send_http.cancel_all();
  web.login_http.cancel_all();
}

void forget_login(WebClient& web) {
  {
    std::lock_guard lock(web.login.mutex);
    web.login.ptwebqq.clear();
    web.login.psessionid.clear();
    web.login.uin.clear();
    web.login.vfwebqq.clear();
  }
  // The jars are cleared outside the login's mutex, since each CookieJar guards itself.
  web.login.client_cookies.set_text({});
  web.cookie_jar.set_text({});
}

}  // namespace tarnwick
