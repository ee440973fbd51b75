#pragma once
// The web client's transport: the QR login, the polling workers, the sends and the friend
// list of the service's old web-client protocol, over the login state the context keeps
// (LoginState) and the free functions of login_handshake, poll, send and friend_list.

#include "core/transport.h"

namespace tarnwick {

struct BotContext;

class WebClientTransport : public Transport {
 public:
  explicit WebClientTransport(BotContext& ctx) : ctx_(ctx) {}

  void start() override;
  void stop() override;
  std::string account() const override;
  void load_friends() override;
  SendResult send_reply(const std::string& to, const std::string& text) override;
  TransportState state() const override;

 private:
  BotContext& ctx_;
};

}  // namespace tarnwick
