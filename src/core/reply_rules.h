#pragma once
// Choosing the reply to a received text from the rules of word.ini.

#include <string>

#include "rules/rule_set.h"
#include "rules/rule_text.h"

namespace tarnwick {

// The reply, whether it is the fallback of "未知命令" (no rule matched the text), and
// whether the text is the rule's keyword as a whole (an exact rule, case folded if it says
// so, or any rule whose keyword is spelled as the text) rather than found in it.
struct ChosenReply {
  std::string text;
  bool fallback = false;
  bool whole_text = false;
};

// The reply for one received text: that of the rule that matches it (see rule_set.h), one of
// its alternatives picked by `pick` for a random rule; else that of "未知命令"; "" when
// neither has one.
ChosenReply choose_reply(const RuleSet& rules, const std::string& content, RandomPick& pick);

// The same from a rule text, for a single question.
std::string reply_for(const RuleText& rules, const std::string& content);

}  // namespace tarnwick
