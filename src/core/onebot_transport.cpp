/*
 * Forwards each Transport call to the context's OneBotLink. start reads the settings again from
 * disk with onebot_settings_now, and state pairs the status bar's phase with whether the link gave
 * up.
 */
#include "core/onebot_transport.h"

#include "core/bot_context.h"
#include "core/onebot_link.h"
#include "core/onebot_settings.h"

namespace tarnwick {

void OneBotTransport::start() {
  link_.start(onebot_settings_now(ctx_.config));
}

void OneBotTransport::stop() {
  link_.stop();
}

std::string OneBotTransport::account() const {
  return link_.account();
}

void OneBotTransport::load_friends() {
  link_.reload_friends();
}

SendResult OneBotTransport::send_reply(const std::string& to, const std::string& text) {
  return link_.send_private(to, text);
}

TransportState OneBotTransport::state() const {
  return {ctx_.status.phase(), link_.given_up()};
}

}  // namespace tarnwick
