#include "core/bot_context.h"

#include "core/onebot_link.h"
#include "core/onebot_settings.h"
#include "core/onebot_transport.h"
#include "core/web_client_transport.h"

namespace tarnwick {

BotContext::BotContext(Config config_in, WindowOps& ui_in)
    : BotContext(std::move(config_in), ui_in, nullptr) {}

BotContext::BotContext(Config config_in, WindowOps& ui_in, StatusModel& status_in)
    : BotContext(std::move(config_in), ui_in, &status_in) {}

BotContext::BotContext(Config config_in, WindowOps& ui_in, StatusModel* status_in)
    : config(std::move(config_in)),
      ui(ui_in),
      own_status_(status_in != nullptr ? nullptr : std::make_unique<StatusModel>(ui_in)),
      status(status_in != nullptr ? *status_in : *own_status_),
      onebot_link_(std::make_unique<OneBotLink>(*this)),
      web_client_(std::make_unique<WebClientTransport>(*this)),
      onebot_(std::make_unique<OneBotTransport>(*this, *onebot_link_)) {
  transport_.store(onebot_settings(config).chosen ? static_cast<Transport*>(onebot_.get())
                                                  : web_client_.get());
}

Transport& BotContext::choose_transport() {
  Transport* chosen = onebot_settings_now(config).chosen ? static_cast<Transport*>(onebot_.get())
                                                         : web_client_.get();
  transport_.store(chosen);
  return *chosen;
}

WebClient& BotContext::web_client() {
  return web_client_->client();
}

BotContext::~BotContext() {
  stop_workers();
}

void BotContext::stop_workers() {
  // The OneBot connection first: its worker may wait for an answer from it.
  onebot_->stop();
  // Cancelling also fails every later request at once, so a worker that starts one after
  // the stop flag went up comes straight out of it.
  workers.stop_and_join([this] { web_client_->stop(); });
}

void forget_login(BotContext& ctx) {
  forget_login(ctx.web_client());
}

}  // namespace tarnwick
