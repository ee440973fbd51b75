#pragma once
// Choosing the reply to a received text from the rules of word.ini.

#include <string>

#include "rules/rule_text.h"

namespace tarnwick {

// The reply for one received text from a rule text read once for the cycle: the reply of
// the section named exactly `content` (case-sensitive), else that of "未知命令"; "" when
// neither has one. A text that only occurs somewhere in the file is no keyword.
std::string reply_for(const RuleText& rules, const std::string& content);

// The same reply, and whether it is the fallback of "未知命令" (the text is no keyword).
struct ChosenReply {
  std::string text;
  bool fallback = false;
};
ChosenReply choose_reply(const RuleText& rules, const std::string& content);

}  // namespace tarnwick
