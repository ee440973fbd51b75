#include "core/config.h"

#include <charconv>
#include <cstdlib>

namespace tarnwick {

namespace {

// The environment value, or `fallback` when the variable is unset or empty.
std::string env_text(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

// A port from the environment. Anything that is not a whole number from 0 to 65535 is
// ignored, so a typo falls back to the scheme's default port instead of a wrong one.
int env_port(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return 0;
  std::string_view text(value);
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return 0;
  }
  return port;
}

}  // namespace

std::string Config::base_url(bool https, const std::string& host) const {
  std::string url = https ? "https://" : "http://";
  url += host;
  int port = https ? https_port : http_port;
  if (port != 0) {
    url += ':';
    url += std::to_string(port);
  }
  return url;
}

Config config_from_environment(const std::string& exe_dir) {
  Config config;
  config.login_host = env_text("TARNWICK_LOGIN_HOST", config.login_host);
  config.api_host = env_text("TARNWICK_API_HOST", config.api_host);
  config.channel_host = env_text("TARNWICK_CHANNEL_HOST", config.channel_host);
  config.webclient_host = env_text("TARNWICK_WEBCLIENT_HOST", config.webclient_host);
  config.link_host = env_text("TARNWICK_LINK_HOST", config.link_host);
  config.http_port = env_port("TARNWICK_HTTP_PORT");
  config.https_port = env_port("TARNWICK_HTTPS_PORT");
  config.ca_file = env_text("TARNWICK_CA_FILE", "");
  config.home = env_text("TARNWICK_HOME", exe_dir);
  return config;
}

}  // namespace tarnwick
