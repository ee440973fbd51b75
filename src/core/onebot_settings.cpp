/*
 * Reads the OneBot part of the settings and checks it. The URL, the listen address and the token
 * each come from an environment variable or from the [onebot] section. When neither a URL nor a
 * listen address is set, the settings stay unchosen and nothing else is read. Otherwise every
 * check fills one error text for the status bar. onebot_settings_now reads tarnwick.ini from the
 * home directory again at each start.
 */
#include "core/onebot_settings.h"

namespace tarnwick {

namespace {

// A header carries printable ASCII; blanks at either end would be cut off on the way.
bool token_fits_a_header(const std::string& token) {
  for (char c : token) {
    auto byte = static_cast<unsigned char>(c);
    // A control byte below 0x20, DEL or any non-ASCII byte (0x7f and up) makes the token unfit.
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  // An empty token passes: it means no token.
  return token.empty() || (token.front() != ' ' && token.back() != ' ');
}

std::string settings_error(const OneBotSettings& settings, bool url_given, bool listen_given) {
  // The first rule that fails gives the text, in this order: both ways given, then the token's
  // characters, then an unusable listen address, then a listen address off this machine without a
  // token.
  if (url_given && listen_given) return "只能选择一种连接方式";
  if (!token_fits_a_header(settings.token))
    return "令牌含有请求头无法携带的字符（非ASCII字符或首尾空白）..";
  if (listen_given && !settings.listen) return "监听地址无效..";
  if (settings.listen && !settings.listen->loopback && settings.token.empty()) {
    return "在本机以外的地址监听必须设置令牌..";
  }
  return {};
}

}  // namespace

OneBotSettings onebot_settings(const SettingsFile& file) {
  OneBotSettings settings;
  std::optional<std::string> url = setting_text(file, "TARNWICK_ONEBOT_URL", "onebot", "url");
  std::optional<std::string> listen =
      setting_text(file, "TARNWICK_ONEBOT_LISTEN", "onebot", "listen");
  if (!url && !listen) return settings;
  settings.chosen = true;
  settings.groups = read_group_settings(file);
  if (url) settings.endpoint = onebot::parse_endpoint(*url);
  if (listen) settings.listen = onebot::parse_listen_address(*listen);
  settings.token = setting_text(file, "TARNWICK_ONEBOT_TOKEN", "onebot", "token").value_or("");
  settings.token_exposed =
      file.readable_by_others && setting_text(file, nullptr, "onebot", "token").has_value();
  settings.error = settings_error(settings, url.has_value(), listen.has_value());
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
