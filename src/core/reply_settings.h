#pragma once
// The settings of the reply step from tarnwick.ini: the guards that keep the bot from being
// drawn into an endless exchange or flooding a friend, the event list's size and the history.

#include <string>
#include <vector>

#include "core/config.h"

namespace tarnwick {

// Counts and seconds; 0 turns a guard (or the event list's bound) off.
struct ReplySettings {
  // The same reply to the same friend at most this often within same_reply_window seconds.
  int same_reply_limit = 5;
  int same_reply_window = 60;
  // Replies to one friend within any 60 seconds.
  int per_friend_limit = 20;
  // Replies into one group within any 60 seconds, whoever they answer.
  int per_group_limit = 30;
  // Seconds between two fallback ("未知命令") replies to the same friend.
  int fallback_cooldown = 0;
  // Rows the event list keeps; the oldest go first.
  int event_list_limit = 100000;
  // Every event row also goes to history/YYYY-MM-DD.tsv in the home folder.
  bool history_enabled = true;
};

struct ReplySettingsRead {
  ReplySettings settings;
  // "[section] key" of each value that was given but unusable (its default is used).
  std::vector<std::string> ignored;
};

// [reply] same_reply_limit, same_reply_window, per_friend_limit, per_group_limit,
// fallback_cooldown,
// event_list_limit and [history] enabled (true/false, yes/no, on/off, 1/0).
ReplySettingsRead read_reply_settings(const SettingsFile& file);

// The status text that names the ignored settings; "" when none was.
std::string ignored_settings_text(const std::vector<std::string>& ignored);

}  // namespace tarnwick
