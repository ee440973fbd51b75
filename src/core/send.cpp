#include "core/send.h"

#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "script/protocol_scripts.h"

namespace tarnwick {

bool send_message(BotContext& ctx, const std::string& to, const std::string& text) {
  std::string msg_id = compute_msg_id();
  LoginSnapshot login = login_snapshot(ctx.login);
  std::string body = form_body(send_json(to, text, msg_id, login.psessionid), true);
  std::string answer = web_request_text(
      ctx.http, send_url(ctx.config),
      {.method = kPost, .body_text = body, .cookie_jar = &ctx.login.client_cookies});
  return send_succeeded(answer);
}

SendResult WebClientReplies::send_reply(const std::string& to, const std::string& text) {
  if (send_message(ctx_, to, text)) return {true, {}};
  return {false, "发送失败"};
}

std::string WebClientReplies::own_account() const {
  return login_snapshot(ctx_.login).uin;
}

}  // namespace tarnwick
