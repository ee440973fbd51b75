#pragma once
// The [group] section of tarnwick.ini: whether and where the bot answers group messages
// (OneBot only; the web client never answers groups).

#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"

namespace tarnwick {

enum class GroupAnswer {
  kMention,  // a message that mentions the bot, by keyword, with the fallback
  kKeyword,  // also a message that is exactly a keyword, without a mention (no fallback)
  kOff,      // no group message
};

struct GroupSettings {
  GroupAnswer answer = GroupAnswer::kMention;
  // The groups answered in; empty: every group of the account.
  std::vector<std::uint64_t> groups;
  // A list was given but held no usable number: no group is answered rather than all.
  bool groups_unusable = false;
  // A group reply starts by mentioning its sender.
  bool mention_sender = true;

  // Whether a message of `group` may be answered at all.
  bool answers_in(std::uint64_t group) const;
};

struct GroupSettingsRead {
  GroupSettings settings;
  // "[group] key" of each value that was given but unusable.
  std::vector<std::string> ignored;
};

// [group] answer (mention/keyword/off), groups (numbers separated by commas, blanks
// allowed) and mention_sender (true/false), each behind its variable TARNWICK_GROUP_ANSWER,
// TARNWICK_GROUPS and TARNWICK_GROUP_MENTION_SENDER. An unknown answer keeps the default; a
// list keeps its usable numbers and is named when it held others.
GroupSettingsRead read_group_settings(const SettingsFile& file);

}  // namespace tarnwick
