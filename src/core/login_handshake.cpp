#include "core/login_handshake.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/bot_context.h"
#include "core/check_sig_link.h"
#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "core/web_client_status.h"
#include "script/protocol_scripts.h"
#include "text/clock.h"

namespace tarnwick {

namespace {

enum class QrWait { kConfirmed, kExpired, kNoAnswer, kRefused, kStopped };

// Pauses `ms` in short steps; false as soon as the start has to give way.
bool pause_unless_given_way(WebClient& web, int ms) {
  constexpr int kStepMs = 100;
  for (int waited = 0; waited < ms; waited += kStepMs) {
    if (!web.ctx.workers.pause(std::min(kStepMs, ms - waited)) || start_given_way(web)) {
      return false;
    }
  }
  return !start_given_way(web);
}

// Phase 1: polls ptqrlogin until the code is confirmed, expires, the server ends the login or
// stays silent. `last_answer` receives the confirming answer.
QrWait wait_for_confirmation(WebClient& web, std::string& last_answer) {
  const Config& config = web.ctx.config;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(config.qr_login_limit_ms);
  LoginPhase shown = login_phase(web);
  bool code_seen = false;
  while (true) {
    if (start_given_way(web)) return QrWait::kStopped;
    std::string qrsig = cookie_value(web.cookie_jar.text(), "qrsig", true);
    std::string url = ptqrlogin_url(config, compute_hash33(qrsig));
    std::string returned_cookies;
    last_answer =
        web_request_text(web.login_http, url,
                         {.cookie_jar = &web.cookie_jar, .returned_cookies = &returned_cookies});
    std::string code = cut_poll_code(last_answer);
    LoginPhase phase = shown;
    if (code == "66") phase = LoginPhase::kWaitingForScan;
    if (code == "67") phase = LoginPhase::kScanned;
    if (phase != shown) set_login_phase(web, shown = phase);
    if (last_answer.empty()) return QrWait::kNoAnswer;
    if (code == "65") return QrWait::kExpired;
    if (code == "0") return QrWait::kConfirmed;
    if (code == "66" || code == "67") {
      code_seen = true;
    } else if (!code.empty()) {
      // Refused on the phone, a request the server will not take: asking again changes
      // nothing.
      return QrWait::kRefused;
    }
    // An answer without a code (an error page, garbage) may be a passing fault: ask again.
    // The code itself lives about two minutes; a server that never says so must not keep
    // the login waiting for ever, and one that never answered readably is no expiry.
    if (Clock::now() >= deadline) return code_seen ? QrWait::kExpired : QrWait::kNoAnswer;
    if (!pause_unless_given_way(web, config.qr_poll_interval_ms)) return QrWait::kStopped;
  }
}

std::string timestamp() {
  return make_timestamp(system_clock_source());
}

bool fail(WebClient& web, LoginPhase phase) {
  if (!start_given_way(web)) set_login_phase(web, phase);
  return false;
}

}  // namespace

Bytes fetch_qr_image(WebClient& web) {
  std::string random = random_fraction_text({});
  return web_request(web.login_http, qr_image_url(web.ctx.config, random),
                     {.cookie_jar = &web.cookie_jar});
}

bool looks_like_image_file(const Bytes& bytes) {
  static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() >= 8 && bytes.compare(0, 8, kPng, 8) == 0) return true;
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool channel_login(WebClient& web) {
  std::string ptwebqq = login_snapshot(web.login).ptwebqq;
  std::string answer = web_request_text(web.login_http, login2_url(web.ctx.config),
                                        {.method = kPost,
                                         .body_text = form_body(login2_json(ptwebqq)),
                                         .cookie_jar = &web.login.client_cookies});
  std::string psessionid = cut_psessionid(answer);
  std::string uin = cut_uin(answer);
  if (psessionid.empty() || uin.empty()) return false;
  std::lock_guard lock(web.login.mutex);
  web.login.psessionid = psessionid;
  web.login.uin = uin;
  return true;
}

bool qr_login(WebClient& web) {
  const Config& config = web.ctx.config;
  std::string answer;
  switch (wait_for_confirmation(web, answer)) {
    case QrWait::kNoAnswer:
      return fail(web, LoginPhase::kNoAnswer);
    case QrWait::kExpired:
      return fail(web, LoginPhase::kExpired);
    case QrWait::kRefused:
      return fail(web, LoginPhase::kRefused);
    case QrWait::kStopped:
      return false;
    case QrWait::kConfirmed:
      set_login_phase(web, LoginPhase::kConfirmed);
      break;
  }

  // Phase 2: check_sig, whose redirecting answer itself sets ptwebqq. The request carries
  // the login cookies, so it goes only to the service's own hosts: the link is read once,
  // and that reading is both checked and requested.
  std::optional<std::string> link =
      check_sig_request_url(cut_check_sig_link(answer), config, web.login_http);
  if (!link) return fail(web, LoginPhase::kCheckSigFailed);
  std::string returned_cookies;
  web_request_text(
      web.login_http, *link,
      {.cookie_jar = &web.cookie_jar, .returned_cookies = &returned_cookies, .no_redirect = true});
  std::string jar = web.cookie_jar.text();
  std::string ptwebqq = cookie_value(jar, "ptwebqq", true);
  {
    std::lock_guard lock(web.login.mutex);
    web.login.client_cookies.set_text(jar);
    web.login.ptwebqq = ptwebqq;
  }
  // The login jar keeps the ptwebqq of an earlier login: only this answer's own cookie
  // shows that check_sig went through.
  if (cookie_value(returned_cookies, "ptwebqq", true).empty()) {
    return fail(web, LoginPhase::kCheckSigFailed);
  }

  // Phase 3: getvfwebqq.
  std::string vfwebqq =
      cut_vfwebqq(web_request_text(web.login_http, getvfwebqq_url(config, ptwebqq, timestamp()),
                                   {.cookie_jar = &web.cookie_jar}));
  {
    std::lock_guard lock(web.login.mutex);
    web.login.vfwebqq = vfwebqq;
  }
  if (vfwebqq.empty()) return fail(web, LoginPhase::kTokenFailed);

  // Phase 4: channel login2; without its session nothing can be polled or sent.
  if (!channel_login(web)) return fail(web, LoginPhase::kChannelFailed);
  std::string psessionid = login_snapshot(web.login).psessionid;

  // Phase 5: the web client's follow-up calls; only their cookies matter.
  HttpEngine& http = web.login_http;
  const RequestOptions get_after{.cookie_jar = &web.login.client_cookies};
  web_request_text(http, discus_list_url(config, psessionid, vfwebqq, timestamp()), get_after);
  web_request_text(http, self_info_url(config, timestamp()), get_after);
  web_request_text(http, online_buddies_url(config, vfwebqq, psessionid, timestamp()), get_after);
  web_request_text(http, recent_list_url(config),
                   {.method = kPost,
                    .body_text = form_body(recent_list_json(vfwebqq, psessionid)),
                    .cookie_jar = &web.login.client_cookies});
  if (start_given_way(web)) return false;
  set_login_phase(web, LoginPhase::kOnline);
  return true;
}

}  // namespace tarnwick
