#include "core/bot_context.h"

namespace tarnwick {

namespace {

HttpSettings http_settings(const Config& config) {
  HttpSettings settings;
  settings.ca_file = config.ca_file;
  return settings;
}

}  // namespace

LoginSnapshot login_snapshot(const LoginState& login) {
  std::lock_guard lock(login.mutex);
  return {login.ptwebqq, login.psessionid, login.uin, login.vfwebqq};
}

BotContext::BotContext(Config config_in, WindowOps& ui_in)
    : config(std::move(config_in)), http(http_settings(config)), ui(ui_in) {}

BotContext::~BotContext() {
  stop_workers();
}

void BotContext::stop_workers() {
  // Cancelling also fails every later request at once, so a worker that starts one after
  // the stop flag went up comes straight out of it.
  workers.stop_and_join([this] { http.cancel_all(); });
}

}  // namespace tarnwick
