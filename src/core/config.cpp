/*
 * Builds the Config from environment variables and the tarnwick.ini in the home folder, a
 * non-empty variable taking the place of the file's value. read_settings_file loads the file once.
 * setting_text, setting_int and setting_bool look a key up in that text through profile_read and
 * turn it into a value, falling back when it is absent, empty or unreadable. base_url joins a
 * usable role host with the configured port.
 */
#include "core/config.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "rules/profile_file.h"
#include "text/text_blanks.h"

namespace tarnwick {

namespace {

// The environment value, or nullopt when the variable is unset or empty.
std::optional<std::string> env_value(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Accepts only the whole text as a decimal number inside [min, max]: with 0 to 65535, "8080" gives
// 8080, while " 80", "80x" and "70000" give nullopt.
std::optional<int> whole_number(std::string_view text, int min, int max) {
  int number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number < min || number > max) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

bool role_host_usable(std::string_view host) {
  // A bracketed IPv6 literal such as "[::1]" may hold only hex digits, ':' and '.'. "[]" is too
  // short for this branch and fails below on '['.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2)) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == ':' || c == '.';
      if (!ok) return false;
    }
    return true;
  }
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

SettingsFile read_settings_file(const std::string& home) {
  SettingsFile file;
  // An empty home names tarnwick.ini in the current folder.
  file.path = home.empty() ? std::string("tarnwick.ini") : home + "/tarnwick.ini";
  struct stat info {};
  // A missing path, or one that is not a regular file, leaves exists false and text empty, so
  // every setting falls back.
  if (stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  file.exists = true;
  // True when the group or others read bit is set.
  file.readable_by_others = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  std::ifstream in(file.path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  file.text = text.str();
  // A byte-order mark from an editor would hide the first section.
  if (file.text.rfind("\xEF\xBB\xBF", 0) == 0) file.text.erase(0, 3);
  return file;
}

std::optional<std::string> setting_text(const SettingsFile& file, const char* env_name,
                                        std::string_view section, std::string_view key) {
  // A non-empty variable wins over the file; a null env_name skips the variable.
  if (auto value = env_value(env_name)) return value;
  if (file.text.empty()) return std::nullopt;
  std::optional<std::string> value = profile_read(file.text, section, key);
  // An empty value counts as not given, as an empty variable does.
  if (value && value->empty()) return std::nullopt;
  return value;
}

IntSetting setting_int(const SettingsFile& file, const char* env_name, std::string_view section,
                       std::string_view key, int fallback, int min, int max) {
  std::optional<std::string> text = setting_text(file, env_name, section, key);
  // The second field is false when the value was absent or valid, and true only when a given value
  // was rejected and the fallback used.
  if (!text) return {fallback, false};
  if (std::optional<int> number = whole_number(*text, min, max)) return {*number, false};
  return {fallback, true};
}

BoolSetting setting_bool(const SettingsFile& file, const char* env_name, std::string_view section,
                         std::string_view key, bool fallback) {
  std::optional<std::string> text = setting_text(file, env_name, section, key);
  if (!text) return {fallback, false};
  // Words are compared trimmed and lower-cased, so " Yes " gives true. An unknown word such as
  // "maybe" gives the fallback, marked as rejected.
  const std::string word = ascii_lower(trim_blanks(*text));
  if (word == "true" || word == "yes" || word == "on" || word == "1") return {true, false};
  if (word == "false" || word == "no" || word == "off" || word == "0") return {false, false};
  return {fallback, true};
}

std::string Config::base_url(bool https, const std::string& host) const {
  if (!role_host_usable(host)) return {};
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
  // Each host's fallback is the value Config already holds, so only settings that are given change
  // it.
  config.home = env_value("TARNWICK_HOME").value_or(exe_dir);
  config.settings = read_settings_file(config.home);
  const SettingsFile& file = config.settings;
  auto text = [&file](const char* env_name, const char* key, const std::string& fallback) {
    return setting_text(file, env_name, "service", key).value_or(fallback);
  };
  config.login_host = text("TARNWICK_LOGIN_HOST", "login_host", config.login_host);
  config.api_host = text("TARNWICK_API_HOST", "api_host", config.api_host);
  config.channel_host = text("TARNWICK_CHANNEL_HOST", "channel_host", config.channel_host);
  config.webclient_host = text("TARNWICK_WEBCLIENT_HOST", "webclient_host", config.webclient_host);
  config.link_host = text("TARNWICK_LINK_HOST", "link_host", config.link_host);
  // A port that is no whole number from 0 to 65535 falls back to the scheme's default port
  // instead of a wrong one.
  config.http_port =
      setting_int(file, "TARNWICK_HTTP_PORT", "service", "http_port", 0, 0, 65535).value;
  config.https_port =
      setting_int(file, "TARNWICK_HTTPS_PORT", "service", "https_port", 0, 0, 65535).value;
  config.ca_file = text("TARNWICK_CA_FILE", "ca_file", "");
  return config;
}

}  // namespace tarnwick
