#include "core/send.h"

#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "script/protocol_scripts.h"

namespace tarnwick {

bool send_message(BotContext& ctx, const std::string& to, const std::string& text) {
  std::string msg_id = compute_msg_id();
  LoginSnapshot login = login_snapshot(ctx.login);
  std::string body = form_body(send_json(to, text, msg_id, login.psessionid), true);
  std::string answer =
      web_request_text(ctx.http, send_url(ctx.config), kPost, body, &ctx.login.client_cookies);
  return send_succeeded(answer);
}

}  // namespace tarnwick
