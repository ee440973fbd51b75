#include "rules/rule_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/reply_rules.h"
#include "rule_file_texts.h"
#include "rule_home.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A file as the Windows profile functions write it: CR LF lines, one section per rule.
const std::string kWindowsWritten =
    "[你好]\r\n回复内容=你好呀\r\n[Help]\r\n回复内容=See [the manual]\r\n"
    "[未知命令]\r\n回复内容=不懂\r\n";

class RuleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.ok());
    dir_ = home_.folder();
    path_ = home_.rule_path();
  }

  void write_file(const std::string& bytes) const { home_.write(bytes); }
  std::string file() const { return home_.read(); }
  // Files in the folder other than word.ini (left-over temporary files).
  std::vector<std::string> strays() const {
    std::vector<std::string> names = home_.names();
    std::erase(names, "word.ini");
    return names;
  }

  test::RuleHome home_;
  fs::path dir_;
  std::string path_;
};

TEST_F(RuleFileTest, PathIsWordIniInTheHomeFolder) {
  EXPECT_EQ(rule_file_path("/opt/bot"), "/opt/bot/word.ini");
  EXPECT_EQ(rule_file_path("/opt/bot/"), "/opt/bot/word.ini");
  EXPECT_EQ(rule_file_path(""), "word.ini");
}

TEST_F(RuleFileTest, ReadRuleTextIsTheWholeFileNulsIncluded) {
  RuleText missing = read_rule_text(path_);
  EXPECT_EQ(missing.state, RuleFileState::kMissing);
  EXPECT_EQ(missing.text, "");
  const std::string bytes("[a]\r\n回复内容=x\r\n\0[b]\r\n", 22);
  write_file(bytes);
  RuleText read = read_rule_text(path_);
  EXPECT_EQ(read.state, RuleFileState::kRead);
  EXPECT_EQ(read.text, bytes);
  EXPECT_EQ(read_rule_text(dir_.string()).state, RuleFileState::kNotRegular);
}

// A FIFO named word.ini with no writer would hold a blocking open for ever.
TEST_F(RuleFileTest, FifoIsLeftUnreadWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0);
  const RuleText rules = read_rule_text(path_);
  EXPECT_EQ(rules.state, RuleFileState::kNotRegular);
  EXPECT_EQ(rules.text, "");
  EXPECT_EQ(read_reply(path_, "a"), "");
  EXPECT_FALSE(write_rule(path_, "a", "b"));
  EXPECT_EQ(delete_rule(path_, "a"), RuleDeletion::kFailed);
  EXPECT_TRUE(fs::is_fifo(path_));
}

TEST(ListKeywordsTest, ListsTheSectionNamesAsTheReaderSeesThem) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {"rules in file order", kWindowsWritten, {"你好", "Help", "未知命令"}},
      {"no close bracket is no section", "[abc\r\n[def]\r\n", {"def"}},
      {"empty lines and last piece", "\r\n\r\n[a]\r\nx\r\n[b]", {"a", "b"}},
      {"LF lines", "[a]\n回复内容=1\n[b]\n回复内容=2\n", {"a", "b"}},
      {"CR lines", "[a]\r回复内容=1\r[b]\r回复内容=2\r", {"a", "b"}},
      {"header ends at the last bracket",
       "[[微笑]]\r\n[p]q]\r\n [ x ] \r\n",
       {"[微笑]", "p]q", "x"}},
      {"bracket not first is no section", "]x[y]\r\n", {}},
      {"empty text", "", {}},
      // In a GBK file 0x81 0x5D is one character (乚) whose trail byte is "]": no bracket.
      {"bracket inside a GBK character", "[a\x81\x5D\r\n[\x81\x5D]\r\n", {"乚"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_keywords(decode_rule_bytes(c.text)), c.keywords);
  }
}

TEST_F(RuleFileTest, ReadReplyFindsTheRuleOfTheKeyword) {
  write_file(kWindowsWritten + "[Spaced]\r\n  回复内容  =  \"  quoted  \"  \r\n");
  struct Case {
    std::string keyword, reply;
  };
  const Case cases[] = {
      {"你好", "你好呀"},
      {"help", "See [the manual]"},
      {"未知命令", "不懂"},
      {"  \t你好", "你好呀"},  // leading blanks and controls skipped
      {"你好  ", "你好呀"},    // the reader drops trailing blanks of a name
      {"Spaced", "  quoted  "},
      {"the manual", ""},  // in the file, but no section of that name
      {"你", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_reply(path_, c.keyword), c.reply) << c.keyword;
    EXPECT_EQ(read_reply_from_text(
                  decode_rule_bytes(kWindowsWritten + "[Spaced]\r\n回复内容=\"  quoted  \"\r\n"),
                  c.keyword),
              c.reply)
        << c.keyword;
  }
  EXPECT_EQ(read_reply("", "你好"), "");
  EXPECT_EQ(read_reply("  ", "你好"), "");
  EXPECT_EQ(read_reply(path_ + ".missing", "你好"), "");
}

TEST_F(RuleFileTest, LfOnlyFileStillReadsEverySection) {
  write_file("[a]\n回复内容=1\n[b]\n回复内容=2\n");
  EXPECT_EQ(read_reply(path_, "a"), "1");
  EXPECT_EQ(read_reply(path_, "b"), "2");
}

TEST_F(RuleFileTest, ReplyComesBackCutTo10239BytesOnACharacterBoundary) {
  const std::string ascii(20000, 'x');
  ASSERT_TRUE(write_rule(path_, "long", ascii));
  EXPECT_EQ(file(), G("[long]\r\n回复内容=" + ascii + "\r\n"));  // stored whole
  EXPECT_EQ(read_reply(path_, "long"), std::string(10239, 'x'));

  std::string wide;
  while (wide.size() < 12000) wide += "ab中";  // byte 10239 is inside a 中
  ASSERT_TRUE(write_rule(path_, "wide", wide));
  EXPECT_EQ(read_reply(path_, "wide"), wide.substr(0, 10237));
}

TEST_F(RuleFileTest, WriteCreatesAppendsAndReplacesInPlace) {
  ASSERT_TRUE(write_rule(path_, "Hello", "hi"));
  EXPECT_EQ(file(), G("[Hello]\r\n回复内容=hi\r\n"));

  write_file(kWindowsWritten);
  ASSERT_TRUE(write_rule(path_, "新词", "新回复"));
  EXPECT_EQ(file(), kWindowsWritten + "[新词]\r\n回复内容=新回复\r\n");

  // Differs only in ASCII case: a rule of its own, as the bot answers "HELP" only from a
  // section spelled so; "[Help]" stays as it was.
  ASSERT_TRUE(write_rule(path_, "HELP", "again"));
  EXPECT_EQ(file(), kWindowsWritten + "[新词]\r\n回复内容=新回复\r\n[HELP]\r\n回复内容=again\r\n");
  EXPECT_EQ(list_keywords(read_rule_text(path_)),
            (std::vector<std::string>{"你好", "Help", "未知命令", "新词", "HELP"}));
  EXPECT_EQ(reply_for(read_rule_text(path_), "HELP"), "again");
  ASSERT_TRUE(write_rule(path_, "Help", "spelled so"));
  EXPECT_EQ(read_reply(path_, "Help"), "spelled so");
  EXPECT_EQ(read_reply(path_, "HELP"), "again");

  write_file("[a]\r\nother=1");
  ASSERT_TRUE(write_rule(path_, "b", "2"));
  EXPECT_EQ(file(), G("[a]\r\nother=1\r\n[b]\r\n回复内容=2\r\n"));
  ASSERT_TRUE(write_rule(path_, "a", "1"));
  EXPECT_EQ(file(), G("[a]\r\nother=1\r\n回复内容=1\r\n[b]\r\n回复内容=2\r\n"));
  EXPECT_TRUE(strays().empty());
}

TEST_F(RuleFileTest, MultiLineReplyIsKeptWholeWithoutOpeningRules) {
  const std::string reply = "http://example.invalid\r\n[fake]\r\nk=v\n\r\nlast";
  ASSERT_TRUE(write_rule(path_, "Morvath软件园", reply));
  EXPECT_EQ(file(), G("[Morvath软件园]\r\n回复内容=http://example.invalid\r\n回复内容#2=[fake]\r\n"
                      "回复内容#3=k=v\r\n回复内容#4=\r\n回复内容#5=last\r\n"));
  // LF alone came back as CR LF.
  EXPECT_EQ(read_reply(path_, "Morvath软件园"),
            "http://example.invalid\r\n[fake]\r\nk=v\r\n\r\nlast");
  EXPECT_FALSE(has_rule_section(read_rule_text(path_), "fake"));
  EXPECT_EQ(read_reply(path_, "fake"), "");

  // Fewer lines, then one: stale continuation lines go.
  ASSERT_TRUE(write_rule(path_, "Morvath软件园", "one\r\ntwo"));
  EXPECT_EQ(file(), G("[Morvath软件园]\r\n回复内容=one\r\n回复内容#2=two\r\n"));
  ASSERT_TRUE(write_rule(path_, "Morvath软件园", "only"));
  EXPECT_EQ(file(), G("[Morvath软件园]\r\n回复内容=only\r\n"));
  EXPECT_EQ(read_reply(path_, "Morvath软件园"), "only");
}

// The first line is a plain profile value (its outer blanks and quotes go, as every profile
// reader drops them); the further lines are ours and come back exactly as typed.
TEST_F(RuleFileTest, FurtherLinesKeepTheirBlanksAndQuotes) {
  const std::string lines[] = {"  indented", "trailing  ", "\tTab", "\"quoted\"",
                               "'single'",   "\"",         "",      "a \"b\" c"};
  std::string reply = "menu:";
  for (const std::string& line : lines) reply += "\r\n" + line;
  ASSERT_TRUE(write_rule(path_, "menu", reply));
  EXPECT_EQ(read_reply(path_, "menu"), reply);
  EXPECT_EQ(read_reply_from_text(read_rule_text(path_), "menu"), reply);
  // A line needing no protection is stored as it is.
  EXPECT_NE(file().find(G("\r\n回复内容#9=a \"b\" c\r\n")), std::string::npos) << file();

  ASSERT_TRUE(write_rule(path_, "menu", "  first  \r\n  second  "));
  EXPECT_EQ(read_reply(path_, "menu"), "first\r\n  second  ");
}

TEST_F(RuleFileTest, ContinuationLinesNeedTheFirstAndStopAtAGap) {
  write_file(
      "[a]\r\n回复内容#2=orphan\r\n[b]\r\n回复内容=1\r\n回复内容#3=after gap\r\n"
      "[c]\r\n回复内容#2=2\r\n回复内容=1\r\n回复内容#2=ignored\r\n");
  EXPECT_EQ(read_reply(path_, "a"), "");
  EXPECT_EQ(read_reply(path_, "b"), "1");
  EXPECT_EQ(read_reply(path_, "c"), "1\r\n2");
}

TEST_F(RuleFileTest, KeywordsThatCannotBeSectionNamesAreRefused) {
  write_file(kWindowsWritten);
  struct Case {
    std::string keyword;
    std::string message;
  };
  const Case cases[] = {
      {"", "请输入关键词!"},
      {"a\r\nb", "关键词不能包含换行!"},
      {"a\nb", "关键词不能包含换行!"},
      {"a\rb", "关键词不能包含换行!"},
      {"a\x1A", "关键词首尾不能有空格!"},
      {" a", "关键词首尾不能有空格!"},
      {"a\t", "关键词首尾不能有空格!"},
      {std::string("a\0b", 3), "关键词不能包含空字符!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_keyword_problem(c.keyword), c.message) << c.keyword;
    EXPECT_FALSE(write_rule(path_, c.keyword, "reply")) << c.keyword;
  }
  // A section line ends at its last "]", so a keyword may hold brackets.
  for (const std::string ok : {"a b", "中文", "[x", "\x81\x5D", "=;#", "a]b", "[[微笑]]"}) {
    EXPECT_EQ(rule_keyword_problem(ok), "") << ok;
  }
  EXPECT_FALSE(write_rule(path_, "ok", std::string("a\0b", 3)));
  EXPECT_EQ(file(), kWindowsWritten);
}

TEST_F(RuleFileTest, HasRuleSectionMatchesTrimmedNamesExactly) {
  const RuleText text =
      decode_rule_bytes("[ Hello ]\r\n回复内容=1\r\n[中文]\r\nk=v\r\nx=[inner]\r\n");
  struct Case {
    std::string keyword;
    bool found;
  };
  const Case cases[] = {{"Hello", true}, {"hello", false}, {" Hello ", false},
                        {"中文", true},  {"inner", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(has_rule_section(text, c.keyword), c.found) << c.keyword;
}

TEST_F(RuleFileTest, ReadOnlyFileOrFolderRefusesTheWrite) {
  write_file(kWindowsWritten);
  // By mode bits, so that the refusal holds for root too.
  ::chmod(path_.c_str(), 0444);
  EXPECT_FALSE(write_rule(path_, "x", "y"));
  ::chmod(path_.c_str(), 0644);
  EXPECT_EQ(file(), kWindowsWritten);

  ::chmod(dir_.c_str(), 0555);
  EXPECT_FALSE(write_rule(path_, "x", "y"));
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(file(), kWindowsWritten);
  EXPECT_TRUE(strays().empty());

  EXPECT_FALSE(write_rule((dir_ / "missing" / "word.ini").string(), "x", "y"));
  EXPECT_FALSE(write_rule(path_ + "/word.ini", "x", "y"));  // the "folder" is a file
  EXPECT_FALSE(write_rule(dir_.string(), "x", "y"));        // the "file" is a folder
  EXPECT_FALSE(write_rule("", "x", "y"));
  EXPECT_EQ(file(), kWindowsWritten);
}

TEST_F(RuleFileTest, WriteKeepsTheModeAndFollowsALink) {
  write_file(kWindowsWritten);
  ::chmod(path_.c_str(), 0640);
  ASSERT_TRUE(write_rule(path_, "x", "y"));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string link = (dir_ / "link.ini").string();
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(write_rule(link, "z", "w"));
  EXPECT_EQ(read_reply(path_, "z"), "w");
  EXPECT_TRUE(fs::is_symlink(link));
}

// A reader in another thread sees the old file or the new one, never a mix or a part.
TEST_F(RuleFileTest, ReadersNeverSeeAHalfWrittenFile) {
  const std::string big_a(300000, 'a');
  const std::string big_b(200000, 'b');
  ASSERT_TRUE(write_rule(path_, "k", big_a));
  const std::string file_a = file();
  ASSERT_TRUE(write_rule(path_, "k", big_b));
  const std::string file_b = file();

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = read_rule_text(path_).text;
      if (text != file_a && text != file_b) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_rule(path_, "k", i % 2 == 0 ? big_a : big_b));
  while (reads < 5) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(strays().empty());
}

}  // namespace
}  // namespace tarnwick
