// The keyword window's commands against the headless window operations: what the list, the
// boxes, the message boxes and the rule file show after each command.

#include "ui/keyword_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rule_files.h"
#include "ui/headless_window_ops.h"
#include "ui/rule_file.h"

namespace tarnwick {
namespace {

constexpr char kWebsite[] = "https://example.org/tarnwick";

class KeywordWindowCommands : public ::testing::Test {
 protected:
  std::vector<std::string> listed() {
    std::vector<std::string> rows;
    ReportList& list = ui.list(ListId::kKeywordList);
    for (int row = 0; row < list.row_count(); ++row) {
      rows.push_back(list.get_cell(row, 0) + " " + list.get_cell(row, 1));
    }
    return rows;
  }

  // Runs the window-created handler with the fixture's rule path and website. The list is built
  // from the file as it is at that moment, so tests write the file before they open the window.
  void open() { keyword_window_created(ui, home.rule_path(), kWebsite); }

  HeadlessWindowOps ui;
  RuleHome home;
};

// The three sections are listed in file order and numbered from 1, a non-ASCII keyword included.
// The reply box starts with the website and a placeholder line, in its own initial colour.
TEST_F(KeywordWindowCommands, OpeningShowsInitialTextsAndTheFilesKeywordsNumberedFromOne) {
  home.write(
      "[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n[未知命令]\r\n回复内容=听不懂\r\n");
  open();
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 help", "3 未知命令"}));
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "Morvath软件园");
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "关键词重复检测中...");
  EXPECT_EQ(ui.get_text(TextId::kReplyBox),
            std::string(kWebsite) + "\r\n<这里填写收到关键词要回复的内容>");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0xC0C0C0u);
}

// Opening with no file lists nothing. After the file is made mode 0444, a refresh still lists
// nothing, and its one section only appears once 0644 is restored.
TEST_F(KeywordWindowCommands, MissingOrReadOnlyFileLeavesTheListEmpty) {
  open();
  EXPECT_TRUE(listed().empty());

  home.write("[a]\r\n回复内容=1\r\n");
  ::chmod(home.rule_path().c_str(), 0444);
  refresh_keyword_list(ui, home.rule_path());
  EXPECT_TRUE(listed().empty());
  ::chmod(home.rule_path().c_str(), 0644);
  refresh_keyword_list(ui, home.rule_path());
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 a"}));
}

TEST_F(KeywordWindowCommands, ListStopsAtANulOrEndOfFileByte) {
  // std::string(stop, 1) keeps the NUL as a real byte; a plain C-string conversion would stop
  // before it and insert nothing.
  for (const char* stop : {"\0", "\x1A"}) {
    // The stop byte sits between two sections, so only the section before it ("1 a") may be
    // listed.
    home.write(std::string("[a]\r\n回复内容=1\r\n") + std::string(stop, 1) +
               "[b]\r\n回复内容=2\r\n");
    refresh_keyword_list(ui, home.rule_path());
    EXPECT_EQ(listed(), (std::vector<std::string>{"1 a"}));
  }
}

// Nothing is typed after opening, so the add command saves the initial keyword box and the initial
// reply box as a rule.
TEST_F(KeywordWindowCommands, AddRightAfterOpeningWritesTheInitialRule) {
  open();
  add_rule_command(ui, home.rule_path());
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "写入成功!重启软件生效!");
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 Morvath软件园"}));
  // The reply box's two lines come back whole; its first line is the website.
  const std::string reply = read_reply(home.rule_path(), "Morvath软件园");
  EXPECT_EQ(reply, initial_reply_text(kWebsite));
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), kWebsite);
  // The reply box keeps its text and colour, the keyword box its text.
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), initial_reply_text(kWebsite));
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0xC0C0C0u);
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "Morvath软件园");
}

// The existing section is spelled "Help" and the box holds "help". Adding "help" changes only that
// rule's reply and keeps its spelling and row 2, so the match ignores case and leaves other rules
// alone.
TEST_F(KeywordWindowCommands, AddingAnExistingKeywordReplacesItsReplyInPlace) {
  home.write("[你好]\r\n回复内容=旧\r\n[Help]\r\n回复内容=帮助\r\n");
  open();
  ui.set_text(TextId::kKeywordBox, "help");
  ui.set_text(TextId::kReplyBox, "新的帮助");
  add_rule_command(ui, home.rule_path());
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 Help"}));
  EXPECT_EQ(read_reply(home.rule_path(), "Help"), "新的帮助");
  EXPECT_EQ(read_reply(home.rule_path(), "你好"), "旧");

  // A keyword not yet in the file is appended as a new section and listed as row 3.
  ui.set_text(TextId::kKeywordBox, "未知命令");
  ui.set_text(TextId::kReplyBox, "没有这条规则");
  add_rule_command(ui, home.rule_path());
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 Help", "3 未知命令"}));
  EXPECT_EQ(read_reply(home.rule_path(), "未知命令"), "没有这条规则");
}

TEST_F(KeywordWindowCommands, MissingInputIsAnsweredByAMessageBoxAndNothingIsWritten) {
  const std::string file = "[a]\r\n回复内容=1\r\n";
  home.write(file);
  open();
  // Each case pairs box contents with the one message box expected. Placeholder text counts as no
  // reply, and an empty keyword is reported before an empty reply.
  const struct {
    const char* name;
    std::string keyword;
    std::string reply;
    std::string message;
  } cases[] = {
      {"no keyword", "", "reply", "请输入关键词!"},
      {"no reply", "k", "", "请输入回复关键词的内容!"},
      {"placeholder", "k", "<这里填写收到关键词要回复的内容>", "请输入回复关键词的内容!"},
      {"both missing: keyword first", "", "", "请输入关键词!"},
      {"line break in keyword", "a\r\nb", "reply", "关键词不能包含换行或]!"},
      {"bracket in keyword", "a]b", "reply", "关键词不能包含换行或]!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Message boxes accumulate across cases, so each case counts from the number already shown.
    const std::size_t boxes = ui.message_boxes().size();
    // The status is preset to "before" so the check below can prove a rejected add leaves the
    // status untouched.
    ui.set_text(TextId::kKeywordStatus, "before");
    ui.set_text(TextId::kKeywordBox, c.keyword);
    ui.set_text(TextId::kReplyBox, c.reply);
    add_rule_command(ui, home.rule_path());
    // ASSERT ends the case before back() could compare a box left over from an earlier case.
    ASSERT_EQ(ui.message_boxes().size(), boxes + 1);
    EXPECT_EQ(ui.message_boxes().back(), c.message);
    EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "before");
    // The file must stay byte for byte as written: rejected input writes nothing.
    EXPECT_EQ(home.read(), file);
  }
}

// In both cases the write fails. A read-only folder still lets the refresh read the file and list
// "a", while a read-only file lists nothing. The file keeps only "a" either way.
TEST_F(KeywordWindowCommands, FailedWriteShowsNoSuccessAndRefreshesFromTheUnchangedFile) {
  const std::string file = "[a]\r\n回复内容=1\r\n";
  // A read-only folder still lets the list read the file; a read-only file lists nothing.
  const struct {
    const char* name;
    mode_t folder_mode, file_mode;
    std::vector<std::string> listed;
  } cases[] = {
      {"read-only folder", 0555, 0644, {"1 a"}},
      {"read-only file and folder", 0555, 0444, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened before the file was there: only the refresh after the command can list it.
    std::remove(home.rule_path().c_str());
    open();
    home.write(file);
    ui.set_text(TextId::kKeywordBox, "b");
    ui.set_text(TextId::kReplyBox, "2");
    ::chmod(home.rule_path().c_str(), c.file_mode);
    ::chmod(home.folder().c_str(), c.folder_mode);
    add_rule_command(ui, home.rule_path());
    // The list is read before the permissions are restored, so it shows what the refresh could
    // read under the restricted modes.
    const std::vector<std::string> after = listed();
    ::chmod(home.folder().c_str(), 0755);
    ::chmod(home.rule_path().c_str(), 0644);
    EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "写入失败!");
    EXPECT_EQ(after, c.listed);
    EXPECT_EQ(home.read(), file);
  }
}

TEST_F(KeywordWindowCommands, ViewReplyShowsTheSelectedRuleOrEmptiesBothBoxes) {
  home.write("[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n");
  open();
  // Row 1 is the second row, "help". Viewing fills both boxes from that rule and resets the reply
  // colour to 0.
  ui.list(ListId::kKeywordList).select_row(1);
  view_reply_command(ui, home.rule_path());
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "help");
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "帮助");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);

  // With no row selected (-1), viewing empties both boxes instead of showing a rule.
  ui.list(ListId::kKeywordList).select_row(-1);
  view_reply_command(ui, home.rule_path());
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "");
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");
}

TEST_F(KeywordWindowCommands, ReplyBoxFocusEmptiesItAndLeavingItEmptyShowsThePlaceholder) {
  open();
  keyword_box_focus_in(ui);
  ui.set_text(TextId::kKeywordStatus, "写入成功!重启软件生效!");
  // Entering the keyword box resets the status to the duplicate-check text, even after a success
  // message was shown.
  keyword_box_focus_in(ui);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "关键词重复检测中...");

  // Entering empties the box whatever it holds, also a reply just viewed.
  ui.set_text(TextId::kReplyBox, "a viewed reply");
  reply_box_focus_in(ui);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);
  // Leaving the reply box empty restores the placeholder in a colour (0x808080) that differs from
  // the opening one (0xC0C0C0).
  reply_box_focus_out(ui);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "<这里填写收到关键词要回复的内容>");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0x808080u);

  reply_box_focus_in(ui);
  ui.set_text(TextId::kReplyBox, "typed");
  // Leaving the box with typed text keeps the text and colour 0.
  reply_box_focus_out(ui);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "typed");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);
}

}  // namespace
}  // namespace tarnwick
