/*
 * Carries out the rules subcommand: run_rules_command takes a verb from the arguments and hands it
 * to the list, show, add or delete helpers, which read or change the rule file at the given path.
 * Each result holds an exit code, text for standard output and text for standard error. Exit 1
 * covers a file or rule that cannot be read, found or written, and exit 2 covers bad usage, which
 * also appends the usage text. Reading goes through every_rule, which turns each section of the
 * file into a keyword, options and reply in file order. add checks its arguments, the keyword and
 * the reply, and whether the rule fits the file's encoding, before it writes.
 */
#include "app/rules_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "core/json_text.h"
#include "rules/rule_file.h"
#include "rules/rule_set.h"
#include "text/encoding.h"

namespace tarnwick {

namespace {

// Exit code for a file or rule problem; kBadUsage is for arguments that cannot be used.
constexpr int kNotDone = 1;
constexpr int kBadUsage = 2;

// A failure puts nothing on standard output; the message goes to the error text with a program
// prefix and a newline.
RulesCommandResult failure(int code, const std::string& why) {
  return {code, "", "tarnwick rules: " + why + "\n"};
}

// Same shape as failure, but with exit 2 and followed by the whole usage text.
RulesCommandResult usage_error(const std::string& why) {
  return {kBadUsage, "", "tarnwick rules: " + why + "\n" + rules_usage_text()};
}

// An argument as text; nullopt when it is no UTF-8.
std::optional<std::string> local_argument(const std::string& utf8) {
  // Only validity is checked and the text comes back unchanged; callers take nullopt as an
  // argument that cannot name or be any rule.
  if (!is_valid_utf8(utf8)) return std::nullopt;
  return utf8;
}

std::string shown(const std::string& text) {
  return text;
}

// Cuts at the first CR or LF, so a reply of several lines lists as its first line; with neither,
// npos keeps the whole text.
std::string first_line(const std::string& reply) {
  return reply.substr(0, reply.find_first_of("\r\n"));
}

// "\n" in an argument is a line break, "\\" a backslash.
std::string unescape_reply(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? "\r\n" : "\\";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Drops every trailing CR and LF, so a reply read from standard input does not end with the break
// that closed it.
std::string without_trailing_breaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Names the rule code knows are tried first; the English words are aliases for the same modes.
std::optional<MatchMode> mode_argument(const std::string& name) {
  if (auto mode = match_mode_from_name(name)) return mode;
  if (name == "contains") return MatchMode::kContains;
  if (name == "starts") return MatchMode::kStartsWith;
  if (name == "regex") return MatchMode::kPattern;
  if (name == "exact") return MatchMode::kExact;
  return std::nullopt;
}

// Why the rule file could not be read or written, in words.
std::string file_problem(const std::string& path, RuleFileState state) {
  switch (state) {
    case RuleFileState::kMissing:
      return path + ": no such file";
    case RuleFileState::kNotRegular:
      return path + ": not a regular file";
    case RuleFileState::kUnreadable:
      return path + ": cannot be read";
    case RuleFileState::kRead:
      break;
  }
  // Reached only for a file that was read, so a write failed: it is read-only when all write
  // permission bits are clear or access refuses writing; otherwise, including when stat fails, the
  // folder is blamed.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 &&
      (::access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0)) {
    return path + ": the file is read-only";
  }
  return path + ": cannot be written (is its folder writable?)";
}

// One section of the file: its keyword turned into local text, its options and its reply.
struct RuleView {
  std::string keyword;  // local text
  RuleOptions options;
  std::string reply;
};

// Every section of the file in order, as the window lists them.
std::vector<RuleView> every_rule(const RuleText& rules) {
  std::vector<RuleView> views;
  // Section names and entries are converted from the file's charset, using the encoding found when
  // the file was read.
  const ProfileFormat format{rule_charset(rules.encoding), true};
  for (const ProfileSection& section : profile_sections(rules.text, format)) {
    views.push_back({from_rule_charset(section.name, rules.encoding),
                     options_from_entries(section.entries, rules.encoding),
                     reply_from_entries(section.entries, rules.encoding)});
  }
  return views;
}

std::string json_field(const char* name, const std::string& local) {
  return std::string("\"") + name + "\":\"" + json_escape(local) + "\"";
}

std::string json_flag(const char* name, bool value) {
  return std::string("\"") + name + "\":" + (value ? "true" : "false");
}

// One line per rule: a JSON object, or the keyword, mode and first reply line separated by tabs; a
// file with no sections gives no output.
RulesCommandResult list_rules(const std::string& path, bool json) {
  const RuleText rules = read_rule_text(path);
  if (rules.state != RuleFileState::kRead)
    return failure(kNotDone, file_problem(path, rules.state));
  RulesCommandResult result;
  for (const RuleView& rule : every_rule(rules)) {
    const std::string mode(match_mode_name(rule.options.mode));
    if (json) {
      result.out += "{" + json_field("keyword", rule.keyword) + "," + json_field("mode", mode) +
                    "," + json_flag("ignore_case", rule.options.ignore_case) + "," +
                    json_flag("random", rule.options.random) + "," +
                    json_field("reply", first_line(rule.reply)) + "}\n";
    } else {
      result.out +=
          shown(rule.keyword) + "\t" + shown(mode) + "\t" + shown(first_line(rule.reply)) + "\n";
    }
  }
  return result;
}

// A linear search takes the first section whose keyword matches exactly; the reply's CRLF breaks
// are shown as plain newlines.
RulesCommandResult show_rule(const std::string& path, const std::string& keyword) {
  const RuleText rules = read_rule_text(path);
  if (rules.state != RuleFileState::kRead)
    return failure(kNotDone, file_problem(path, rules.state));
  for (const RuleView& rule : every_rule(rules)) {
    if (rule.keyword != keyword) continue;
    RulesCommandResult result;
    result.out = "keyword: " + shown(keyword) +
                 "\nmode: " + shown(std::string(match_mode_name(rule.options.mode))) +
                 "\nignore case: " + (rule.options.ignore_case ? "yes" : "no") +
                 "\nrandom: " + (rule.options.random ? "yes" : "no") + "\nreply:\n";
    std::string reply = rule.reply;
    for (std::size_t at; (at = reply.find("\r\n")) != std::string::npos;)
      reply.replace(at, 2, "\n");
    result.out += shown(reply) + "\n";
    return result;
  }
  // No section matched, which includes a file that has none.
  return failure(kNotDone, "no rule \"" + shown(keyword) + "\" in " + path);
}

struct AddArguments {
  std::vector<std::string> plain;
  RuleKeys keys;
};

// Returns a result only to refuse; nullopt means parsed holds exactly two plain arguments. Options
// may come anywhere after the verb at index 0, and a later --random or --no-random overrides an
// earlier one. "--" alone is an unknown option, while "-" is a plain argument. Example: add k r
// --mode regex gives the plain arguments {k, r}.
std::optional<RulesCommandResult> read_add_arguments(const std::vector<std::string>& args,
                                                     AddArguments& parsed) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--mode") {
      if (i + 1 >= args.size()) return usage_error("--mode needs a mode");
      // ++i uses up the mode word, so it is not also taken as a plain argument.
      parsed.keys.mode = mode_argument(args[++i]);
      if (!parsed.keys.mode) return usage_error("unknown mode '" + args[i] + "'");
    } else if (arg == "--random" || arg == "--no-random") {
      parsed.keys.random = arg == "--random";
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      return usage_error("unknown option '" + arg + "'");
    } else {
      parsed.plain.push_back(arg);
    }
  }
  if (parsed.plain.size() != 2) return usage_error("add takes a KEYWORD and a REPLY");
  return std::nullopt;
}

RulesCommandResult add_rule(const std::vector<std::string>& args, const std::string& path,
                            const std::function<std::string()>& read_input) {
  AddArguments parsed;
  if (auto refused = read_add_arguments(args, parsed)) return *refused;
  // A reply of - is read from input; otherwise escapes are expanded, so only a typed reply gets
  // the \n handling.
  const std::string reply_text = parsed.plain[1] == "-" ? without_trailing_breaks(read_input())
                                                        : unescape_reply(parsed.plain[1]);
  auto keyword = local_argument(parsed.plain[0]);
  auto reply = local_argument(reply_text);
  if (!keyword || !reply) return usage_error("the keyword and the reply must be UTF-8");
  if (std::string problem = rule_keyword_problem(*keyword); !problem.empty()) {
    return usage_error(shown(problem));
  }
  if (reply->empty()) return usage_error(shown("请输入回复关键词的内容!"));
  if (reply->find('\0') != std::string::npos) return usage_error("the reply holds a NUL byte");
  // The file is read before the write for two reasons: without --mode, the stored rule's mode
  // decides whether the keyword is checked as a pattern, and if the write fails, the earlier state
  // names the problem.
  const RuleText before = read_rule_text(path);
  // Example: replacing a rule stored as a pattern without --mode still checks the new keyword as a
  // pattern; with no such rule, the mode of a default RuleOptions is used.
  const bool pattern =
      parsed.keys.mode
          ? *parsed.keys.mode == MatchMode::kPattern
          : read_rule_options(before, *keyword).value_or(RuleOptions{}).mode == MatchMode::kPattern;
  if (pattern) {
    if (std::string problem = pattern_problem(*keyword); !problem.empty()) {
      return usage_error(shown(problem));
    }
  }
  // No one to ask here whether a GBK file may become UTF-8: say what the window offers.
  switch (rule_fit(path, *keyword, *reply)) {
    case RuleFit::kNeedsUtf8:
    case RuleFit::kNotConvertible:
      return failure(kNotDone, path +
                                   " is GBK, which lacks a character of this rule; save the "
                                   "rule in the keyword window, which offers to convert the file "
                                   "to UTF-8");
    case RuleFit::kUnknownEncoding:
      return failure(kNotDone, "the encoding of " + path + " cannot be told; it is left alone");
    case RuleFit::kFits:
      break;
  }
  if (!write_rule(path, *keyword, *reply, parsed.keys)) {
    // A missing file was to be created, so its failure is reported as a write problem rather than
    // as no such file.
    const RuleFileState state =
        before.state == RuleFileState::kMissing ? RuleFileState::kRead : before.state;
    return failure(kNotDone, file_problem(path, state));
  }
  // The confirmation repeats the keyword exactly as it was typed.
  return {0, "saved \"" + parsed.plain[0] + "\" in " + path + "\n", ""};
}

RulesCommandResult delete_rule_verb(const std::string& path, const std::string& keyword) {
  // Unlike add, delete needs the file to exist and be readable first.
  const RuleText before = read_rule_text(path);
  if (before.state != RuleFileState::kRead) {
    return failure(kNotDone, file_problem(path, before.state));
  }
  switch (delete_rule(path, keyword)) {
    case RuleDeletion::kDeleted:
      return {0, "deleted \"" + shown(keyword) + "\" from " + path + "\n", ""};
    case RuleDeletion::kNotFound:
      return failure(kNotDone, "no rule \"" + shown(keyword) + "\" in " + path);
    case RuleDeletion::kFailed:
      break;
  }
  // kFailed means the file was read but could not be written back.
  return failure(kNotDone, file_problem(path, RuleFileState::kRead));
}

}  // namespace

// args[0] is the verb; the rule path and the input reader are passed through, so the caller
// chooses the file and where a reply of - comes from.
RulesCommandResult run_rules_command(const std::vector<std::string>& args,
                                     const std::string& rule_path,
                                     const std::function<std::string()>& read_input) {
  if (args.empty()) return usage_error("a verb is needed: list, show, add or delete");
  const std::string& verb = args[0];
  if (verb == "list") {
    if (args.size() == 1) return list_rules(rule_path, false);
    if (args.size() == 2 && args[1] == "--json") return list_rules(rule_path, true);
    return usage_error("list takes only --json");
  }
  if (verb == "add") return add_rule(args, rule_path, read_input);
  if (verb == "show" || verb == "delete") {
    if (args.size() != 2) return usage_error(verb + " takes one KEYWORD");
    auto keyword = local_argument(args[1]);
    // A keyword that is not UTF-8 cannot match any rule, so it is reported as not found with exit
    // 1 rather than as bad usage.
    if (!keyword) return failure(kNotDone, "no rule \"" + args[1] + "\" in " + rule_path);
    return verb == "show" ? show_rule(rule_path, *keyword) : delete_rule_verb(rule_path, *keyword);
  }
  // Help counts as success: the usage text goes to standard output, not to the error text.
  if (verb == "--help" || verb == "-h") return {0, rules_usage_text(), ""};
  return usage_error("unknown verb '" + verb + "'");
}

// The text printed for help and appended to each usage error.
std::string rules_usage_text() {
  return std::string(
      "Usage: tarnwick rules list [--json]\n"
      "       tarnwick rules show KEYWORD\n"
      "       tarnwick rules add KEYWORD REPLY [--mode 包含|开头|正则|完全] [--random]\n"
      "       tarnwick rules delete KEYWORD\n"
      "\n"
      "Keeps the rules of word.ini in the home folder. REPLY may hold \\n for a line\n"
      "break, or be - to read it from standard input. --mode: 包含 (contains), 开头\n"
      "(starts with), 正则 (regular expression), 完全 (exact, the default); a replaced\n"
      "rule keeps its mode unless one is given. --random: each line of the reply is one\n"
      "alternative, picked at random (--no-random turns that off). A running bot uses a\n"
      "change from its next message on. Exit 0 on success, 1 when the rule or the file\n"
      "cannot be found or written, 2 for bad usage.\n");
}

}  // namespace tarnwick
