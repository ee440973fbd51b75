#include "core/onebot_settings.h"

namespace tarnwick {

OneBotSettings onebot_settings(const Config& config) {
  OneBotSettings settings;
  std::optional<std::string> url =
      setting_text(config.settings, "TARNWICK_ONEBOT_URL", "onebot", "url");
  if (!url) return settings;
  settings.chosen = true;
  settings.endpoint = onebot::parse_endpoint(*url);
  settings.token =
      setting_text(config.settings, "TARNWICK_ONEBOT_TOKEN", "onebot", "token").value_or("");
  settings.token_exposed = config.settings.readable_by_others &&
                           setting_text(config.settings, nullptr, "onebot", "token").has_value();
  return settings;
}

}  // namespace tarnwick
