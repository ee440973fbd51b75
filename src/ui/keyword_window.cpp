/*
 * Handles the keyword window's commands and box events through WindowOps, with the rule file at
 * window.rule_path as the only store: each command reads or changes the file and shows the outcome
 * in the boxes, the status text, a message box or the keyword list. refresh_keyword_list rebuilds
 * the list from the file after creation, adding, deleting and a failed conversion. reply_loaded
 * ties the reply box's focus handling to view_reply_command: a reply read from the file survives
 * focus-in, while the grey initial or placeholder text is cleared.
 */
#include "ui/keyword_window.h"

#include "lists/sort_report_list.h"
#include "rules/rule_file.h"
#include "rules/rule_set.h"
#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

// Whether the rule may be written to the file: a GBK file that lacks one of its characters
// is converted to UTF-8 first when the user agrees; a file of unknown encoding never gets
// bytes of ours.
bool ready_for_rule(WindowOps& ui, const KeywordWindow& window, std::string_view keyword,
                    std::string_view reply) {
  // Each outcome of rule_fit returns here except kNeedsUtf8, which falls through to the conversion
  // question below.
  switch (rule_fit(window.rule_path, keyword, reply)) {
    case RuleFit::kFits:
      return true;
    case RuleFit::kUnknownEncoding:
      ui.set_text(TextId::kKeywordStatus, kRuleFileEncodingUnknown);
      ui.message_box(kRuleFileEncodingUnknown);
      return false;
    case RuleFit::kNotConvertible:
      ui.message_box(kRuleFileNotConvertible);
      return false;
    case RuleFit::kNeedsUtf8:
      break;
  }
  // A No leaves the file as it is and the rule unwritten.
  if (!ui.ask_yes_no(kConvertToUtf8Question)) return false;
  if (convert_rule_file_to_utf8(window.rule_path)) return true;
  ui.set_text(TextId::kKeywordStatus, kWriteFailed);
  // After a failed conversion the list is re-read, so it shows whatever the file now holds.
  refresh_keyword_list(ui, window);
  return false;
}

}  // namespace

// Because this text holds the placeholder, add_rule_command refuses it as a reply until the user
// replaces it.
std::string initial_reply_text(std::string_view website_address) {
  std::string text(website_address);
  text += "\r\n";
  text += kReplyPlaceholder;
  return text;
}

std::string delete_rule_question(std::string_view keyword) {
  std::string question = "确定删除关键词“";
  question += keyword;
  question += "”的规则吗?";
  // Only the rule for kUnknownCommandKeyword gets the extra warning line.
  if (keyword == kUnknownCommandKeyword) {
    question += "\r\n删除后,没有规则的消息将不再有回复。";
  }
  return question;
}

void keyword_window_created(WindowOps& ui, KeywordWindow& window,
                            std::string_view website_address) {
  // Reset so that the first focus on the reply box clears the grey initial text.
  window.reply_loaded = false;
  ui.set_text(TextId::kKeywordBox, kInitialKeyword);
  ui.set_text_colour(TextId::kKeywordBox, kBlack);
  ui.set_text(TextId::kKeywordStatus, kKeywordStatusChecking);
  ui.set_text(TextId::kReplyBox, initial_reply_text(website_address));
  ui.set_text_colour(TextId::kReplyBox, kInitialReplyGrey);
  refresh_keyword_list(ui, window);
}

void refresh_keyword_list(WindowOps& ui, const KeywordWindow& window) {
  const RuleText rules = read_rule_text(window.rule_path);
  if (rules.state == RuleFileState::kNotRegular) {
    ui.set_text(TextId::kKeywordStatus, kRuleFileNotRegular);
  } else if (rules.state == RuleFileState::kUnreadable) {
    ui.set_text(TextId::kKeywordStatus, kRuleFileUnreadable);
  } else if (rules.encoding == RuleEncoding::kUnknown) {
    ui.set_text(TextId::kKeywordStatus, kRuleFileEncodingUnknown);
  }
  ReportList& list = ui.list(ListId::kKeywordList);
  list.clear();
  for (const std::string& keyword : list_keywords(rules)) {
    // Each keyword goes in at row 0, with its 1-based position in list_keywords' order in column 0
    // and the keyword in column 1; the sort on column 0 then sets the final order.
    list.insert_row(0, std::to_string(list.row_count() + 1));
    list.set_cell(0, 1, keyword);
  }
  sort_report_list(list, 0);
}

void add_rule_command(WindowOps& ui, KeywordWindow& window) {
  const std::string keyword = ui.get_text(TextId::kKeywordBox);
  if (keyword.empty()) {
    ui.message_box(kNoKeywordMessage);
    return;
  }
  const std::string reply = ui.get_text(TextId::kReplyBox);
  // An untouched box: the focus-out handler puts the placeholder back whenever the box is left
  // empty.
  if (reply.empty() || reply == kReplyPlaceholder) {
    ui.message_box(kNoReplyMessage);
    return;
  }
  // However the box came to hold the placeholder (a focus the window never saw), it is no
  // reply of the user's.
  if (reply.find(kReplyPlaceholder) != std::string::npos) {
    ui.message_box(kPlaceholderInReplyMessage);
    return;
  }
  // A keyword with a line break would write a section that reads back as another keyword or
  // as none; say so instead of writing it.
  const std::string problem = rule_keyword_problem(keyword);
  if (!problem.empty()) {
    ui.message_box(problem);
    return;
  }
  // Runs only after every input check above, so the encoding question is never asked for a rule
  // those checks would refuse.
  if (!ready_for_rule(ui, window, keyword, reply)) return;
  ui.set_text(TextId::kKeywordStatus,
              write_rule(window.rule_path, keyword, reply) ? kWriteSucceeded : kWriteFailed);
  refresh_keyword_list(ui, window);
}

void view_reply_command(WindowOps& ui, KeywordWindow& window) {
  ReportList& list = ui.list(ListId::kKeywordList);
  const int row = list.selected_row();
  // With nothing selected the keyword box is emptied, and that empty keyword is what read_reply
  // looks up.
  ui.set_text(TextId::kKeywordBox, row < 0 ? std::string() : list.get_cell(row, 1));
  const std::string reply = read_reply(window.rule_path, ui.get_text(TextId::kKeywordBox));
  ui.set_text(TextId::kReplyBox, reply);
  ui.set_text_colour(TextId::kReplyBox, kBlack);
  // Only a reply read for a selected row counts as loaded, so reply_box_focus_in keeps it.
  window.reply_loaded = row >= 0;
}

namespace {

// The selected row's keyword; nullopt when none is selected.
std::optional<std::string> selected_keyword(WindowOps& ui) {
  ReportList& list = ui.list(ListId::kKeywordList);
  const int row = list.selected_row();
  if (row < 0) return std::nullopt;
  // Column 1 holds the keyword; column 0 only the row number.
  return list.get_cell(row, 1);
}

void change_rule_keys(WindowOps& ui, const KeywordWindow& window, const RuleKeys& keys) {
  auto keyword = selected_keyword(ui);
  if (!keyword) {
    ui.message_box(kNoRowSelectedMessage);
    return;
  }
  // A keyword switched to pattern mode must itself be a valid pattern; otherwise the file is not
  // touched.
  if (keys.mode == MatchMode::kPattern && !pattern_problem(*keyword).empty()) {
    ui.message_box(kBadPatternMessage);
    return;
  }
  switch (set_rule_keys(window.rule_path, *keyword, keys)) {
    case RuleKeysChange::kChanged:
      ui.set_text(TextId::kKeywordStatus, kRuleKeysSaved);
      break;
    case RuleKeysChange::kNotFound:
      ui.set_text(TextId::kKeywordStatus, kRuleNotFound);
      break;
    case RuleKeysChange::kFailed:
      ui.set_text(TextId::kKeywordStatus, kWriteFailed);
      break;
  }
}

}  // namespace

std::optional<RuleOptions> selected_rule_options(WindowOps& ui, const KeywordWindow& window) {
  auto keyword = selected_keyword(ui);
  if (!keyword) return std::nullopt;
  return read_rule_options(read_rule_text(window.rule_path), *keyword);
}

void set_match_mode_command(WindowOps& ui, KeywordWindow& window, MatchMode mode) {
  // Only the mode is given; the other two keys are left as nullopt.
  change_rule_keys(ui, window, RuleKeys{mode, std::nullopt, std::nullopt});
}

void set_random_reply_command(WindowOps& ui, KeywordWindow& window, bool random) {
  change_rule_keys(ui, window, RuleKeys{std::nullopt, std::nullopt, random});
}

void delete_rule_command(WindowOps& ui, KeywordWindow& window) {
  ReportList& list = ui.list(ListId::kKeywordList);
  const int row = list.selected_row();
  if (row < 0) {
    ui.message_box(kNoRowSelectedMessage);
    return;
  }
  const std::string keyword = list.get_cell(row, 1);
  // Nothing is deleted unless the user answers Yes.
  if (!ui.ask_yes_no(delete_rule_question(keyword))) return;
  switch (delete_rule(window.rule_path, keyword)) {
    case RuleDeletion::kDeleted:
      ui.set_text(TextId::kKeywordStatus, kDeleteSucceeded);
      break;
    case RuleDeletion::kNotFound:
      ui.set_text(TextId::kKeywordStatus, kRuleNotFound);
      break;
    case RuleDeletion::kFailed:
      ui.set_text(TextId::kKeywordStatus, kWriteFailed);
      break;
  }
  // Refreshed whatever the outcome, so the list matches the file again.
  refresh_keyword_list(ui, window);
}

void keyword_box_edited(WindowOps& ui, KeywordWindow& window) {
  // A reply loaded for editing stays loaded: the user may be giving it another keyword.
  const std::string typed = ui.get_text(TextId::kKeywordBox);
  // An empty box keeps the current selection.
  if (typed.empty()) return;
  ReportList& list = ui.list(ListId::kKeywordList);
  for (int row = 0; row < list.row_count(); ++row) {
    const std::string keyword = list.get_cell(row, 1);
    // Prefix match with A-Z folded: typing "he" selects the first row, in list order, whose
    // keyword starts with "He" or "he".
    if (keyword.size() >= typed.size() &&
        equal_ascii_case(std::string_view(keyword).substr(0, typed.size()), typed)) {
      list.select_row(row);
      list.ensure_visible(row);
      return;
    }
  }
  // No keyword has the typed prefix, so the selection is cleared.
  list.select_row(-1);
}

void keyword_box_focus_in(WindowOps& ui) {
  ui.set_text(TextId::kKeywordStatus, kKeywordStatusChecking);
}

void reply_box_focus_in(WindowOps& ui, const KeywordWindow& window) {
  ui.set_text_colour(TextId::kReplyBox, kBlack);
  // Text loaded by view_reply_command stays for editing; anything else is cleared.
  if (!window.reply_loaded) ui.set_text(TextId::kReplyBox, "");
}

void reply_box_focus_out(WindowOps& ui, KeywordWindow& window) {
  const std::string text = ui.get_text(TextId::kReplyBox);
  // Leaving the box empty or holding only the placeholder brings the grey placeholder back and
  // marks nothing as loaded.
  if (text.empty() || text == kReplyPlaceholder) {
    window.reply_loaded = false;
    ui.set_text_colour(TextId::kReplyBox, kPlaceholderGrey);
    ui.set_text(TextId::kReplyBox, kReplyPlaceholder);
  }
}

}  // namespace tarnwick
