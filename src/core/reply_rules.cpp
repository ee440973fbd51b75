#include "core/reply_rules.h"

#include "ui/rule_file.h"

namespace tarnwick {

std::string reply_for(const std::string& rule_text, const std::string& content) {
  if (has_rule_section(rule_text, content)) return read_reply_from_text(rule_text, content);
  return read_reply_from_text(rule_text, std::string(kUnknownCommandKeyword));
}

}  // namespace tarnwick
