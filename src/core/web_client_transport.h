#pragma once
// The web client's transport: the QR login, the polling workers, the sends and the friend
// list of the service's old web-client protocol. It owns the web client's records
// (WebClient: the login's tokens and jars, the request engines, the start counters); the
// code that runs over them is login_handshake, poll, send and friend_list.

#include "core/transport.h"
#include "core/web_client.h"

namespace tarnwick {

struct BotContext;

class WebClientTransport : public Transport {
 public:
  explicit WebClientTransport(BotContext& ctx) : client_(ctx) {}

  void start() override;
  void stop() override;
  std::string account() const override;
  void load_friends() override;
  SendResult send_reply(const std::string& to, const std::string& text) override;
  TransportState state() const override;

  WebClient& client() { return client_; }

 private:
  WebClient client_;
};

}  // namespace tarnwick
