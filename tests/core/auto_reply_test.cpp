// The polling worker against the simulator: replies by the rules of word.ini.

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "bot_harness.h"
#include "rules/rule_file.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

// word.ini as the keyword window writes it: code page 936 with CR LF.
std::string rules_file() {
  return std::string("[hello]\r\n回复内容=world\r\n") + std::string("[你好]\r\n回复内容=您好\r\n") +
         std::string("[mute]\r\n回复内容=\r\n") +
         std::string("[other]\r\n回复内容=hello there\r\n") +
         std::string("[未知命令]\r\n回复内容=不懂\r\n");
}

class AutoReplyTest : public BotSimTest {
 protected:
  std::uint64_t first_friend() {
    auto friends = control().friends();
    return friends && !friends->empty() ? friends->front().uin : 0;
  }
  std::uint64_t second_friend() {
    auto friends = control().friends();
    return friends && friends->size() > 1 ? (*friends)[1].uin : 0;
  }
  // The texts the service accepted from the bot, in order, once there are `count`.
  std::vector<std::string> sent_texts(std::size_t count) {
    std::vector<std::string> texts;
    auto sent = control().wait_for_sent(count, std::chrono::seconds(10));
    if (sent) {
      for (const SimLogEntry& e : *sent) texts.push_back(e.text);
    }
    return texts;
  }
};

TEST_F(AutoReplyTest, EveryMessageOfOneAnswerGetsItsRuleReplyAndItsRow) {
  write_rules(rules_file());
  ASSERT_TRUE(log_in());
  std::uint64_t a = first_friend();
  std::uint64_t b = second_friend();
  ASSERT_EQ(control().send_friend_messages({{a, "hello"},
                                            {b, std::string("你好")},
                                            {a, "Hello"},
                                            {b, "mute"},
                                            {a, "there"},
                                            {b, std::string("未知命令")}}),
            "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 6; }));

  // "mute" has an empty reply and sends nothing; "there" only occurs inside a reply.
  EXPECT_EQ(sent_texts(5),
            (std::vector<std::string>{"world", std::string("您好"), std::string("不懂"),
                                      std::string("不懂"), std::string("不懂")}));
  auto sent = control().sent_messages();
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->size(), 5u);
  EXPECT_EQ((*sent)[0].friend_uin, a);
  EXPECT_EQ((*sent)[1].friend_uin, b);

  // Rows sorted by their number, each row whole.
  auto rows = event_rows();
  const std::vector<std::vector<std::string>> expected = {
      {"1", "hello", std::to_string(a), "", "world"},
      {"2", std::string("你好"), std::to_string(b), "", std::string("您好")},
      {"3", "Hello", std::to_string(a), "", std::string("不懂")},
      {"4", "mute", std::to_string(b), "", ""},
      {"5", "there", std::to_string(a), "", std::string("不懂")},
      {"6", std::string("未知命令"), std::to_string(b), "", std::string("不懂")},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string clock = rows[r][3];
    EXPECT_EQ(clock.size(), 8u) << clock;
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
    rows[r][3] = "";
    EXPECT_EQ(rows[r], expected[r]) << "row " << r;
  }
}

TEST_F(AutoReplyTest, WithoutRulesMessagesAreRecordedButNotAnswered) {
  ASSERT_TRUE(log_in());  // no word.ini at all
  ASSERT_EQ(control().send_friend_message(first_friend(), "hello"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 1; }));
  write_rules("");
  ASSERT_EQ(control().send_friend_message(first_friend(), "hello"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 2; }));

  for (const auto& row : event_rows()) {
    EXPECT_EQ(row[1], "hello");
    EXPECT_EQ(row[4], "");
  }
  auto sent = control().sent_messages();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->empty());
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2"), 0u);
}

TEST_F(AutoReplyTest, QuietPollsAddNoRowAndSendNothing) {
  write_rules(rules_file());
  ASSERT_TRUE(log_in());
  // Several long polls run out with the service's "no message" answer.
  ASSERT_TRUE(wait_until([&] { return control().request_count("/channel/poll2") >= 3; }));
  EXPECT_EQ(event_row_count(), 0);
  auto sent = control().sent_messages();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->empty());
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2"), 0u);
}

TEST_F(AutoReplyTest, ReplyWithQuotesBackslashesAndLinesArrivesIntact) {
  const std::string reply = std::string("say \"hi\" \\o/ 再见\r\nsecond line");
  ASSERT_TRUE(write_rule(rule_path(), "quote", reply));
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_message(first_friend(), "quote"), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{reply});
}

TEST_F(AutoReplyTest, EscapedAndChineseTextIsMatchedAsDecoded) {
  SimSettings settings;
  settings.unicode_escapes = true;  // non-ASCII text travels as \u escapes
  ASSERT_EQ(control().configure(settings), "");
  write_rules(rules_file() + "[a\"b]\r\n" + std::string("回复内容=quoted\r\n"));
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_messages(
                {{first_friend(), std::string("你好")}, {first_friend(), "a\"b"}}),
            "");
  EXPECT_EQ(sent_texts(2), (std::vector<std::string>{std::string("您好"), "quoted"}));
}

TEST_F(AutoReplyTest, RuleWrittenWhileTheWorkerWaitsAnswersTheNextMessage) {
  write_rules(rules_file());
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_message(first_friend(), "fresh"), "");
  ASSERT_EQ(sent_texts(1), std::vector<std::string>{std::string("不懂")});
  // Written while the worker's next long poll is waiting.
  ASSERT_TRUE(write_rule(rule_path(), "fresh", "new reply"));
  ASSERT_EQ(control().send_friend_message(first_friend(), "fresh"), "");
  auto texts = sent_texts(2);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "new reply");
}

// A FIFO named word.ini with no writer would hold a blocking open, and the worker with it.
TEST_F(AutoReplyTest, AFifoNamedWordIniIsSkippedAndTheWorkerGoesOn) {
  ASSERT_EQ(::mkfifo(rule_path().c_str(), 0644), 0);
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_message(first_friend(), "hello"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 1; }));
  ASSERT_EQ(::unlink(rule_path().c_str()), 0);
  write_rules(rules_file());
  ASSERT_EQ(control().send_friend_message(first_friend(), "hello"), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"world"});
}

// A word.ini saved as UTF-8 answers as the same rules in GBK would.
TEST_F(AutoReplyTest, RulesSavedAsUtf8AnswerTheSame) {
  write_rules("\xEF\xBB\xBF" +
              std::string("[你好]\r\n回复内容=您好\r\n[未知命令]\r\n回复内容=不懂\r\n"));
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_messages(
                {{first_friend(), std::string("你好")}, {first_friend(), "x"}}),
            "");
  EXPECT_EQ(sent_texts(2), (std::vector<std::string>{std::string("您好"), std::string("不懂")}));
}

// Characters GBK lacks (an emoji is a surrogate pair on the wire, ö is Latin) arrive, match, go
// out, and are shown and kept exactly as they were written.
TEST_F(AutoReplyTest, AnEmojiKeywordIsAnsweredWithAnEmojiReplyByteForByte) {
  const std::string keyword = "早安👋";
  const std::string reply = "🎉 schön 😀";
  write_rules("\xEF\xBB\xBF[" + keyword + "]\r\n回复内容=" + reply + "\r\n");
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().send_friend_message(first_friend(), keyword), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{reply});
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 1; }));
  auto rows = event_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], keyword);
  EXPECT_EQ(rows[0][4], reply);
  // The history line is written after the row is shown.
  std::string history;
  EXPECT_TRUE(wait_until([&] {
    history = history_text(home);
    return history.find("\t" + keyword + "\t" + reply) != std::string::npos;
  })) << history;
}

}  // namespace
}  // namespace tarnwick::test
