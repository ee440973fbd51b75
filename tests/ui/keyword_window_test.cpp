// The keyword window's commands against the headless window operations: what the list, the
// boxes, the message boxes and the rule file show after each command.

#include "ui/keyword_window.h"

#include <gtest/gtest.h>

#include "rules/rule_set.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rule_file_texts.h"
#include "rule_home.h"
#include "rules/rule_file.h"
#include "text/encoding.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using test::RuleHome;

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

  void open() { keyword_window_created(ui, window, kWebsite); }
  void select(const std::string& keyword) {
    ReportList& list = ui.list(ListId::kKeywordList);
    for (int row = 0; row < list.row_count(); ++row) {
      if (list.get_cell(row, 1) == keyword) list.select_row(row);
    }
  }

  HeadlessWindowOps ui;
  RuleHome home;
  KeywordWindow window{home.rule_path()};
};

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

// The list reads the file as the bot does: a read-only file is listed, a NUL or Ctrl-Z byte
// ends nothing, a UTF-8 file shows the same keywords.
TEST_F(KeywordWindowCommands, TheListReadsTheFileAsTheBotDoes) {
  open();
  EXPECT_TRUE(listed().empty());
  const struct {
    const char* name;
    std::string file;
    mode_t mode;
  } cases[] = {
      {"read-only", "[a]\r\n" + K + "=1\r\n[b]\r\n" + K + "=2\r\n", 0444},
      {"NUL", "[a]\r\n" + K + std::string("=1\0x\r\n", 6) + "[b]\r\n" + K + "=2\r\n", 0644},
      {"Ctrl-Z", "[a]\r\n" + K + "=1\r\n\x1A[b]\r\n" + K + "=2\r\n", 0644},
      {"CR lines", "[a]\r" + K + "=1\r[b]\r" + K + "=2\r", 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(home.rule_path().c_str(), 0644);
    home.write(c.file);
    ::chmod(home.rule_path().c_str(), c.mode);
    refresh_keyword_list(ui, window);
    EXPECT_EQ(listed(), (std::vector<std::string>{"1 a", "2 b"}));
  }
  ::chmod(home.rule_path().c_str(), 0644);

  home.write("\xEF\xBB\xBF[\xE4\xBD\xA0\xE5\xA5\xBD]\r\n");  // UTF-8 你好
  refresh_keyword_list(ui, window);
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好"}));
  ui.set_text(TextId::kKeywordBox, "你好");
  ui.set_text(TextId::kReplyBox, "您好");
  add_rule_command(ui, window);
  EXPECT_EQ(home.read(),
            "\xEF\xBB\xBF[\xE4\xBD\xA0\xE5\xA5\xBD]\r\n\xE5\x9B\x9E\xE5\xA4\x8D\xE5\x86\x85\xE5\xAE"
            "\xB9=\xE6\x82\xA8\xE5\xA5\xBD\r\n");
}

TEST_F(KeywordWindowCommands, AFifoNamedWordIniIsNotReadAndTheStatusSaysSo) {
  ASSERT_EQ(::mkfifo(home.rule_path().c_str(), 0644), 0);
  open();  // returns: the FIFO is never opened for a blocking read
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "word.ini不是普通文件,无法读取!");
  ui.set_text(TextId::kKeywordBox, "a");
  ui.set_text(TextId::kReplyBox, "b");
  add_rule_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "word.ini不是普通文件,无法读取!");
}

TEST_F(KeywordWindowCommands, AddRightAfterOpeningRefusesThePlaceholder) {
  open();
  add_rule_command(ui, window);
  ASSERT_EQ(ui.message_boxes().size(), 1u);
  EXPECT_EQ(ui.message_boxes().back(), kPlaceholderInReplyMessage);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(home.read(), "");
  // The boxes keep their texts and colours.
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), initial_reply_text(kWebsite));
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0xC0C0C0u);
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "Morvath软件园");
}

TEST_F(KeywordWindowCommands, AddingAnExistingKeywordReplacesItsReplyInPlace) {
  home.write("[你好]\r\n回复内容=旧\r\n[Help]\r\n回复内容=帮助\r\n");
  open();
  ui.set_text(TextId::kKeywordBox, "Help");
  ui.set_text(TextId::kReplyBox, "新的帮助");
  add_rule_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "写入成功!重启软件生效!");
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 Help"}));
  EXPECT_EQ(read_reply(home.rule_path(), "Help"), "新的帮助");
  EXPECT_EQ(read_reply(home.rule_path(), "你好"), "旧");

  // Another spelling is another rule, as the bot answers "help" only from "[help]".
  ui.set_text(TextId::kKeywordBox, "help");
  ui.set_text(TextId::kReplyBox, "小写");
  add_rule_command(ui, window);
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 Help", "3 help"}));
  EXPECT_EQ(read_reply(home.rule_path(), "Help"), "新的帮助");
  const RuleSet rules(read_rule_text(home.rule_path()));
  ASSERT_NE(rules.find("help"), nullptr);
  EXPECT_EQ(rules.find("help")->reply, "小写");

  ui.set_text(TextId::kKeywordBox, "未知命令");
  ui.set_text(TextId::kReplyBox, "没有这条规则");
  add_rule_command(ui, window);
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 Help", "3 help", "4 未知命令"}));
  EXPECT_EQ(read_reply(home.rule_path(), "未知命令"), "没有这条规则");
}

// A rule that a GBK file cannot hold: the window asks whether to save the file as UTF-8 (and
// says that the old program cannot read it then). No keeps every byte; yes converts the whole
// file, comments and all, then adds the rule.
TEST_F(KeywordWindowCommands, ARuleGbkCannotHoldAsksToSaveTheFileAsUtf8) {
  const std::string rules = "; 我的规则\r\n[你好]\r\n回复内容=您好\r\n";
  const std::string gbk = utf8_to_gbk(rules).value();
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    home.write(gbk);
    open();
    ui.set_yes_no_answer(yes);
    ui.set_text(TextId::kKeywordBox, "笑");
    ui.set_text(TextId::kReplyBox, "😀 schön");
    const std::size_t asked = ui.questions().size();
    add_rule_command(ui, window);
    ASSERT_EQ(ui.questions().size(), asked + 1);
    EXPECT_EQ(ui.questions().back(), kConvertToUtf8Question);
    EXPECT_NE(ui.questions().back().find("旧版Windows程序将无法读取"), std::string::npos);
    if (!yes) {
      EXPECT_EQ(home.read(), gbk);
      EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好"}));
      continue;
    }
    EXPECT_EQ(home.read(), "\xEF\xBB\xBF" + rules + "[笑]\r\n回复内容=😀 schön\r\n");
    EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), kWriteSucceeded);
    EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 笑"}));
    EXPECT_EQ(read_reply(home.rule_path(), "笑"), "😀 schön");
  }
  // A rule GBK holds asks nothing.
  home.write(gbk);
  const std::size_t asked = ui.questions().size();
  ui.set_text(TextId::kKeywordBox, "再见");
  ui.set_text(TextId::kReplyBox, "拜拜");
  add_rule_command(ui, window);
  EXPECT_EQ(ui.questions().size(), asked);
  EXPECT_EQ(home.read(), gbk + utf8_to_gbk("[再见]\r\n回复内容=拜拜\r\n").value());
}

// Files the window must not write, each saying why: bytes that are no GBK (so no faithful
// conversion) and UTF-16 without a mark (no telling its encoding).
TEST_F(KeywordWindowCommands, AFileThatCannotTakeTheRuleIsLeftAloneAndTheWindowSaysWhy) {
  std::string unmarked;
  for (char c : std::string("[a]\r\n")) unmarked += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"no GBK", utf8_to_gbk("[你好]\r\n").value() + "\xFF\r\n", kRuleFileNotConvertible},
      {"UTF-16 without a mark", unmarked, kRuleFileEncodingUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(c.file);
    open();
    ui.set_yes_no_answer(true);
    ui.set_text(TextId::kKeywordBox, "😀");
    ui.set_text(TextId::kReplyBox, "😀");
    const std::size_t boxes = ui.message_boxes().size();
    add_rule_command(ui, window);
    ASSERT_EQ(ui.message_boxes().size(), boxes + 1);
    EXPECT_EQ(ui.message_boxes().back(), c.message);
    EXPECT_EQ(home.read(), c.file);
  }
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), kRuleFileEncodingUnknown);
  EXPECT_TRUE(listed().empty());
}

TEST_F(KeywordWindowCommands, MissingOrUnsavableInputIsAnsweredByAMessageBoxAndNothingIsWritten) {
  const std::string file = "[a]\r\n回复内容=1\r\n";
  home.write(file);
  open();
  const struct {
    const char* name;
    std::string keyword;
    std::string reply;
    std::string message;
  } cases[] = {
      {"no keyword", "", "reply", "请输入关键词!"},
      {"no reply", "k", "", "请输入回复关键词的内容!"},
      {"placeholder", "k", "<这里填写收到关键词要回复的内容>", "请输入回复关键词的内容!"},
      {"placeholder with typed text", "k", "typed<这里填写收到关键词要回复的内容>",
       kPlaceholderInReplyMessage},
      {"both missing: keyword first", "", "", "请输入关键词!"},
      {"line break in keyword", "a\r\nb", "reply", "关键词不能包含换行!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxes = ui.message_boxes().size();
    ui.set_text(TextId::kKeywordStatus, "before");
    ui.set_text(TextId::kKeywordBox, c.keyword);
    ui.set_text(TextId::kReplyBox, c.reply);
    add_rule_command(ui, window);
    ASSERT_EQ(ui.message_boxes().size(), boxes + 1);
    EXPECT_EQ(ui.message_boxes().back(), c.message);
    EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "before");
    EXPECT_EQ(home.read(), file);
  }
}

TEST_F(KeywordWindowCommands, FailedWriteShowsNoSuccessAndRefreshesFromTheUnchangedFile) {
  const std::string file = "[a]\r\n回复内容=1\r\n";
  for (mode_t file_mode : {0644, 0444}) {
    SCOPED_TRACE(file_mode);
    // Opened before the file was there: only the refresh after the command can list it.
    std::remove(home.rule_path().c_str());
    open();
    home.write(file);
    ui.set_text(TextId::kKeywordBox, "b");
    ui.set_text(TextId::kReplyBox, "2");
    ::chmod(home.rule_path().c_str(), file_mode);
    ::chmod(home.folder().c_str(), 0555);
    add_rule_command(ui, window);
    const std::vector<std::string> after = listed();
    ::chmod(home.folder().c_str(), 0755);
    ::chmod(home.rule_path().c_str(), 0644);
    EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "写入失败!");
    EXPECT_EQ(after, (std::vector<std::string>{"1 a"}));
    EXPECT_EQ(home.read(), file);
  }
}

// Choosing a keyword loads its whole rule for editing: entering the reply box keeps it, and
// "加入" replaces the rule.
TEST_F(KeywordWindowCommands, ViewReplyLoadsTheWholeRuleForEditing) {
  home.write("[你好]\r\n回复内容=你好呀\r\n[menu]\r\n回复内容=1. a\r\n回复内容#2=2. b\r\n");
  open();
  select("menu");
  view_reply_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "menu");
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "1. a\r\n2. b");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);

  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "1. a\r\n2. b");
  ui.set_text(TextId::kReplyBox, "1. a\r\n2. b\r\n3. c");
  reply_box_focus_out(ui, window);
  keyword_box_focus_in(ui);
  reply_box_focus_in(ui, window);  // back into the box: still the rule being edited
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "1. a\r\n2. b\r\n3. c");
  add_rule_command(ui, window);
  EXPECT_EQ(read_reply(home.rule_path(), "menu"), "1. a\r\n2. b\r\n3. c");
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 menu"}));

  // Typing another keyword keeps the loaded reply: it may go to the new keyword.
  ui.set_text(TextId::kKeywordBox, "new");
  keyword_box_edited(ui, window);
  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "1. a\r\n2. b\r\n3. c");

  // Leaving the box empty ends the editing: entering it again empties it.
  select("你好");
  view_reply_command(ui, window);
  ui.set_text(TextId::kReplyBox, "");
  reply_box_focus_out(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "<这里填写收到关键词要回复的内容>");
  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");

  ui.list(ListId::kKeywordList).select_row(-1);
  view_reply_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordBox), "");
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");
}

TEST_F(KeywordWindowCommands, DeleteAsksNamingTheKeywordAndRemovesTheWholeRule) {
  const std::string file = "[你好]\r\n" + K + "=你好呀\r\n[menu]\r\n" + K + "=1. a\r\n" + K +
                           "#2=2. b\r\n[未知命令]\r\n" + K + "=听不懂\r\n";
  home.write(file);
  open();

  select("menu");
  ui.set_yes_no_answer(false);
  delete_rule_command(ui, window);
  ASSERT_EQ(ui.questions().size(), 1u);
  EXPECT_EQ(ui.questions().back(), "确定删除关键词“menu”的规则吗?");
  EXPECT_EQ(home.read(), file);

  ui.set_yes_no_answer(true);
  delete_rule_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "删除成功!");
  EXPECT_EQ(home.read(), "[你好]\r\n" + K + "=你好呀\r\n[未知命令]\r\n" + K + "=听不懂\r\n");
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好", "2 未知命令"}));

  // The fallback: the question says what deleting it means.
  select("未知命令");
  delete_rule_command(ui, window);
  EXPECT_EQ(ui.questions().back(),
            "确定删除关键词“未知命令”的规则吗?\r\n删除后,没有规则的消息将不再有回复。");
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 你好"}));

  // The last rule: an empty file, an empty list.
  select("你好");
  delete_rule_command(ui, window);
  EXPECT_EQ(home.read(), "");
  EXPECT_TRUE(listed().empty());

  // Nothing selected: nothing to ask.
  delete_rule_command(ui, window);
  EXPECT_EQ(ui.questions().size(), 4u);
  EXPECT_EQ(ui.message_boxes().back(), kNoRowSelectedMessage);
}

TEST_F(KeywordWindowCommands, DeletingFromAReadOnlyFileFailsAndKeepsIt) {
  const std::string file = "[a]\r\n" + K + "=1\r\n";
  home.write(file);
  open();
  ::chmod(home.rule_path().c_str(), 0444);
  select("a");
  ui.set_yes_no_answer(true);
  delete_rule_command(ui, window);
  ::chmod(home.rule_path().c_str(), 0644);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "写入失败!");
  EXPECT_EQ(home.read(), file);
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 a"}));

  // Removed by someone else since the list was read.
  select("a");
  home.write("");
  delete_rule_command(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "文件中没有这条规则!");
}

TEST_F(KeywordWindowCommands, TypingAKeywordSelectsTheFirstThatStartsWithIt) {
  home.write("[hello]\r\n" + K + "=1\r\n[Help]\r\n" + K + "=2\r\n[你好]\r\n" + K +
             "=3\r\n[你们]\r\n" + K + "=4\r\n");
  open();
  const struct {
    std::string typed;
    int row;
  } cases[] = {{"h", 0},    {"hel", 0}, {"HELP", 1},   {"你", 2},
               {"你们", 3}, {"x", -1},  {"hello!", -1}};
  for (const auto& c : cases) {
    ui.set_text(TextId::kKeywordBox, c.typed);
    keyword_box_edited(ui, window);
    EXPECT_EQ(ui.list(ListId::kKeywordList).selected_row(), c.row) << c.typed;
  }
  // An emptied box leaves the selection as it was.
  ui.set_text(TextId::kKeywordBox, "你们");
  keyword_box_edited(ui, window);
  ui.set_text(TextId::kKeywordBox, "");
  keyword_box_edited(ui, window);
  EXPECT_EQ(ui.list(ListId::kKeywordList).selected_row(), 3);
}

TEST_F(KeywordWindowCommands, ReplyBoxFocusEmptiesItAndLeavingItEmptyShowsThePlaceholder) {
  open();
  keyword_box_focus_in(ui);
  ui.set_text(TextId::kKeywordStatus, "写入成功!重启软件生效!");
  keyword_box_focus_in(ui);
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), "关键词重复检测中...");

  // Entering empties the box whatever it holds, unless it holds a rule loaded for editing.
  ui.set_text(TextId::kReplyBox, "typed earlier");
  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);
  reply_box_focus_out(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "<这里填写收到关键词要回复的内容>");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0x808080u);

  reply_box_focus_in(ui, window);
  ui.set_text(TextId::kReplyBox, "typed");
  reply_box_focus_out(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "typed");
  EXPECT_EQ(ui.text_colour(TextId::kReplyBox), 0u);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST_F(KeywordWindowCommands, ALoadedReplyStaysWhenTheKeywordIsChangedBeforeTheReplyBoxIsEntered) {
  home.write("[help]\r\n回复内容=帮助\r\n回复内容#2=第二行\r\n");
  open();
  select("help");
  view_reply_command(ui, window);
  ui.set_text(TextId::kKeywordBox, "help2");
  keyword_box_edited(ui, window);
  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "帮助\r\n第二行");
  add_rule_command(ui, window);
  EXPECT_EQ(read_reply(home.rule_path(), "help2"), "帮助\r\n第二行");
  // Emptied, the box forgets the loaded reply: entering it again starts empty.
  ui.set_text(TextId::kReplyBox, "");
  reply_box_focus_out(ui, window);
  reply_box_focus_in(ui, window);
  EXPECT_EQ(ui.get_text(TextId::kReplyBox), "");
}

TEST_F(KeywordWindowCommands, TheMenuSetsTheSelectedRulesKeysAndKeepsItsReply) {
  const std::string file = "[天气]\r\n" + K + "=晴\r\n[(坏]\r\n" + K + "=x\r\n";
  home.write(file);
  open();
  // No row selected: a message box, nothing written.
  ui.list(ListId::kKeywordList).select_row(-1);
  EXPECT_FALSE(selected_rule_options(ui, window).has_value());
  set_match_mode_command(ui, window, MatchMode::kContains);
  ASSERT_FALSE(ui.message_boxes().empty());
  EXPECT_EQ(ui.message_boxes().back(), kNoRowSelectedMessage);
  EXPECT_EQ(home.read(), file);

  select("天气");
  EXPECT_EQ(selected_rule_options(ui, window), RuleOptions{});
  set_match_mode_command(ui, window, MatchMode::kContains);
  set_random_reply_command(ui, window, true);
  EXPECT_EQ(home.read(),
            "[天气]\r\n" + K + "=晴\r\n匹配方式=包含\r\n随机回复=是\r\n[(坏]\r\n" + K + "=x\r\n");
  EXPECT_EQ(ui.get_text(TextId::kKeywordStatus), kRuleKeysSaved);
  EXPECT_EQ(selected_rule_options(ui, window), (RuleOptions{MatchMode::kContains, false, true}));

  // Replaced through "加入", the rule keeps its keys.
  ui.set_text(TextId::kKeywordBox, "天气");
  ui.set_text(TextId::kReplyBox, "多云");
  add_rule_command(ui, window);
  EXPECT_EQ(home.read(),
            "[天气]\r\n" + K + "=多云\r\n匹配方式=包含\r\n随机回复=是\r\n[(坏]\r\n" + K + "=x\r\n");

  // A keyword that is no valid pattern is refused the mode; back to exact is written over
  // the key that was there.
  const std::string before = home.read();
  select("(坏");
  set_match_mode_command(ui, window, MatchMode::kPattern);
  EXPECT_EQ(ui.message_boxes().back(), kBadPatternMessage);
  EXPECT_EQ(home.read(), before);
  select("天气");
  set_match_mode_command(ui, window, MatchMode::kExact);
  set_random_reply_command(ui, window, false);
  EXPECT_EQ(home.read(),
            "[天气]\r\n" + K + "=多云\r\n匹配方式=完全\r\n随机回复=否\r\n[(坏]\r\n" + K + "=x\r\n");
  EXPECT_EQ(selected_rule_options(ui, window), RuleOptions{});
}

}  // namespace
}  // namespace tarnwick
