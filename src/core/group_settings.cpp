/*
 * Reads the [group] settings into GroupSettings, each from its variable or else the settings file,
 * and records every key whose given value was unusable. answers_in then applies the answer mode
 * and the allow list to a group number.
 */
#include "core/group_settings.h"

#include <algorithm>
#include <charconv>

#include "text/text_blanks.h"

namespace tarnwick {

namespace {

// The numbers of a comma-separated list; false when a piece was no account number.
bool read_group_list(std::string_view text, std::vector<std::uint64_t>& groups) {
  bool all_usable = true;
  for (std::string_view piece : split_text(text, ",")) {
    piece = trim_blanks(piece);
    if (piece.empty()) continue;
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // Pieces such as "12a", "-5" or "0", and numbers too large for 64 bits, are skipped while the
    // other pieces still count.
    if (ec != std::errc() || end != piece.data() + piece.size() || number == 0) {
      all_usable = false;
      continue;
    }
    // A repeated number is kept once, at its first place.
    if (std::find(groups.begin(), groups.end(), number) == groups.end()) groups.push_back(number);
  }
  return all_usable;
}

}  // namespace

bool GroupSettings::answers_in(std::uint64_t group) const {
  // An unusable list answers in no group, although its groups vector is empty.
  if (answer == GroupAnswer::kOff || groups_unusable) return false;
  return groups.empty() || std::find(groups.begin(), groups.end(), group) != groups.end();
}

GroupSettingsRead read_group_settings(const SettingsFile& file) {
  GroupSettingsRead read;
  GroupSettings& s = read.settings;
  if (auto text = setting_text(file, "TARNWICK_GROUP_ANSWER", "group", "answer")) {
    // An unknown word leaves the default, mention.
    const std::string word = ascii_lower(trim_blanks(*text));
    if (word == "mention") {
      s.answer = GroupAnswer::kMention;
    } else if (word == "keyword") {
      s.answer = GroupAnswer::kKeyword;
    } else if (word == "off") {
      s.answer = GroupAnswer::kOff;
    } else {
      read.ignored.push_back("[group] answer");
    }
  }
  if (auto text = setting_text(file, "TARNWICK_GROUPS", "group", "groups")) {
    if (!read_group_list(*text, s.groups)) read.ignored.push_back("[group] groups");
    // Only blanks and commas count as no list at all.
    s.groups_unusable =
        s.groups.empty() && remove_blanks(*text).find_first_not_of(',') != std::string::npos;
  }
  BoolSetting mention =
      setting_bool(file, "TARNWICK_GROUP_MENTION_SENDER", "group", "mention_sender", true);
  s.mention_sender = mention.value;
  if (mention.ignored) read.ignored.push_back("[group] mention_sender");
  return read;
}

}  // namespace tarnwick
