// A session the service drops: the bot logs in to the channel again once with the tokens it
// holds, and when that fails it says the session ended and stops polling. One poll answer
// with a flood of messages is answered only up to its bound; the rest are recorded as not
// answered.

#include <filesystem>
#include <fstream>
#include <thread>

#include "bot_harness.h"
#include "core/login_phase.h"
#include "core/start_command.h"

namespace tarnwick::test {
namespace {

class SessionTest : public BotSimTest {
 protected:
  void SetUp() override {
    BotSimTest::SetUp();
    // The same reply goes to the same friend many times here: no loop or flood guard.
    config.settings.text = "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";
    write_rules("[ping]\r\n" + std::string("回复内容=pong\r\n"));
  }
  std::uint64_t friend_uin() {
    auto friends = control().friends();
    return friends && !friends->empty() ? friends->front().uin : 0;
  }
  bool answers_ping() {
    auto before = control().sent_messages();
    if (!before) return false;
    if (!control().send_friend_message(friend_uin(), "ping").empty()) return false;
    auto sent = control().wait_for_sent(before->size() + 1, std::chrono::seconds(10));
    return sent && sent->back().text == "pong";
  }
};

TEST_F(SessionTest, DroppedChannelSessionIsRenewedWithoutANewScan) {
  ASSERT_TRUE(log_in());
  ASSERT_EQ(control().request_count("/channel/login2"), 1u);
  ASSERT_EQ(control().end_session(true), "");
  ASSERT_TRUE(answers_ping());
  EXPECT_EQ(control().request_count("/channel/login2"), 2u);
  EXPECT_EQ(control().request_count("/ptqrshow"), 1u);
  EXPECT_EQ(login_phase(web()), LoginPhase::kOnline);
  EXPECT_EQ(ui().status_text(0), std::string("验证成功.."));
  auto history = ui().status_history();
  EXPECT_NE(std::find(history.begin(), history.end(), std::string("会话中断，正在重新登录..")),
            history.end());
  EXPECT_EQ(polling_workers(), 1);
}

TEST_F(SessionTest, SessionGoneForGoodEndsTheWorkerAndAsksForANewScan) {
  // The service dropped everything; a restart of the service (reset) loses the session too.
  const struct {
    const char* name;
    bool restart;
  } cases[] = {{"session ended", false}, {"service restarted", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(log_in());
    ASSERT_EQ(polling_workers(), 1);
    ASSERT_EQ(c.restart ? control().reset() : control().end_session(false), "");
    ASSERT_TRUE(wait_until([&] { return login_phase(web()) == LoginPhase::kSessionEnded; }));
    EXPECT_EQ(ui().status_text(0), std::string("会话已结束，请重新扫码登录.."));
    EXPECT_TRUE(wait_until([&] { return polling_workers() == 0; }));
    // One try of the channel login with the held tokens, then no more requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto counts = control().request_counts();
    ASSERT_TRUE(counts);
    std::uint64_t login2_after_drop =
        (*counts)["/channel/login2"] - (c.restart ? 0 : 1);  // reset cleared the counts
    EXPECT_EQ(login2_after_drop, 1u);
    std::uint64_t polls = (*counts)["/channel/poll2"];
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(control().request_count("/channel/poll2"), polls);
    // A new scan brings the bot back.
    ASSERT_TRUE(log_in());
    EXPECT_TRUE(answers_ping());
    EXPECT_EQ(polling_workers(), 1);
    new_context();
    ASSERT_EQ(control().reset(), "");
  }
}

TEST_F(SessionTest, FloodInOnePollAnswerIsAnsweredUpToItsBoundAndRecordedWhole) {
  ASSERT_TRUE(log_in());
  const std::uint64_t from = friend_uin();
  constexpr int kFlood = 20000;
  std::vector<std::pair<std::uint64_t, std::string>> flood;
  for (int i = 0; i < kFlood; ++i) flood.emplace_back(from, "ping" + std::to_string(i));
  // Every text has a reply: the ones past the bound would be answered too, were they answered.
  write_rules(std::string("[未知命令]\r\n回复内容=pong\r\n"));
  ASSERT_EQ(control().send_friend_messages(flood), "");
  ASSERT_TRUE(control().wait_for_sent(100, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_until([&] { return event_row_count() == kFlood; }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto sent = control().sent_messages();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 100u);
  // The count and the history lines come after the rows are shown.
  EXPECT_TRUE(wait_until([&] {
    return ui().status_text(0) == std::string("验证成功.. 19900条消息太多未回复..");
  })) << ui().status_text(0);

  // Every message has its row, in arrival order: the first hundred answered, the rest marked.
  const auto rows = event_rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFlood));
  for (int i : {0, 99, 100, 101, kFlood - 1}) {
    SCOPED_TRACE(i);
    const auto& row = rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(row[1], "ping" + std::to_string(i));
    EXPECT_EQ(row[2], std::to_string(from));
    EXPECT_EQ(row[4], i < 100 ? std::string("pong") : std::string("[未回复：消息太多]"));
  }
  // And its history line, in the same order.
  std::vector<std::string> lines;
  auto read_lines = [&] {
    lines.clear();
    for (const auto& file : std::filesystem::directory_iterator(home + "/history")) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines.size() >= static_cast<std::size_t>(kFlood);
  };
  wait_until(read_lines, 30000);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFlood));
  // A friend's line ends in an empty group column.
  const std::string tail =
      "\t" + std::to_string(from) + "\tping100\t" + std::string("[未回复：消息太多]") + "\t";
  EXPECT_TRUE(lines[99].ends_with("\tping99\tpong\t")) << lines[99];
  EXPECT_TRUE(lines[100].ends_with(tail)) << lines[100];

  // The bot goes on answering later messages.
  EXPECT_TRUE(answers_ping());
}

}  // namespace
}  // namespace tarnwick::test
