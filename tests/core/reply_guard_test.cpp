// The loop and flood guards against the simulator: a second bot that answers every reply,
// a friend who floods, the fallback cooldown, and ordinary traffic that the defaults leave
// as it was.

#include <atomic>
#include <thread>

#include "bot_harness.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

class ReplyGuardTest : public BotSimTest {
 protected:
  std::vector<std::uint64_t> friend_uins() {
    std::vector<std::uint64_t> uins;
    if (auto friends = control().friends()) {
      for (const SimFriend& f : *friends) uins.push_back(f.uin);
    }
    return uins;
  }
  // The reply column of every row, top (oldest) first.
  std::vector<std::string> reply_column() {
    std::vector<std::string> replies;
    for (const auto& row : event_rows()) replies.push_back(row[4]);
    return replies;
  }
  std::size_t sent_count() {
    auto sent = control().sent_messages();
    return sent ? sent->size() : 0;
  }
};

// Another bot on the friend's side: whatever our bot sends it, it answers with the same
// text at once, until told to stop. Counts its answers.
class EchoBot {
 public:
  EchoBot(const SimControl& control, std::uint64_t friend_uin)
      : thread_([this, &control, friend_uin] {
          std::uint64_t since = 0;
          while (!stop_) {
            auto sent = control.sent_messages(since, 200);
            if (!sent) continue;
            for (const SimLogEntry& e : *sent) {
              since = e.seq;
              if (e.friend_uin != friend_uin) continue;
              control.send_friend_message(friend_uin, e.text);
              ++answers_;
            }
          }
        }) {}
  ~EchoBot() {
    stop_ = true;
    thread_.join();
  }
  int answers() const { return answers_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

TEST_F(ReplyGuardTest, TwoBotsAnsweringEachOtherStopAtTheSameReplyLimit) {
  // Every text is unknown to our bot, so each echo of its fallback draws the fallback again.
  write_rules(std::string("[未知命令]\r\n回复内容=不懂\r\n"));
  ASSERT_TRUE(log_in());
  const std::uint64_t other = friend_uins().at(0);
  {
    EchoBot echo(control(), other);
    ASSERT_EQ(control().send_friend_message(other, "hi"), "");
    // Five replies go out; the echo of the fifth gets a row with no reply; then all is quiet.
    ASSERT_TRUE(wait_until([&] { return event_row_count() == 6; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(echo.answers(), 5);
  }
  EXPECT_EQ(sent_count(), 5u);
  const std::string held = std::string("[未发送：重复太多] 不懂");
  EXPECT_EQ(reply_column(),
            (std::vector<std::string>{std::string("不懂"), std::string("不懂"), std::string("不懂"),
                                      std::string("不懂"), std::string("不懂"), held}));
}

TEST_F(ReplyGuardTest, AFloodingFriendGetsTwentyRepliesAMinuteAndOthersAreStillAnswered) {
  // Fifty different keywords, fifty different replies: only the per-friend limit applies.
  std::string rules;
  for (int k = 0; k < 50; ++k) {
    rules +=
        "[k" + std::to_string(k) + "]\r\n" + std::string("回复内容=r") + std::to_string(k) + "\r\n";
  }
  write_rules(rules);
  ASSERT_TRUE(log_in());
  const std::vector<std::uint64_t> uins = friend_uins();
  ASSERT_GE(uins.size(), 2u);
  // In five poll answers of ten, as a fast typist's messages arrive.
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<std::pair<std::uint64_t, std::string>> messages;
    for (int k = batch * 10; k < batch * 10 + 10; ++k)
      messages.push_back({uins[0], "k" + std::to_string(k)});
    ASSERT_EQ(control().send_friend_messages(messages), "");
  }
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 50; }, 20000));
  ASSERT_EQ(control().send_friend_message(uins[1], "k0"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 51; }));

  const std::vector<std::string> replies = reply_column();
  for (int k = 0; k < 50; ++k) {
    const std::string reply = "r" + std::to_string(k);
    EXPECT_EQ(replies[static_cast<std::size_t>(k)],
              k < 20 ? reply : std::string("[未发送：回复太频繁] ") + reply)
        << "message " << k;
  }
  EXPECT_EQ(replies[50], "r0");
  auto sent = control().wait_for_sent(21, std::chrono::seconds(5));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 21u);
  EXPECT_EQ(sent->back().friend_uin, uins[1]);
}

TEST_F(ReplyGuardTest, TheSameMessageFiftyTimesGetsFiveReplies) {
  write_rules(std::string("[hello]\r\n回复内容=world\r\n"));
  ASSERT_TRUE(log_in());
  const std::uint64_t from = friend_uins().at(0);
  std::vector<std::pair<std::uint64_t, std::string>> messages(50, {from, "hello"});
  ASSERT_EQ(control().send_friend_messages(messages), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 50; }, 20000));
  EXPECT_EQ(sent_count(), 5u);
  const std::vector<std::string> replies = reply_column();
  EXPECT_EQ(replies[4], "world");
  EXPECT_EQ(replies[5], std::string("[未发送：重复太多] world"));
  EXPECT_EQ(replies[49], std::string("[未发送：重复太多] world"));
}

TEST_F(ReplyGuardTest, FallbackCooldownWhenTurnedOn) {
  config.settings.text = "[reply]\nfallback_cooldown=2\n";
  write_rules(std::string("[hello]\r\n回复内容=world\r\n[未知命令]\r\n回复内容=不懂\r\n"));
  ASSERT_TRUE(log_in());
  const std::vector<std::uint64_t> uins = friend_uins();
  ASSERT_EQ(control().send_friend_messages(
                {{uins[0], "what"}, {uins[0], "why"}, {uins[0], "hello"}, {uins[1], "who"}}),
            "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 4; }));
  // Once the cooldown is over, the fallback goes again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(control().send_friend_message(uins[0], "again"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 5; }));
  EXPECT_EQ(reply_column(), (std::vector<std::string>{
                                std::string("不懂"), std::string("[未发送：未知命令冷却中] 不懂"),
                                "world", std::string("不懂"), std::string("不懂")}));
  EXPECT_EQ(sent_count(), 4u);
}

TEST_F(ReplyGuardTest, DefaultsLeaveOrdinaryTrafficAsItWas) {
  // Three friends chatting for a while, each message one reply, some of them the same.
  write_rules(
      utf8(u8"[hello]\r\n回复内容=world\r\n[价格]\r\n回复内容=十元\r\n"
           u8"[未知命令]\r\n回复内容=不懂\r\n"));
  ASSERT_TRUE(log_in());
  const std::vector<std::uint64_t> uins = friend_uins();
  const char8_t* texts[] = {u8"hello", u8"价格", u8"在吗", u8"hello",
                            u8"价格",  u8"好的", u8"hello"};
  std::vector<std::string> expected;
  std::size_t messages = 0;
  for (const char8_t* text : texts) {
    std::vector<std::pair<std::uint64_t, std::string>> round;
    for (std::uint64_t uin : uins) round.push_back({uin, utf8(text)});
    ASSERT_EQ(control().send_friend_messages(round), "");
    messages += round.size();
    ASSERT_TRUE(wait_until([&] { return event_row_count() == static_cast<int>(messages); }));
    const std::string reply = std::u8string_view(text) == u8"hello"  ? "world"
                              : std::u8string_view(text) == u8"价格" ? std::string("十元")
                                                                     : std::string("不懂");
    expected.insert(expected.end(), uins.size(), reply);
  }
  EXPECT_EQ(reply_column(), expected);
  auto sent = control().wait_for_sent(messages, std::chrono::seconds(5));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), messages);
}

}  // namespace
}  // namespace tarnwick::test
