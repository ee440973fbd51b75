/*
 * Picks the reply to a text from the rule rules.find matches, else from the fallback rule with the
 * fallback flag set.
 */
#include "core/reply_rules.h"

namespace tarnwick {

ChosenReply choose_reply(const RuleSet& rules, const std::string& content, RandomPick& pick) {
  if (const ReplyRule* rule = rules.find(content)) {
    // A non-exact rule still counts as whole when its keyword equals the entire text.
    const bool whole = rule->options.mode == MatchMode::kExact || rule->keyword == content;
    return {reply_text(*rule, pick), false, whole};
  }
  const ReplyRule* fallback = rules.fallback();
  return {fallback != nullptr ? reply_text(*fallback, pick) : std::string(), true};
}

std::string reply_for(const RuleText& rules, const std::string& content) {
  RandomPick pick;
  return choose_reply(RuleSet(rules), content, pick).text;
}

}  // namespace tarnwick
