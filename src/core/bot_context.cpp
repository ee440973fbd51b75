#include "core/bot_context.h"

namespace tarnwick {

namespace {

HttpSettings http_settings(const Config& config) {
  HttpSettings settings;
  settings.ca_file = config.ca_file;
  return settings;
}

// Cancels every request in flight, where the engine can.
template <class Engine>
void cancel_requests(Engine& engine) {
  if constexpr (requires { engine.cancel_all(); }) engine.cancel_all();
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
  workers.stop_and_join([this] { cancel_requests(http); });
}

}  // namespace tarnwick
