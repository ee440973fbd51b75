// Servers that fail: empty answers, dropped connections, slow answers, garbage and HTTP 500
// never crash the bot, and it answers again once the service does.

#include "bot_harness.h"
#include "core/start_command.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

class FaultTest : public BotSimTest {
 protected:
  std::uint64_t friend_uin() {
    auto friends = control().friends();
    return friends && !friends->empty() ? friends->front().uin : 0;
  }
};

const char* const kKinds[] = {"empty", "close", "slow", "garbage", "http500"};

TEST_F(FaultTest, WorkerAnswersAgainAfterFailedPolls) {
  write_rules("[ping]\r\n" + local(u8"回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  std::size_t answered = 0;
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(control().inject_fault("/channel/poll2", kind, 3, 300), "");
    ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
    auto sent = control().wait_for_sent(++answered, std::chrono::seconds(15));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->back().text, "pong");
  }
  // Each row follows its send.
  EXPECT_TRUE(wait_until([&] { return event_row_count() == static_cast<int>(answered); }));
}

TEST_F(FaultTest, FailedSendIsRecordedAndTheNextMessageIsAnswered) {
  write_rules("[ping]\r\n" + local(u8"回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  std::size_t answered = 0;
  int rows = 0;
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(control().inject_fault("/channel/send_buddy_msg2", kind, 1, 300), "");
    ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
    // The row comes whether or not the send went through.
    ASSERT_TRUE(wait_until([&] { return event_row_count() == rows + 1; }));
    ++rows;
    ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
    ASSERT_TRUE(wait_until([&] { return event_row_count() == rows + 1; }));
    ++rows;
    // A slow answer still arrives; every other fault loses its one reply.
    answered += std::string(kind) == "slow" ? 2 : 1;
    auto sent = control().wait_for_sent(answered, std::chrono::seconds(10));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->size(), answered);
  }
}

TEST_F(FaultTest, LoginSurvivesFaultsOfEveryLaterStep) {
  // Each step's answer broken once, after the phone confirmed: the login goes on with what
  // it has, and only a lost vfwebqq fails it (the status text still reads success).
  struct Step {
    const char* path;
    bool login_fails;
    bool friends_lost;
  };
  const Step steps[] = {
      {"/api/getvfwebqq", true, true},
      {"/channel/login2", false, true},  // no uin, so the friend list's hash is wrong
      {"/api/get_user_friends2", false, true},
      {"/api/get_self_info2", false, false},
  };
  for (const Step& step : steps) {
    for (const char* kind : kKinds) {
      SCOPED_TRACE(std::string(step.path) + " " + kind);
      const bool broken = std::string(kind) != "slow";
      ASSERT_EQ(control().inject_fault(step.path, kind, 1, 200), "");
      const bool logged_in = log_in();
      EXPECT_EQ(ui().status_text(0), local(u8"验证成功.."));
      EXPECT_EQ(logged_in, !(broken && step.login_fails));
      if (logged_in) {
        EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(),
                  broken && step.friends_lost ? 0 : 3);
      }
    }
  }
  std::size_t workers = bot().workers.size();
  ASSERT_TRUE(log_in());
  EXPECT_EQ(bot().workers.size(), workers + 1);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 3);
}

TEST_F(FaultTest, LostQrImageEndsTheLoginAtItsLimit) {
  config.qr_login_limit_ms = 500;
  ASSERT_EQ(control().inject_fault("/ptqrshow", "close", 1), "");
  show_qr_command(bot());
  EXPECT_EQ(ui().picture(), "");
  EXPECT_EQ(ui().status_text(0), local(u8"二维码已经失效.."));
  EXPECT_EQ(bot().workers.size(), 0u);
}

TEST_F(FaultTest, GarbageFromTheLoginServerKeepsThePollingGoing) {
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "garbage", 3), "");
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "http500", 2), "");
  ASSERT_TRUE(log_in());
  EXPECT_EQ(ui().status_text(0), local(u8"验证成功.."));
}

}  // namespace
}  // namespace tarnwick::test
