#include "core/onebot_settings.h"

namespace tarnwick {

OneBotSettings onebot_settings(const SettingsFile& file) {
  OneBotSettings settings;
  std::optional<std::string> url = setting_text(file, "TARNWICK_ONEBOT_URL", "onebot", "url");
  if (!url) return settings;
  settings.chosen = true;
  settings.endpoint = onebot::parse_endpoint(*url);
  settings.token = setting_text(file, "TARNWICK_ONEBOT_TOKEN", "onebot", "token").value_or("");
  settings.token_exposed =
      file.readable_by_others && setting_text(file, nullptr, "onebot", "token").has_value();
  return settings;
}

OneBotSettings onebot_settings(const Config& config) {
  return onebot_settings(config.settings);
}

OneBotSettings onebot_settings_now(const Config& config) {
  SettingsFile file = read_settings_file(config.home);
  // Settings that were never in a file (given in memory) stay as they were.
  if (!file.exists && !config.settings.exists) return onebot_settings(config.settings);
  return onebot_settings(file);
}

}  // namespace tarnwick
