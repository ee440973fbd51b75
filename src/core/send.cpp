/*
 * Sends one text to a friend over HTTP and sorts the outcome into sent, not sent, refused or
 * unknown. It looks first at how far the request got, then at the answer's success check, its
 * retcode and the HTTP status. WebClientReplies puts this behind ReplyChannel and passes each
 * outcome to note_sends_unanswered.
 */
#include "core/send.h"

#include <cstdlib>

#include "core/bot_context.h"
#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "core/web_client_status.h"
#include "script/protocol_scripts.h"

namespace tarnwick {

namespace {

// The status code of a response's header block, or 0.
int status_code(const std::string& headers) {
  // For "HTTP/1.1 404 Not Found" atoi reads from after the first space and stops at the next one,
  // giving 404.
  const std::size_t space = headers.find(' ');
  if (!headers.starts_with("HTTP/") || space == std::string::npos) return 0;
  return std::atoi(headers.c_str() + space + 1);
}

}  // namespace

SendResult send_message(WebClient& web, const std::string& to, const std::string& text) {
  std::string msg_id = compute_msg_id();
  LoginSnapshot login = login_snapshot(web.login);
  std::string body = form_body(send_json(to, text, msg_id, login.psessionid));
  RequestReach reach = RequestReach::kNotSent;
  std::string headers;
  std::string answer = web_request_text(web.send_http, send_url(web.ctx.config),
                                        {.method = kPost,
                                         .body_text = body,
                                         .cookie_jar = &web.login.client_cookies,
                                         .raw_headers = &headers,
                                         .reach = &reach});
  // How far the request got decides first: a request never sent is a certain failure, an
  // unanswered one an unknown outcome.
  switch (reach) {
    case RequestReach::kNotSent:
      return {SendOutcome::kNotSent, "连接断开"};
    case RequestReach::kUnanswered:
      return {SendOutcome::kUnknown, {}};
    case RequestReach::kAnswered:
      break;
  }
  if (send_succeeded(answer)) return {SendOutcome::kSent, {}};
  // Only an answer that says it failed is a failure; an empty or unreadable one that came
  // with a success status may have been sent.
  const long retcode = answer_retcode(answer);
  if (retcode > 0) return {SendOutcome::kRefused, "返回码" + std::to_string(retcode)};
  const int status = status_code(headers);
  // An HTTP error status counts as a refusal only when the body gave no positive retcode.
  if (status >= 400) return {SendOutcome::kRefused, "HTTP " + std::to_string(status)};
  return {SendOutcome::kUnknown, {}};
}

SendResult WebClientReplies::send_reply(const std::string& to, const std::string& text) {
  SendResult result = send_message(web_, to, text);
  // A send left without an answer because the request was cancelled returns before
  // note_sends_unanswered, so a stop is not counted as the service staying silent.
  if (result.outcome == SendOutcome::kUnknown && web_.send_http.cancelled()) return result;
  note_sends_unanswered(web_, result.outcome == SendOutcome::kUnknown);
  return result;
}

std::string WebClientReplies::own_account() const {
  return login_snapshot(web_.login).uin;
}

}  // namespace tarnwick
