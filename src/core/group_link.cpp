/*
 * Decides whether a OneBot group message gets a reply, builds the reply step's message from it,
 * and writes the status bar's note on groups. group_incoming filters by group, sender and mention,
 * and only then moves the texts out of the message. group_notes_text counts the fetched groups
 * that are answered in, names allow-list numbers that are not among them, and adds the settings
 * that were ignored.
 */
#include "core/group_link.h"

#include <algorithm>
#include <charconv>

#include "text/text_blanks.h"

namespace tarnwick {

std::optional<IncomingMessage> group_incoming(onebot::GroupMessage& message,
                                              const GroupSettings& settings,
                                              const std::string& account) {
  if (!settings.answers_in(message.group_id)) return std::nullopt;
  const std::string sender = std::to_string(message.user_id);
  if (sender == account) return std::nullopt;
  std::uint64_t known = 0;
  // An empty or non-numeric account leaves known at 0.
  std::from_chars(account.data(), account.data() + account.size(), known);
  // The event's self_id and the account get_login_info named are both the bot.
  const bool mentioned =
      message.mentions_account(message.self_id) || message.mentions_account(known);
  // In keyword mode a message without a mention still goes on, but is marked not addressed.
  if (!mentioned && settings.answer != GroupAnswer::kKeyword) return std::nullopt;
  IncomingMessage incoming;
  std::string& keyword = message.text.keyword;
  const std::string_view trimmed = trim_blanks(keyword);
  if (trimmed.empty()) return std::nullopt;
  // The texts are taken from the message, a plain one's whole text once: the row shows it
  // with its blanks.
  if (trimmed.size() != keyword.size()) {
    incoming.content = std::string(trimmed);
    if (message.text.shown.empty()) message.text.shown = std::move(keyword);
  } else {
    incoming.content = std::move(keyword);
  }
  incoming.shown = std::move(message.text.shown);
  incoming.sender = sender;
  incoming.group = std::to_string(message.group_id);
  incoming.addressed = mentioned;
  return incoming;
}

std::string group_notes_text(const GroupSettingsRead& read,
                             const std::optional<std::vector<onebot::GroupEntry>>& groups) {
  const GroupSettings& s = read.settings;
  std::string text;
  if (s.answer != GroupAnswer::kOff) {
    if (!groups) {
      text += "，群列表获取失败..";
    } else {
      // With an empty allow list every fetched group counts; allow list 1,2 with fetched groups 1
      // and 3 counts 1 group and names 2 as missing.
      const auto answered = std::count_if(groups->begin(), groups->end(),
                                          [&s](const auto& g) { return s.answers_in(g.group_id); });
      text += "，在" + std::to_string(answered) + "个群中回复";
      std::string missing;
      for (std::uint64_t wanted : s.groups) {
        const bool found = std::any_of(groups->begin(), groups->end(),
                                       [wanted](const auto& g) { return g.group_id == wanted; });
        if (found) continue;
        // A separator goes only between numbers, never before the first.
        missing += missing.empty() ? "" : "、";
        missing += std::to_string(wanted);
      }
      if (!missing.empty()) text += "（不是本账号的群：" + missing + "）";
    }
  }
  for (const std::string& setting : read.ignored) text += "，" + setting + " 无效";
  return text;
}

}  // namespace tarnwick
