#pragma once
// Sending one text message to a friend.

#include <string>

#include "core/reply_step.h"
#include "core/web_client.h"

namespace tarnwick {

// Sends `text` (local text) from the logged-in account to the friend numbered `to` (decimal
// text) through send_buddy_msg2, within config.send_limit_ms. Whether it went, did not reach
// the service, was refused by it (its retcode, an HTTP error) or has an unknown outcome.
SendResult send_message(WebClient& web, const std::string& to, const std::string& text);

// Replies of the web-client transport: each one through send_message.
class WebClientReplies : public ReplyChannel {
 public:
  explicit WebClientReplies(WebClient& web) : web_(web) {}
  SendResult send_reply(const std::string& to, const std::string& text) override;
  // The logged-in account's uin.
  std::string own_account() const override;

 private:
  WebClient& web_;
};

}  // namespace tarnwick
