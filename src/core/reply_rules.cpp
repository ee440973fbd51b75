#include "core/reply_rules.h"

#include "rules/rule_file.h"

namespace tarnwick {

std::string reply_for(const RuleText& rules, const std::string& content) {
  return choose_reply(rules, content).text;
}

ChosenReply choose_reply(const RuleText& rules, const std::string& content) {
  if (has_rule_section(rules, content)) return {read_reply_from_text(rules, content), false};
  return {read_reply_from_text(rules, std::string(kUnknownCommandKeyword)), true};
}

}  // namespace tarnwick
