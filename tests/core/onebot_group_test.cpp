// Group messages over OneBot against the simulator's endpoint: which are answered under the
// [group] settings, how the reply goes into the group, and what the bot must leave alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "bot_harness.h"
#include "core/bot_context.h"
#include "core/start_command.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "temp_folder.h"

namespace tarnwick::test {
namespace {

using std::chrono::seconds;

constexpr std::uint64_t kGroup = 700001;
constexpr std::uint64_t kOtherGroup = 700002;
constexpr std::uint64_t kMember = 4000001;
constexpr std::uint64_t kMarker = 4000099;

class OneBotGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Heartbeats far apart: the bot takes a connection for lost after two intervals without a
    // frame, and a loaded machine running sanitizers has stalled a test's threads for seconds.
    sim_ = std::make_unique<SimProcess>(
        std::vector<std::string>{"--friends", "2", "--onebot-heartbeat-ms", "5000"});
    control_ = std::make_unique<SimControl>(*sim_);
  }
  static void TearDownTestSuite() {
    control_.reset();
    sim_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(sim_->ok()) << sim_->error();
    ASSERT_EQ(control_->reset(), "");
    ASSERT_TRUE(temp_.ok());
    home = temp_.path();
    config = sim_config(*sim_, home);
    use_group_settings("");
    std::ofstream(rule_file_path(home), std::ios::binary | std::ios::trunc)
        << std::string("[hello]\r\n回复内容=world\r\n[未知命令]\r\n回复内容=不懂\r\n");
    auto status = control_->status();
    ASSERT_TRUE(status);
    self_id = status->uin;
  }
  void TearDown() override { bot_.reset(); }

  // tarnwick.ini: the simulator's endpoint and `extra` (e.g. a [group] section).
  void use_group_settings(const std::string& extra) {
    config.settings.text = "[onebot]\r\nurl=" + sim_->onebot_url() + "\r\n" + extra;
  }
  BotContext& bot() {
    if (!bot_) bot_ = std::make_unique<BotContext>(config, ui_);
    return *bot_;
  }
  SimControl& control() { return *control_; }
  std::string status() const { return ui_.status_text(0); }

  // Connects and waits until the groups are counted in the status bar.
  bool connect() {
    show_qr_command(bot());
    return wait_until(
        [&] {
          return status().starts_with(std::string("已连接：")) &&
                 status().find(std::string("群")) != std::string::npos;
        },
        15000);
  }
  bool post(SimOneBotMessage message) {
    auto reached = control().onebot_message(message);
    return reached && *reached == 1;
  }
  SimOneBotMessage group_message(const std::string& text, const std::string& mention,
                                 std::uint64_t group = kGroup, std::uint64_t from = kMember) {
    SimOneBotMessage m;
    m.group_id = group;
    m.user_id = from;
    m.text = text;
    m.mention = mention;
    return m;
  }
  // Ends a test's sequence: a mentioned "hello" from another member that must be answered
  // last, so that anything before it was either answered or left alone by then.
  std::vector<SimGroupSend> sends_through_marker(std::size_t expected_before,
                                                 std::size_t since = 0) {
    EXPECT_TRUE(post(group_message("hello", "first", kGroup, kMarker)));
    auto sends = control().wait_for_group_sends(expected_before + 1, seconds(15), since);
    if (!sends) return {};
    EXPECT_EQ(sends->size(), expected_before + 1);
    EXPECT_EQ(sends->back().text.ends_with("world"), true);
    sends->pop_back();
    return *sends;
  }
  std::vector<std::vector<std::string>> rows() { return event_list_rows(ui_); }

  TempFolder temp_{"obgroup"};
  Config config;
  std::string home;
  std::uint64_t self_id = 0;

  static std::unique_ptr<SimProcess> sim_;
  static std::unique_ptr<SimControl> control_;

  RecordingWindowOps ui_;
  std::unique_ptr<BotContext> bot_;
};

std::unique_ptr<SimProcess> OneBotGroupTest::sim_;
std::unique_ptr<SimControl> OneBotGroupTest::control_;

TEST_F(OneBotGroupTest, AMentionIsAnsweredInBothFormatsWhereverItStands) {
  struct Case {
    const char* text;
    const char* mention;
    const char* reply;  // nullptr: not answered
  };
  const Case cases[] = {
      {"hello", "first", "world"}, {"hello", "middle", "world"}, {"hello", "last", "world"},
      {"what", "first", "不懂"},   {"hello", "none", nullptr},   {"what", "none", nullptr},
  };
  // The same member gets the same reply in both rounds.
  use_group_settings("[reply]\r\nsame_reply_limit=0\r\n");
  ASSERT_TRUE(connect()) << status();
  EXPECT_NE(status().find(std::string("在3个群中回复")), std::string::npos) << status();
  for (const char* format : {"array", "string"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(control().configure_onebot({.format = std::string(format)}), "");
    const std::size_t since = control().group_sends().value_or(std::vector<SimGroupSend>{}).size();
    ui_.list(ListId::kEventList).clear();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      ASSERT_TRUE(post(group_message(c.text, c.mention)));
      if (c.reply != nullptr) expected.push_back(c.reply);
    }
    const std::vector<SimGroupSend> sends = sends_through_marker(expected.size(), since);
    ASSERT_EQ(sends.size(), expected.size());
    for (std::size_t k = 0; k < sends.size(); ++k) {
      EXPECT_EQ(sends[k].group_id, kGroup);
      // The reply mentions its sender first, then carries the text as one segment.
      EXPECT_EQ(sends[k].at, kMember);
      ASSERT_TRUE(sends[k].message.is_array() && sends[k].message.size() == 2u)
          << sends[k].message.dump();
      EXPECT_EQ(sends[k].message[0]["type"], "at");
      EXPECT_EQ(sends[k].message[1]["type"], "text");
      EXPECT_EQ(sends[k].text, " " + expected[k]);
    }
    // Rows only for the answered ones (and the marker), the group in the sender column.
    ASSERT_TRUE(wait_until([&] { return rows().size() == expected.size() + 1; }));
    for (const auto& row : rows()) {
      EXPECT_EQ(row[2].substr(row[2].find('@')), "@" + std::to_string(kGroup)) << row[2];
    }
    EXPECT_EQ(rows()[0][2], std::to_string(kMember) + "@" + std::to_string(kGroup));
    EXPECT_EQ(rows()[0][4], "world");
  }
}

TEST_F(OneBotGroupTest, KeywordModeAndTheAllowList) {
  use_group_settings(
      "[group]\r\nanswer = keyword\r\ngroups = 700001, 999\r\n"
      "mention_sender = false\r\n");
  ASSERT_TRUE(connect()) << status();
  // One group of the account answered in; 999 is none of its groups, and says so.
  EXPECT_NE(status().find(std::string("在1个群中回复")), std::string::npos) << status();
  EXPECT_NE(status().find("999"), std::string::npos) << status();

  ASSERT_TRUE(post(group_message("hello", "none")));                // exact keyword
  ASSERT_TRUE(post(group_message("what", "none")));                 // no fallback without
  ASSERT_TRUE(post(group_message("hello there", "none")));          // not exactly a keyword
  ASSERT_TRUE(post(group_message("hello", "first", kOtherGroup)));  // not on the list
  ASSERT_TRUE(post(group_message("what", "last")));                 // fallback with a mention
  const std::vector<SimGroupSend> sends = sends_through_marker(2);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].text, "world");
  EXPECT_EQ(sends[1].text, std::string("不懂"));
  for (const SimGroupSend& send : sends) {
    EXPECT_EQ(send.group_id, kGroup);
    EXPECT_EQ(send.at, 0u);
    EXPECT_EQ(send.message.size(), 1u);
  }
}

TEST_F(OneBotGroupTest, WhatTheBotMustLeaveAloneGetsNoReplyAndNoRow) {
  ASSERT_TRUE(connect()) << status();
  SimOneBotMessage anonymous = group_message("hello", "first");
  anonymous.anonymous = true;
  ASSERT_TRUE(post(anonymous));
  ASSERT_TRUE(post(group_message("hello", "first", kGroup, self_id)));  // the bot itself
  SimOneBotMessage everyone = group_message("hello", "first");
  everyone.mention_qq = "all";
  ASSERT_TRUE(post(everyone));
  SimOneBotMessage someone_else = group_message("hello", "first");
  someone_else.mention_qq = "12345";
  ASSERT_TRUE(post(someone_else));
  // Hand-made frames: a mention without qq, no group_id, a group notice.
  const std::string base = R"({"time":1,"self_id":)" + std::to_string(self_id) +
                           R"(,"post_type":"message","message_type":"group","user_id":)" +
                           std::to_string(kMember);
  for (const std::string& frame :
       {base + R"(,"group_id":700001,"message_id":91,"message":[{"type":"at","data":{}},)"
               R"({"type":"text","data":{"text":"hello"}}]})",
        base + R"(,"message_id":92,"message":"[CQ:at,qq=)" + std::to_string(self_id) +
            R"(]hello"})",
        base + R"(,"group_id":700001,"sub_type":"notice","message_id":93,"message":"[CQ:at,qq=)" +
            std::to_string(self_id) + R"(]hello"})"}) {
    ASSERT_EQ(control().onebot_send_frame(frame), std::optional<std::size_t>(1));
  }
  EXPECT_TRUE(sends_through_marker(0).empty());
  ASSERT_TRUE(wait_until([&] { return rows().size() == 1u; }));
  EXPECT_EQ(rows()[0][2], std::to_string(kMarker) + "@" + std::to_string(kGroup));
}

// A member's text is matched without its blanks, and its row and history line show it as
// it was written: the trimmed keyword and the shown text are two texts, a plain one's blanks
// kept only in the latter.
TEST_F(OneBotGroupTest, ATextIsMatchedTrimmedAndShownAsWritten) {
  use_group_settings("[group]\r\nanswer = keyword\r\nmention_sender = false\r\n");
  ASSERT_TRUE(connect()) << status();
  const std::string base = R"({"time":1,"self_id":)" + std::to_string(self_id) +
                           R"(,"post_type":"message","message_type":"group","sub_type":"normal",)"
                           R"("group_id":700001,"user_id":)" +
                           std::to_string(kMember);
  ASSERT_EQ(control().onebot_send_frame(base + R"(,"message_id":81,"message":"  hello　"})"),
            std::optional<std::size_t>(1));
  ASSERT_EQ(control().onebot_send_frame(
                base + R"(,"message_id":82,"message":[{"type":"text","data":{"text":"hello"}}]})"),
            std::optional<std::size_t>(1));
  const std::vector<SimGroupSend> sends = sends_through_marker(2);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].text, "world");
  EXPECT_EQ(sends[1].text, "world");
  ASSERT_TRUE(wait_until([&] { return rows().size() == 3u; }));
  EXPECT_EQ(rows()[0][1], "  hello　");
  EXPECT_EQ(rows()[1][1], "hello");
  std::string history;
  EXPECT_TRUE(wait_until([&] {
    history = history_text(home);
    return history.find("\t  hello　\tworld\t700001\n") != std::string::npos &&
           history.find("\thello\tworld\t700001\n") != std::string::npos;
  })) << history;
}

TEST_F(OneBotGroupTest, GroupsOffLeavesEveryGroupAlone) {
  use_group_settings("[group]\r\nanswer=off\r\n");
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return status().starts_with(std::string("已连接：")); }, 15000));
  ASSERT_TRUE(post(group_message("hello", "first")));
  // A friend's message after it is still answered, and nothing went into the group.
  auto friends = control().friends();
  ASSERT_TRUE(friends && !friends->empty());
  ASSERT_EQ(control().send_friend_message(friends->front().uin, "hello"), "");
  ASSERT_TRUE(control().wait_for_sent(1, seconds(15)));
  EXPECT_EQ(control().group_sends().value_or(std::vector<SimGroupSend>{{}}).size(), 0u);
  auto state = control().onebot_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->api_calls_of("get_group_list"), 0u);
}

TEST_F(OneBotGroupTest, EachGroupHasItsOwnLimitMarkedInTheRow) {
  use_group_settings("[reply]\r\nper_group_limit=2\r\n");
  ASSERT_TRUE(connect()) << status();
  for (std::uint64_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(post(group_message("hello", "first", kGroup, kMember + k)));
  }
  ASSERT_TRUE(post(group_message("hello", "first", kOtherGroup)));
  auto sends = control().wait_for_group_sends(3, seconds(15));
  ASSERT_TRUE(sends);
  ASSERT_TRUE(wait_until([&] { return rows().size() == 4u; }));
  // The groups' replies go out side by side, so rows and sends of the two groups may come
  // in either order: only the third of the first group is held back.
  std::map<std::string, std::vector<std::string>> replies_by_sender;
  for (const auto& row : rows()) replies_by_sender[row[2]].push_back(row[4]);
  const auto member = [](std::uint64_t k, std::uint64_t group) {
    return std::to_string(kMember + k) + "@" + std::to_string(group);
  };
  EXPECT_EQ(replies_by_sender[member(0, kGroup)], std::vector<std::string>{"world"});
  EXPECT_EQ(replies_by_sender[member(1, kGroup)], std::vector<std::string>{"world"});
  EXPECT_EQ(replies_by_sender[member(2, kGroup)],
            std::vector<std::string>{"[未发送：群内回复太频繁] world"});
  EXPECT_EQ(replies_by_sender[member(0, kOtherGroup)], std::vector<std::string>{"world"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto all_sends = control().group_sends();
  ASSERT_TRUE(all_sends);
  ASSERT_EQ(all_sends->size(), 3u);
  EXPECT_EQ(std::count_if(all_sends->begin(), all_sends->end(),
                          [](const auto& send) { return send.group_id == kOtherGroup; }),
            1);
}

TEST_F(OneBotGroupTest, AFailedGroupSendIsMarkedInTheRowAndTheNextGoesOn) {
  ASSERT_TRUE(connect()) << status();
  // The send and its one further try both refused.
  ASSERT_TRUE(control().onebot_fault({.kind = "fail", .count = 2, .retcode = 100}));
  ASSERT_TRUE(post(group_message("hello", "first")));
  ASSERT_TRUE(wait_until([&] { return rows().size() == 1u; }));
  EXPECT_EQ(rows()[0][4], "[发送失败：返回码100] world");
  EXPECT_TRUE(sends_through_marker(0).empty());
  ASSERT_TRUE(wait_until([&] { return rows().size() == 2u; }));
  EXPECT_EQ(rows()[1][4], "world");
}

}  // namespace
}  // namespace tarnwick::test
