/*
 * Reads the [reply] counts and seconds and the [history] switch into ReplySettings, each value
 * checked against 0 and a per-key maximum, and collects the "[section] key" names of unusable
 * values so that ignored_settings_text can list them in one status message.
 */
#include "core/reply_settings.h"

namespace tarnwick {

namespace {

constexpr int kMostCount = 1000000;
// A day: a longer window or cooldown is surely a slip of the keyboard.
constexpr int kMostSeconds = 86400;
constexpr int kMostRows = 10000000;

}  // namespace

ReplySettingsRead read_reply_settings(const SettingsFile& file) {
  ReplySettingsRead read;
  ReplySettings& s = read.settings;
  // Each value enters holding its struct default and gets back either the read value or that
  // default; only a setting flagged as ignored is named.
  auto whole = [&](const char* key, int& value, int most) {
    IntSetting setting = setting_int(file, nullptr, "reply", key, value, 0, most);
    value = setting.value;
    if (setting.ignored) read.ignored.push_back(std::string("[reply] ") + key);
  };
  whole("same_reply_limit", s.same_reply_limit, kMostCount);
  whole("same_reply_window", s.same_reply_window, kMostSeconds);
  whole("per_friend_limit", s.per_friend_limit, kMostCount);
  whole("per_group_limit", s.per_group_limit, kMostCount);
  whole("fallback_cooldown", s.fallback_cooldown, kMostSeconds);
  whole("event_list_limit", s.event_list_limit, kMostRows);

  BoolSetting history = setting_bool(file, nullptr, "history", "enabled", s.history_enabled);
  s.history_enabled = history.value;
  if (history.ignored) read.ignored.push_back("[history] enabled");
  return read;
}

std::string ignored_settings_text(const std::vector<std::string>& ignored) {
  if (ignored.empty()) return {};
  // Names are joined by the Chinese enumeration comma: two ignored keys give the prefix, then
  // "[reply] a、[reply] b".
  std::string text = "tarnwick.ini 中的设置无效，已用默认值：";
  for (std::size_t k = 0; k < ignored.size(); ++k) {
    if (k > 0) text += "、";
    text += ignored[k];
  }
  return text;
}

}  // namespace tarnwick
