#include "core/login_handshake.h"

#include <chrono>

#include "core/check_sig_link.h"
#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "script/protocol_scripts.h"
#include "text/clock.h"

namespace tarnwick {

namespace {

// Status texts of part 0 of the status bar.
constexpr const char* kWaitingText = "等待验证...";
constexpr const char* kScannedText = "正在验证..";
constexpr const char* kConfirmedText = "验证成功..";
constexpr const char* kExpiredText = "二维码已经失效..";
constexpr const char* kBrokenText = "协议已经失效..";

enum class QrWait { kConfirmed, kExpired, kNoAnswer };

// Phase 1: polls ptqrlogin until the code is confirmed, expires or the server stays silent.
// `last_answer` receives the confirming answer.
QrWait wait_for_confirmation(BotContext& ctx, std::string& last_answer) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(ctx.config.qr_login_limit_ms);
  while (true) {
    std::string qrsig = cookie_value(ctx.cookie_jar.text(), "qrsig", true);
    std::string url = ptqrlogin_url(ctx.config, compute_hash33(qrsig));
    std::string returned_cookies;
    last_answer = web_request_text(ctx.http, url, kGet, {}, &ctx.cookie_jar, &returned_cookies);
    std::string code = cut_poll_code(last_answer);
    if (code == "66") ctx.ui.set_status_text(0, kWaitingText);
    if (code == "67") ctx.ui.set_status_text(0, kScannedText);
    if (last_answer.empty()) return QrWait::kNoAnswer;
    if (code == "65") return QrWait::kExpired;
    if (code == "0") return QrWait::kConfirmed;
    // The code itself lives about two minutes; a server that never says so must not keep
    // the login waiting for ever.
    if (Clock::now() >= deadline || ctx.workers.stopping()) return QrWait::kExpired;
    ctx.ui.wait_with_events(ctx.config.qr_poll_interval_ms);
  }
}

std::string timestamp() {
  return make_timestamp(system_clock_source());
}

}  // namespace

Bytes fetch_qr_image(BotContext& ctx) {
  std::string random = random_fraction_text([&ctx] { ctx.ui.process_events(); });
  return web_request(ctx.http, qr_image_url(ctx.config, random), kGet, {}, &ctx.cookie_jar);
}

bool qr_login(BotContext& ctx) {
  std::string answer;
  switch (wait_for_confirmation(ctx, answer)) {
    case QrWait::kNoAnswer:
      ctx.ui.set_status_text(0, kBrokenText);
      return false;
    case QrWait::kExpired:
      ctx.ui.set_status_text(0, kExpiredText);
      return false;
    case QrWait::kConfirmed:
      ctx.ui.set_status_text(0, kConfirmedText);
      break;
  }

  // Phase 2: check_sig, whose redirecting answer itself sets ptwebqq. The request carries
  // the login cookies, so it goes only to the service's own hosts.
  std::string link = cut_check_sig_link(answer);
  if (!check_sig_link_allowed(link, ctx.config)) {
    ctx.ui.set_status_text(0, kBrokenText);
    return false;
  }
  std::string returned_cookies;
  web_request_text(ctx.http, link, kGet, {}, &ctx.cookie_jar, &returned_cookies, nullptr, nullptr,
                   true);
  std::string jar = ctx.cookie_jar.text();
  std::string ptwebqq = cookie_value(jar, "ptwebqq", true);
  {
    std::lock_guard lock(ctx.login.mutex);
    ctx.login.client_cookies.set_text(jar);
    ctx.login.ptwebqq = ptwebqq;
  }

  // Phase 3: getvfwebqq.
  std::string vfwebqq = cut_vfwebqq(web_request_text(
      ctx.http, getvfwebqq_url(ctx.config, ptwebqq, timestamp()), kGet, {}, &ctx.cookie_jar));
  {
    std::lock_guard lock(ctx.login.mutex);
    ctx.login.vfwebqq = vfwebqq;
  }

  // Phase 4: channel login2.
  std::string login2 =
      web_request_text(ctx.http, login2_url(ctx.config), kPost,
                       form_body(login2_json(ptwebqq), false), &ctx.login.client_cookies);
  std::string psessionid = cut_psessionid(login2);
  {
    std::lock_guard lock(ctx.login.mutex);
    ctx.login.psessionid = psessionid;
    ctx.login.uin = cut_uin(login2);
  }

  // Phase 5: the web client's follow-up calls; only their cookies matter.
  CookieJar* jar_after = &ctx.login.client_cookies;
  web_request_text(ctx.http, discus_list_url(ctx.config, psessionid, vfwebqq, timestamp()), kGet,
                   {}, jar_after);
  web_request_text(ctx.http, self_info_url(ctx.config, timestamp()), kGet, {}, jar_after);
  web_request_text(ctx.http, online_buddies_url(ctx.config, vfwebqq, psessionid, timestamp()), kGet,
                   {}, jar_after);
  web_request_text(ctx.http, recent_list_url(ctx.config), kPost,
                   form_body(recent_list_json(vfwebqq, psessionid), false), jar_after);

  return !vfwebqq.empty();
}

}  // namespace tarnwick
