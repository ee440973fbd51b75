// Servers that fail: empty answers, dropped connections, slow answers, garbage and HTTP 500
// never crash the bot, and it answers again once the service does.

#include <algorithm>
#include <thread>

#include "bot_harness.h"
#include "core/login_phase.h"
#include "core/reply_step.h"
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
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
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

TEST_F(FaultTest, PollsThatKeepFailingAreShownUntilOneGoesThrough) {
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  const std::string online = std::string("验证成功..");
  const std::string failing = online + std::string(" 消息服务器无应答，正在重试..");
  const auto shown_failing = [&] {
    const auto& texts = ui().status_history();
    return std::find(texts.begin(), texts.end(), failing) != texts.end();
  };
  // A poll lost now and then is no outage.
  ASSERT_EQ(control().inject_fault("/channel/poll2", "close", 1), "");
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  ASSERT_TRUE(control().wait_for_sent(1, std::chrono::seconds(15)));
  EXPECT_FALSE(shown_failing());
  EXPECT_EQ(ui().status_text(0), online);

  // Several in a row are, and the status says so until a poll goes through again.
  ASSERT_EQ(control().inject_fault("/channel/poll2", "http500", 6), "");
  ASSERT_TRUE(wait_until([&] { return ui().status_text(0) == failing; })) << ui().status_text(0);
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  ASSERT_TRUE(control().wait_for_sent(2, std::chrono::seconds(15)));
  EXPECT_TRUE(wait_until([&] { return ui().status_text(0) == online; })) << ui().status_text(0);
}

TEST_F(FaultTest, OnlyASendTheServiceRefusedIsTriedAgainAndEachRowSaysWhatHappened) {
  // The same reply goes to the same friend many times here: no loop guard.
  config.settings.text = "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  struct Case {
    const char* kind;
    int faults;
    // What the row shows, and how many requests the message cost.
    std::string reply_column;
    std::uint64_t requests;
  };
  const std::string unconfirmed = std::string("[未确认] pong");
  const Case cases[] = {
      // An error page says the send failed: tried once more, and marked when that fails too.
      {"http500", 1, "pong", 2},
      {"http500", 2, std::string("[发送失败：HTTP 500] pong"), 2},
      // An empty or unreadable answer, or one cut off, may follow a send that went through:
      // never repeated, and the row does not claim either way.
      {"empty", 1, unconfirmed, 1},
      {"garbage", 1, unconfirmed, 1},
      {"close", 1, unconfirmed, 1},
  };
  std::size_t accepted = 0;
  int rows = 0;
  std::uint64_t sends_before = control().request_count("/channel/send_buddy_msg2");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " x" + std::to_string(c.faults));
    ASSERT_EQ(control().inject_fault("/channel/send_buddy_msg2", c.kind, c.faults), "");
    ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
    ASSERT_TRUE(wait_until([&] { return event_row_count() == rows + 1; }));
    ++rows;
    EXPECT_EQ(event_rows().back()[4], c.reply_column);
    if (c.reply_column == "pong") ++accepted;
    auto sent = control().sent_messages();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->size(), accepted);
    const std::uint64_t sends = control().request_count("/channel/send_buddy_msg2");
    EXPECT_EQ(sends - sends_before, c.requests);
    sends_before = sends;
  }
  // A send that goes through at once is not repeated.
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == rows + 1; }));
  EXPECT_EQ(event_rows().back()[4], "pong");
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2") - sends_before, 1u);
}

TEST_F(FaultTest, ASendHeldPastItsLimitIsUnconfirmedNeverRepeatedAndStallsNothingElse) {
  config.send_limit_ms = 1000;
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  const std::string online = std::string("验证成功..");
  const std::string silent = online + std::string(" 消息服务器无应答，正在重试..");
  // The service holds the send past the bot's limit, then carries it out.
  ASSERT_EQ(control().inject_fault("/channel/send_buddy_msg2", "slow", 1, 3000), "");
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 1; }));
  EXPECT_EQ(event_rows().back()[4], std::string("[未确认] pong"));
  EXPECT_EQ(ui().status_text(0), silent);
  // The next message is answered at once, before the held send has even been carried out.
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  ASSERT_TRUE(wait_until([&] { return event_row_count() == 2; }));
  EXPECT_EQ(event_rows().back()[4], "pong");
  EXPECT_EQ(ui().status_text(0), online);
  // The held one arrives once: the friend got each reply exactly once.
  auto sent = control().wait_for_sent(2, std::chrono::seconds(10));
  ASSERT_TRUE(sent);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(control().sent_messages()->size(), 2u);
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2"), 2u);
}

TEST_F(FaultTest, StoppingDuringTheRetryPauseMarksTheReplyWithoutWaiting) {
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().inject_fault("/channel/send_buddy_msg2", "http500", 1), "");
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  // The first try reached the service: the worker waits for its error page or, once that
  // came, in its pause before the retry.
  ASSERT_TRUE(wait_until([&] { return control().request_count("/channel/send_buddy_msg2") == 1; }));
  const auto start = std::chrono::steady_clock::now();
  bot().stop_workers();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kSendRetryPauseMs));
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2"), 1u);
  ASSERT_EQ(event_row_count(), 1);
  // Stopped in the pause, the refusal is the mark; stopped before the answer came, the send
  // was cut off after it went out and its outcome is unknown. Never a plain reply.
  const std::string mark = event_rows().back()[4];
  EXPECT_TRUE(mark == std::string("[发送失败：HTTP 500] pong") ||
              mark == std::string("[未确认] pong"))
      << mark;
}

TEST_F(FaultTest, LoginThatFailsAfterTheScanSaysWhichStepAndTheButtonWorksAgain) {
  // Each step's answer broken once, after the phone confirmed. Only a channel login that went
  // through counts as online; a step that failed says so, and the next press logs in.
  struct Step {
    const char* path;
    LoginPhase broken_phase;
    int friend_rows_when_broken;
    // What the status adds to the phase's text when the step broke.
    std::string note_when_broken;
  };
  const Step steps[] = {
      {"/check_sig", LoginPhase::kCheckSigFailed, 0, ""},
      {"/api/getvfwebqq", LoginPhase::kTokenFailed, 0, ""},
      {"/channel/login2", LoginPhase::kChannelFailed, 0, ""},
      {"/api/get_user_friends2", LoginPhase::kOnline, 0, std::string(" 好友列表获取失败..")},
      {"/api/get_self_info2", LoginPhase::kOnline, 3, ""},
  };
  for (const Step& step : steps) {
    for (const char* kind : kKinds) {
      SCOPED_TRACE(std::string(step.path) + " " + kind);
      const bool broken = std::string(kind) != "slow";
      const LoginPhase expected = broken ? step.broken_phase : LoginPhase::kOnline;
      // The worker of the case before would renew its session with the next login's
      // tokens, and could take that case's fault.
      new_context();
      ASSERT_EQ(control().inject_fault(step.path, kind, 1, 200), "");
      EXPECT_EQ(log_in(), expected == LoginPhase::kOnline);
      EXPECT_EQ(login_phase(web()), expected);
      EXPECT_EQ(ui().status_text(0),
                login_phase_text(expected) + (broken ? step.note_when_broken : std::string()));
      if (expected == LoginPhase::kOnline) {
        EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(),
                  broken ? step.friend_rows_when_broken : 3);
      }
    }
  }
  // The last login answers. A long poll of the context ended above may still wait at the
  // service and would take the message to nobody (as the real service would): let it end.
  write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  ASSERT_TRUE(log_in());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(control().send_friend_message(friend_uin(), "ping"), "");
  auto sent = control().wait_for_sent(1, std::chrono::seconds(10));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->back().text, "pong");
}

TEST_F(FaultTest, FailedQrFetchEndsTheStartAtOnce) {
  for (const char* kind : {"empty", "close", "garbage", "http500"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(control().inject_fault("/ptqrshow", kind, 1), "");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_start(), LoginPhase::kCodeFetchFailed);
    // The code's own limit (three minutes) is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ui().status_text(0), std::string("获取二维码失败.."));
    EXPECT_EQ(ui().picture(), "");
    EXPECT_EQ(control().request_count("/ptqrlogin"), 0u);
  }
  EXPECT_TRUE(log_in());
}

TEST_F(FaultTest, LoginServerEndingTheLoginEndsTheStartAtOnce) {
  // The phone refuses (the login server then answers 68, a code that is neither waiting,
  // scanned, confirmed nor expired).
  std::thread phone([&] {
    if (control().wait_for_login_state("waiting", std::chrono::seconds(10)).empty()) {
      control().refuse();
    }
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_start(), LoginPhase::kRefused);
  phone.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ui().status_text(0), std::string("登录被服务器拒绝.."));
  EXPECT_EQ(control().request_count("/check_sig"), 0u);
  EXPECT_TRUE(log_in());
}

TEST_F(FaultTest, LoginServerThatNeverAnswersReadablyIsNoExpiry) {
  config.qr_login_limit_ms = 400;
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "http500", 1000), "");
  EXPECT_EQ(run_start(), LoginPhase::kNoAnswer);
  EXPECT_EQ(ui().status_text(0), std::string("协议已经失效.."));
}

TEST_F(FaultTest, GarbageFromTheLoginServerKeepsThePollingGoing) {
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "garbage", 3), "");
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "http500", 2), "");
  ASSERT_TRUE(log_in());
  EXPECT_EQ(ui().status_text(0), std::string("验证成功.."));
}

TEST_F(FaultTest, SlowLoginStepFailsAtTheStepLimit) {
  // The limit leaves the steps before it room on a loaded machine (at 500 ms the QR code's
  // fetch alone ran past it there); the server holds the slow step far longer than the limit.
  config.login_step_limit_ms = 2000;
  ASSERT_EQ(control().inject_fault("/channel/login2", "slow", 1, 30000), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(log_in());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(login_phase(web()), LoginPhase::kChannelFailed);
}

}  // namespace
}  // namespace tarnwick::test
