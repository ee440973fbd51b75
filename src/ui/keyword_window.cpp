#include "ui/keyword_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ui/rule_file.h"
#include "ui/sort_report_list.h"
#include "ui/unique_fd.h"

namespace tarnwick {
namespace {

// The list is read the way the window opens the file: for reading and writing, sharing it
// with everyone. A file nobody may write (read-only by its mode bits, whoever we run as)
// counts as one that cannot be opened so. The text ends at the first NUL or 0x1A byte.
std::string read_rule_text_for_list(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return {};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = text.find_first_of(std::string_view("\0\x1A", 2));
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::string initial_reply_text(std::string_view website_address) {
  std::string text(website_address);
  text += "\r\n";
  text += kReplyPlaceholder;
  return text;
}

void keyword_window_created(WindowOps& ui, const std::string& rule_path,
                            std::string_view website_address) {
  ui.set_text(TextId::kKeywordBox, kInitialKeyword);
  ui.set_text_colour(TextId::kKeywordBox, kBlack);
  ui.set_text(TextId::kKeywordStatus, kKeywordStatusChecking);
  ui.set_text(TextId::kReplyBox, initial_reply_text(website_address));
  ui.set_text_colour(TextId::kReplyBox, kInitialReplyGrey);
  refresh_keyword_list(ui, rule_path);
}

void refresh_keyword_list(WindowOps& ui, const std::string& rule_path) {
  ReportList& list = ui.list(ListId::kKeywordList);
  list.clear();
  for (const std::string& keyword : list_keywords(read_rule_text_for_list(rule_path))) {
    list.insert_row(0, std::to_string(list.row_count() + 1));
    list.set_cell(0, 1, keyword);
  }
  sort_report_list(list, 0);
}

void add_rule_command(WindowOps& ui, const std::string& rule_path) {
  const std::string keyword = ui.get_text(TextId::kKeywordBox);
  if (keyword.empty()) {
    ui.message_box(kNoKeywordMessage);
    return;
  }
  const std::string reply = ui.get_text(TextId::kReplyBox);
  if (reply.empty() || reply == kReplyPlaceholder) {
    ui.message_box(kNoReplyMessage);
    return;
  }
  // A keyword with a line break or a "]" would write a section that reads back as another
  // keyword or as none; say so instead of writing it.
  const std::string problem = rule_keyword_problem(keyword);
  if (!problem.empty()) {
    ui.message_box(problem);
    return;
  }
  ui.set_text(TextId::kKeywordStatus,
              write_rule(rule_path, keyword, reply) ? kWriteSucceeded : kWriteFailed);
  refresh_keyword_list(ui, rule_path);
}

void view_reply_command(WindowOps& ui, const std::string& rule_path) {
  ReportList& list = ui.list(ListId::kKeywordList);
  const int row = list.selected_row();
  ui.set_text(TextId::kKeywordBox, row < 0 ? std::string() : list.get_cell(row, 1));
  const std::string reply = read_reply(rule_path, ui.get_text(TextId::kKeywordBox));
  ui.set_text(TextId::kReplyBox, reply);
  ui.set_text_colour(TextId::kReplyBox, kBlack);
}

void keyword_box_focus_in(WindowOps& ui) {
  ui.set_text(TextId::kKeywordStatus, kKeywordStatusChecking);
}

void reply_box_focus_in(WindowOps& ui) {
  ui.set_text_colour(TextId::kReplyBox, kBlack);
  ui.set_text(TextId::kReplyBox, "");
}

void reply_box_focus_out(WindowOps& ui) {
  const std::string text = ui.get_text(TextId::kReplyBox);
  if (text.empty() || text == kReplyPlaceholder) {
    ui.set_text_colour(TextId::kReplyBox, kPlaceholderGrey);
    ui.set_text(TextId::kReplyBox, kReplyPlaceholder);
  }
}

}  // namespace tarnwick
