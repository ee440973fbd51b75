#pragma once
// The OneBot v11 transport: the context's OneBotLink (connection, worker, friend list) seen
// through the Transport interface. The settings are read again at each start, so a token
// fixed in tarnwick.ini counts at the next press.

#include "core/transport.h"

namespace tarnwick {

class OneBotLink;
struct BotContext;

class OneBotTransport : public Transport {
 public:
  OneBotTransport(BotContext& ctx, OneBotLink& link) : ctx_(ctx), link_(link) {}

  void start() override;
  void stop() override;
  std::string account() const override;
  void load_friends() override;
  SendResult send_reply(const std::string& to, const std::string& text) override;
  TransportState state() const override;

 private:
  BotContext& ctx_;
  OneBotLink& link_;
};

}  // namespace tarnwick
