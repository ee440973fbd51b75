#pragma once
// `tarnwick rules`: keeping word.ini from a shell, for a bot without a window. It works on
// the same file as the bot and the keyword window, through the same write path (a whole new
// file renamed into place, its encoding kept, every byte of the other rules kept), so a
// running bot answers with the change from its next message on.
//
//   tarnwick rules list [--json]
//   tarnwick rules show KEYWORD
//   tarnwick rules add KEYWORD REPLY [--mode 包含|开头|正则|完全] [--random|--no-random]
//   tarnwick rules delete KEYWORD
//
// Arguments and output are UTF-8. Exit 0 on success, 1 when the rule or the file cannot be
// found or written (with the reason on standard error), 2 for bad usage.

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

struct RulesCommandResult {
  int exit_code = 0;
  std::string out;  // for standard output, UTF-8
  std::string err;  // for standard error, UTF-8
};

// Runs the verb in `args` (the arguments after "rules") on the rule file at `rule_path`.
// `read_input` gives standard input whole, for a REPLY of "-".
RulesCommandResult run_rules_command(const std::vector<std::string>& args,
                                     const std::string& rule_path,
                                     const std::function<std::string()>& read_input);

// The usage lines of the command.
std::string rules_usage_text();

}  // namespace tarnwick
