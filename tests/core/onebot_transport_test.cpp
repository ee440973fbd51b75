// The OneBot transport against the simulator's OneBot endpoint, over ws:// and wss://: the
// start command connects, friends' private messages are answered by word.ini through the
// shared reply step, and the connection survives what a real implementation and network do.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <map>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "bot_harness.h"
#include "core/bot_context.h"
#include "core/history_file.h"
#include "core/onebot_link.h"
#include "core/start_command.h"
#include "core/transport.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

using std::chrono::seconds;

std::string rules_file() {
  return std::string("[hello]\r\n回复内容=world\r\n") + std::string("[你好]\r\n回复内容=您好\r\n") +
         std::string("[mute]\r\n回复内容=\r\n") + std::string("[a[b]&c]\r\n回复内容=escaped\r\n") +
         std::string("[未知命令]\r\n回复内容=不懂\r\n");
}

class OneBotTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    // Heartbeats far apart: the bot takes a connection for lost after two intervals without a
    // frame, and a loaded machine running sanitizers has stalled a test's threads for seconds.
    sim_ = std::make_unique<SimProcess>(
        std::vector<std::string>{"--friends", "3", "--onebot-heartbeat-ms", "5000"});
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
    use_settings(url(*sim_), "");
    write_rules(rules_file());
    auto status = control_->status();
    ASSERT_TRUE(status);
    self_id = status->uin;
    auto friends = control_->friends();
    ASSERT_TRUE(friends && friends->size() >= 2);
    friend_a = (*friends)[0].uin;
    friend_b = (*friends)[1].uin;
  }

  void TearDown() override { bot_.reset(); }

  bool tls() const { return GetParam(); }
  std::string url(const SimProcess& sim) const {
    return tls() ? sim.onebot_tls_url() : sim.onebot_url();
  }
  // tarnwick.ini's [onebot] section, as a desktop user would write it.
  void use_settings(const std::string& onebot_url, const std::string& token) {
    config.settings.text = "[onebot]\r\nurl=" + onebot_url + "\r\n";
    if (!token.empty()) config.settings.text += "token=" + token + "\r\n";
  }
  // Dated back, as a user's word.ini usually is: only a file whose stamp tells its version
  // apart is answered from the rules kept in memory, on the connection's own thread.
  void write_rules(const std::string& bytes) const {
    {
      std::ofstream out(rule_file_path(home), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    age_rules();
  }
  void age_rules() const {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, rule_file_path(home).c_str(), old, 0), 0);
  }

  // Ends the bot (and its connection); the next bot() is a fresh one, as at a program start.
  void drop_bot() { bot_.reset(); }
  BotContext& bot() {
    if (!bot_) bot_ = std::make_unique<BotContext>(config, ui_);
    return *bot_;
  }
  SimControl& control() { return *control_; }

  std::string status() const { return ui_.status_text(0); }
  // Every status shown so far, one per line: what a failure needs to tell how it came about.
  std::string statuses() const {
    std::string all;
    for (const std::string& s : ui_.status_history()) all += "\n  " + s;
    return all;
  }
  // With the simulator's three groups, all answered in by default.
  std::string connected_text() const {
    return std::string("已连接：") + std::to_string(self_id) + "，在3个群中回复";
  }
  bool saw_status(const std::string& text) const {
    for (const std::string& s : ui_.status_history()) {
      if (s == text) return true;
    }
    return false;
  }
  bool saw_status_starting(const std::string& prefix) const {
    for (const std::string& s : ui_.status_history()) {
      if (s.starts_with(prefix)) return true;
    }
    return false;
  }

  // Presses "显二维码" and waits until the status bar names the account and the friend list
  // is in (so that later API calls are the test's own).
  bool connect() {
    show_qr_command(bot());
    // The group note comes last, after the friend list and the group list calls.
    return wait_until([&] { return status().starts_with(std::string("已连接：")); }, 15000) &&
           wait_until([&] { return bot().ui.list(ListId::kFriendList).row_count() > 0; }) &&
           wait_until([&] { return status().find("个群中回复") != std::string::npos; });
  }

  std::vector<std::vector<std::string>> event_rows() { return event_list_rows(ui_); }
  int event_row_count() { return ui_.list(ListId::kEventList).row_count(); }
  bool wait_rows(int count) {
    return wait_until([&] { return event_row_count() >= count; }, 15000);
  }

  // The texts the simulator received over OneBot, once there are `count`.
  std::vector<std::string> sent_texts(std::size_t count) {
    std::vector<std::string> texts;
    auto sent = control().wait_for_sent(count, seconds(15));
    if (sent) {
      for (const SimLogEntry& e : *sent) {
        EXPECT_EQ(e.transport, "onebot");
        texts.push_back(e.text);
      }
    }
    return texts;
  }

  // A private message event as an implementation sends it.
  std::string private_frame(std::uint64_t from, const nlohmann::json& message, int id,
                            const std::string& post_type = "message",
                            const std::string& message_type = "private") const {
    nlohmann::json frame = {{"time", 1700000000 + id},
                            {"self_id", self_id},
                            {"post_type", post_type},
                            {"message_type", message_type},
                            {"sub_type", "friend"},
                            {"message_id", id},
                            {"user_id", from},
                            {"message", message},
                            {"font", 0}};
    if (message_type == "group") {
      frame["group_id"] = 555;
      frame["sub_type"] = "normal";
    }
    return frame.dump();
  }

  TempFolder temp_{"onebot"};
  Config config;
  std::string home;
  std::uint64_t self_id = 0;
  std::uint64_t friend_a = 0;
  std::uint64_t friend_b = 0;

  static std::unique_ptr<SimProcess> sim_;
  static std::unique_ptr<SimControl> control_;

 private:
  RecordingWindowOps ui_;
  std::unique_ptr<BotContext> bot_;
};

std::unique_ptr<SimProcess> OneBotTest::sim_;
std::unique_ptr<SimControl> OneBotTest::control_;

TEST_P(OneBotTest, ConnectsShowsFriendsAndAnswersByTheRules) {
  ASSERT_EQ(control().configure_onebot({.format = "array"}), "");
  ASSERT_TRUE(connect()) << status();
  EXPECT_EQ(status(), connected_text());
  EXPECT_TRUE(saw_status(std::string("正在连接..")));

  // The friend list: one row per friend, the online state unknown.
  auto friends = control().friends();
  ASSERT_TRUE(friends);
  ASSERT_TRUE(wait_until([&] {
    return bot().ui.list(ListId::kFriendList).row_count() == static_cast<int>(friends->size());
  }));
  ReportList& list = bot().ui.list(ListId::kFriendList);
  for (int r = 0; r < list.row_count(); ++r) {
    const SimFriend& f = (*friends)[static_cast<std::size_t>(r)];
    EXPECT_EQ(list.get_cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(list.get_cell(r, 1), f.remark.empty() ? f.nick : f.remark);
    EXPECT_EQ(list.get_cell(r, 2), std::to_string(f.uin));
    EXPECT_EQ(list.get_cell(r, 3), std::string("未知"));
  }

  // Keyword, fallback, muted keyword, Chinese text, and a reply of several lines.
  ASSERT_TRUE(write_rule(rule_file_path(home), "lines", std::string("第一行\r\nsecond line")));
  for (auto [from, text] :
       std::vector<std::pair<std::uint64_t, std::string>>{{friend_a, "hello"},
                                                          {friend_b, std::string("你好")},
                                                          {friend_a, "mute"},
                                                          {friend_b, "nothing known"},
                                                          {friend_a, "lines"}}) {
    ASSERT_EQ(control().send_friend_message(from, text), "");
  }
  ASSERT_TRUE(wait_rows(5));
  // Each friend's replies go out, and their rows are added, in the order of that friend's
  // messages; the two friends' do not wait for each other.
  auto sent = control().wait_for_sent(4, seconds(10));
  ASSERT_TRUE(sent && sent->size() == 4u);
  std::map<std::uint64_t, std::vector<std::string>> sent_to;
  for (const auto& message : *sent) sent_to[message.friend_uin].push_back(message.text);
  EXPECT_EQ(sent_to[friend_a],
            (std::vector<std::string>{"world", std::string("第一行\r\nsecond line")}));
  EXPECT_EQ(sent_to[friend_b],
            (std::vector<std::string>{std::string("您好"), std::string("不懂")}));

  auto rows = event_rows();
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, std::vector<std::vector<std::string>>> rows_of;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r][0], std::to_string(r + 1));
    EXPECT_EQ(rows[r][3].size(), 8u);
    rows_of[rows[r][2]].push_back({rows[r][1], rows[r][4]});
  }
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(
      rows_of[std::to_string(friend_a)],
      (Rows{{"hello", "world"}, {"mute", ""}, {"lines", std::string("第一行\r\nsecond line")}}));
  EXPECT_EQ(rows_of[std::to_string(friend_b)], (Rows{{std::string("你好"), std::string("您好")},
                                                     {"nothing known", std::string("不懂")}}));
  // Only the OneBot side was used.
  EXPECT_EQ(control().request_count("/channel/poll2"), 0u);
  EXPECT_EQ(control().request_count("/ptqrshow"), 0u);
}

// An emoji keyword in a UTF-8 word.ini is answered with an emoji reply, byte for byte, and the
// row and the history hold both.
TEST_P(OneBotTest, AnEmojiKeywordIsAnsweredWithAnEmojiReplyByteForByte) {
  const std::string keyword = "早安👋";
  const std::string reply = "🎉 schön 😀";
  {
    std::ofstream out(rule_file_path(home), std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF[" + keyword + "]\r\n回复内容=" + reply + "\r\n";
  }
  ASSERT_EQ(control().configure_onebot({.format = "array"}), "");
  ASSERT_TRUE(connect()) << status();
  ASSERT_EQ(control().send_friend_message(friend_a, keyword), "");
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{reply});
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

TEST_P(OneBotTest, BothMessageFormsEscapesAndSegmentsAreRead) {
  ASSERT_EQ(control().configure_onebot({.format = "string"}), "");
  ASSERT_TRUE(connect()) << status();
  // The simulator escapes "[", "]" and "&" in the string form; the keyword is the real text.
  ASSERT_EQ(control().send_friend_message(friend_a, "a[b]&c"), "");
  ASSERT_EQ(sent_texts(1), std::vector<std::string>{"escaped"});
  ASSERT_EQ(control().configure_onebot({.format = "array"}), "");
  ASSERT_EQ(control().send_friend_message(friend_a, "a[b]&c"), "");
  ASSERT_EQ(sent_texts(2), (std::vector<std::string>{"escaped", "escaped"}));

  // Pictures, faces and mentions: placeholders in the row, never part of the keyword. A
  // message of pictures alone is not answered and gets no row.
  ASSERT_TRUE(control().onebot_send_frame(private_frame(
      friend_b, "[CQ:face,id=178]hel[CQ:image,file=x.jpg,url=http://a/b&#44;c]lo", 101)));
  ASSERT_TRUE(control().onebot_send_frame(private_frame(
      friend_b, nlohmann::json::array({{{"type", "image"}, {"data", {{"file", "y.jpg"}}}}}), 102)));
  ASSERT_TRUE(control().onebot_send_frame(private_frame(
      friend_b,
      nlohmann::json::array({{{"type", "at"}, {"data", {{"qq", std::to_string(self_id)}}}},
                             {{"type", "text"}, {"data", {{"text", "hello"}}}}}),
      103)));
  ASSERT_TRUE(wait_rows(4));
  EXPECT_EQ(sent_texts(4), (std::vector<std::string>{"escaped", "escaped", "world", "world"}));
  auto rows = event_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], "a[b]&c");
  EXPECT_EQ(rows[1][1], "a[b]&c");
  EXPECT_EQ(rows[2][1], std::string("[表情]hel[图片]lo"));
  EXPECT_EQ(rows[3][1], "[@" + std::to_string(self_id) + "]hello");
  EXPECT_EQ(rows[3][4], "world");
}

// Long messages (past the size whose texts are read straight from the frame) in both forms
// are shown and kept whole: the row holds the text, the history line holds it escaped, byte
// for byte, whether the text is taken as it came or made from segments and escapes.
TEST_P(OneBotTest, ALongMessagesRowAndHistoryLineHoldItsWholeText) {
  struct Case {
    const char* name;
    nlohmann::json message;
    std::string shown;
  };
  const std::string body = std::string(70000, 'x') + "中文 emoji 😀" + std::string(30000, 'y');
  const std::string lines = "first\tline\r\n" + body + "\\end";
  const Case cases[] = {
      {"array, one text", nlohmann::json::array({{{"type", "text"}, {"data", {{"text", body}}}}}),
       body},
      {"string, plain", lines, lines},
      {"string, escapes", "a&amp;" + body + "&#91;z&#93;", "a&" + body + "[z]"},
      {"array, text around a picture",
       nlohmann::json::array({{{"type", "text"}, {"data", {{"text", body}}}},
                              {{"type", "image"}, {"data", {{"file", "p.jpg"}}}},
                              {{"type", "text"}, {"data", {{"text", "end"}}}}}),
       body + "[图片]end"},
  };
  ASSERT_TRUE(connect()) << status();
  int id = 300;
  for (const Case& c : cases) {
    ASSERT_TRUE(control().onebot_send_frame(private_frame(friend_a, c.message, ++id))) << c.name;
  }
  ASSERT_TRUE(wait_rows(4));
  const auto rows = event_rows();
  ASSERT_EQ(rows.size(), 4u);
  std::string history;
  ASSERT_TRUE(wait_until([&] {
    history = history_text(home);
    return std::count(history.begin(), history.end(), '\n') >= 4;
  }));
  for (std::size_t k = 0; k < 4; ++k) {
    const Case& c = cases[k];
    EXPECT_TRUE(rows[k][1] == c.shown) << c.name << ": " << rows[k][1].size() << " bytes";
    EXPECT_EQ(rows[k][4], std::string("不懂")) << c.name;
    const std::string line =
        "\t" + std::to_string(friend_a) + "\t" + history_field(c.shown) + "\t" + "不懂" + "\t\n";
    EXPECT_NE(history.find(line), std::string::npos) << c.name;
  }
}

// Many messages of two friends, answered from the kept rules where they are read: each
// friend's replies go out in the order of its messages. A rule saved meanwhile (a new, young
// file) answers the very next message, and the ones after it keep their order while the
// worker reads the file and then hands the answering back.
TEST_P(OneBotTest, ManyMessagesKeepEachFriendsOrderAcrossASavedRule) {
  std::string rules;
  for (int i = 0; i < 40; ++i) {
    rules += "[n" + std::to_string(i) + "]\r\n回复内容=r" + std::to_string(i) + "\r\n";
  }
  write_rules(rules);
  // The guards would hold many of one friend's sixty replies a minute.
  config.settings.text += "[reply]\r\nper_friend_limit=0\r\nsame_reply_limit=0\r\n";
  ASSERT_TRUE(connect()) << status();
  std::vector<std::pair<std::uint64_t, std::string>> burst;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    burst.push_back({friend_a, "n" + std::to_string(i)});
    burst.push_back({friend_b, "n" + std::to_string(39 - i)});
    expected.push_back("r" + std::to_string(i));
  }
  ASSERT_EQ(control().send_friend_messages(burst), "");
  ASSERT_TRUE(wait_rows(80));

  ASSERT_TRUE(write_rule(rule_file_path(home), "n0", "saved"));
  std::vector<std::pair<std::uint64_t, std::string>> after;
  for (int i = 0; i < 20; ++i) after.push_back({friend_a, "n" + std::to_string(i)});
  ASSERT_EQ(control().send_friend_messages(after), "");
  ASSERT_TRUE(wait_rows(100));
  // Old again: the kept rules answer once more.
  age_rules();
  ASSERT_EQ(control().send_friend_message(friend_b, "n0"), "");
  ASSERT_TRUE(wait_rows(101));

  auto sent = control().wait_for_sent(101, seconds(15));
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->size(), 101u);
  std::map<std::uint64_t, std::vector<std::string>> sent_to;
  for (const auto& message : *sent) sent_to[message.friend_uin].push_back(message.text);
  std::vector<std::string> to_a = expected;
  to_a.push_back("saved");
  // The other rules stay as they were.
  for (int i = 1; i < 20; ++i) to_a.push_back("r" + std::to_string(i));
  std::vector<std::string> to_b(expected.rbegin(), expected.rend());
  to_b.push_back("saved");
  EXPECT_EQ(sent_to[friend_a], to_a);
  EXPECT_EQ(sent_to[friend_b], to_b);
  EXPECT_EQ(event_row_count(), 101);
}

TEST_P(OneBotTest, OwnGroupAndRepeatedMessagesAreNotAnswered) {
  ASSERT_TRUE(connect()) << status();
  // The bot's own account gets a row that says why it got no reply, as over the web client.
  // Its sent-message echo, a group message, a temporary session, an unknown post type and
  // garbage text get neither a row nor a reply.
  ASSERT_TRUE(control().onebot_send_frame(private_frame(self_id, "hello", 201)));
  ASSERT_TRUE(control().onebot_send_frame(private_frame(friend_a, "hello", 202, "message_sent")));
  ASSERT_TRUE(
      control().onebot_send_frame(private_frame(friend_a, "hello", 203, "message", "group")));
  nlohmann::json temporary = nlohmann::json::parse(private_frame(friend_a, "hello", 204));
  temporary["sub_type"] = "group";
  ASSERT_TRUE(control().onebot_send_frame(temporary.dump()));
  ASSERT_TRUE(control().onebot_send_frame(R"({"post_type":"brand_new","self_id":1})"));
  ASSERT_TRUE(control().onebot_send_frame("not json at all"));
  // The same message delivered twice is answered once; ids count as texts too.
  std::string twice = private_frame(friend_b, "hello", 205);
  ASSERT_TRUE(control().onebot_send_frame(twice));
  ASSERT_TRUE(control().onebot_send_frame(twice));
  nlohmann::json as_texts = nlohmann::json::parse(private_frame(friend_b, "mute", 206));
  as_texts["user_id"] = std::to_string(friend_b);
  as_texts["message_id"] = "206";
  ASSERT_TRUE(control().onebot_send_frame(as_texts.dump()));

  ASSERT_TRUE(wait_rows(3));
  // Anything else would have been answered by now: one more message comes after them all.
  ASSERT_EQ(control().send_friend_message(friend_a, "last"), "");
  ASSERT_TRUE(wait_rows(4));
  EXPECT_EQ(sent_texts(2), (std::vector<std::string>{"world", std::string("不懂")}));
  auto rows = event_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][2], std::to_string(self_id));
  EXPECT_EQ(rows[0][4], std::string("[未发送：本机账号] world"));
  EXPECT_EQ(rows[1][2], std::to_string(friend_b));
  EXPECT_EQ(rows[2][1], "mute");
  EXPECT_EQ(rows[3][1], "last");
  EXPECT_TRUE(control().sent_messages().value_or(std::vector<SimLogEntry>{}).size() == 2u);
}

TEST_P(OneBotTest, TheTransportInterfaceNamesTheAccountSendsAndFetchesTheFriendsAgain) {
  ASSERT_TRUE(connect());
  Transport& transport = bot().transport();
  EXPECT_EQ(transport.account(), std::to_string(self_id));
  EXPECT_EQ(transport.state().phase, connected_text());
  EXPECT_FALSE(transport.state().given_up);

  const SendResult sent = transport.send_reply(std::to_string(friend_a), "hi");
  EXPECT_EQ(sent.outcome, SendOutcome::kSent) << sent.reason;
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"hi"});

  const std::uint64_t lists = control().onebot_state()->api_calls_of("get_friend_list");
  transport.load_friends();
  EXPECT_TRUE(wait_until(
      [&] { return control().onebot_state()->api_calls_of("get_friend_list") == lists + 1; }));
}

TEST_P(OneBotTest, AnAddressOfOnlyTheApiOrOnlyTheEventsSaysWhichHalfIsMissing) {
  struct Case {
    std::string path;
    std::string note;  // "" for an address that carries both
  };
  const Case cases[] = {
      {"/api", "该地址(/api)只能调用接口，收不到消息，请改用根路径.."},
      {"/event/", "该地址(/event)只推送消息，无法回复，请改用根路径.."},
      {"/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string base = url(*sim_);
    while (base.ends_with('/')) base.pop_back();
    use_settings(base + c.path, "");
    if (c.note.empty()) {
      ASSERT_TRUE(connect()) << status();
      EXPECT_EQ(status().find("该地址"), std::string::npos) << status();
    } else {
      show_qr_command(bot());
      // The note stands beside the phase, whatever the phase says meanwhile.
      ASSERT_TRUE(wait_until([&] {
        return status().find(" " + c.note) != std::string::npos && !status().starts_with(c.note);
      })) << status();
    }
    drop_bot();
  }
}

TEST_P(OneBotTest, WrongOrMissingTokenIsRefusedAndTheStatusSaysSo) {
  ASSERT_EQ(control().configure_onebot({.token = std::string("s3cret")}), "");
  use_settings(url(*sim_), "wrong");
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return status() == std::string("令牌被拒绝.."); })) << status();
  EXPECT_TRUE(wait_until([&] { return bot().transport().state().given_up; }));
  EXPECT_EQ(bot().transport().state().phase, "令牌被拒绝..");
  auto state = control().onebot_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->refused, 1u);
  EXPECT_EQ(state->connections, 0u);
  // No retry with a token that cannot work.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(control().onebot_state()->handshakes, 1u);

  // The right token, at the next press.
  drop_bot();
  use_settings(url(*sim_), "s3cret");
  ASSERT_TRUE(connect()) << status();
  EXPECT_TRUE(control().onebot_state()->authorized_last);
  EXPECT_EQ(control().onebot_state()->token_source_last, "header");
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"world"});

  // None at all.
  drop_bot();
  use_settings(url(*sim_), "");
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return status() == std::string("令牌被拒绝.."); })) << status();
}

TEST_P(OneBotTest, ATokenFixedInTheSettingsFileCountsAtTheNextPress) {
  ASSERT_EQ(control().configure_onebot({.token = std::string("s3cret")}), "");
  const std::string path = home + "/tarnwick.ini";
  const auto write_settings = [&](const std::string& token) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[onebot]\r\nurl=" << url(*sim_) << "\r\ntoken=" << token << "\r\n";
  };
  write_settings("wrong");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  config.settings = read_settings_file(home);
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return status() == std::string("令牌被拒绝.."); })) << status();

  // The same program, the file mended: the next press reads it.
  write_settings("s3cret");
  ASSERT_TRUE(connect()) << status();
  EXPECT_TRUE(control().onebot_state()->authorized_last);
}

TEST_P(OneBotTest, WhatTheListOrTheQueueLeavesOutIsCountedInTheStatusBar) {
  config.friend_rows_limit = 2;
  ASSERT_TRUE(connect()) << status();
  EXPECT_EQ(bot().ui.list(ListId::kFriendList).row_count(), 2);
  const std::string listed = connected_text() + std::string(" 另有1位好友未列出..");
  // The note follows the list's answer, which may come after the connection shows.
  ASSERT_TRUE(wait_until([&] { return status() == listed; })) << status();

  // The worker waits for the account's answer after a reconnect while a flood comes in:
  // what the queue cannot hold is dropped and counted, not lost without a word.
  // The account's answer is held back and then sent behind the whole flood on the same
  // connection, so the flood is read before it however slow the machine.
  const std::uint64_t logins = control().onebot_state()->api_calls_of("get_login_info");
  ASSERT_TRUE(control().onebot_fault({.kind = "hold"}));
  ASSERT_TRUE(control().onebot_fault({.kind = "drop"}));
  ASSERT_TRUE(wait_until(
      [&] { return control().onebot_state()->api_calls_of("get_login_info") > logins; }, 15000));
  const std::size_t flood = OneBotLink::kMaxQueuedMessages + 76;
  ASSERT_EQ(control().send_friend_messages(
                std::vector<std::pair<std::uint64_t, std::string>>(flood, {friend_b, "hello"})),
            "");
  ASSERT_EQ(control().onebot_fault({.kind = "release"}), std::optional<std::size_t>(1));
  // The count grows while the flood is read: wait for the whole of it.
  const std::string dropped = listed + std::string(" 76条消息太多未回复..");
  EXPECT_TRUE(wait_until([&] { return status() == dropped; }, 30000)) << statuses();
  EXPECT_TRUE(wait_rows(static_cast<int>(OneBotLink::kMaxQueuedMessages)));
}

TEST_P(OneBotTest, ReconnectsAfterADropAndAnswersEachMessageOnce) {
  ASSERT_TRUE(connect()) << status();
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  ASSERT_EQ(sent_texts(1), std::vector<std::string>{"world"});
  std::uint64_t lists_before = control().onebot_state()->api_calls_of("get_friend_list");

  ASSERT_EQ(control().onebot_fault({.kind = "drop"}), std::optional<std::size_t>(1));
  ASSERT_TRUE(wait_until([&] { return saw_status_starting(std::string("连接断开，")); }));
  EXPECT_TRUE(saw_status(std::string("连接断开，1秒后重试..")) ||
              saw_status(std::string("连接断开，2秒后重试..")));
  ASSERT_TRUE(wait_until([&] { return status() == connected_text(); }, 15000)) << status();
  // The friend list is loaded again on the new connection.
  ASSERT_TRUE(wait_until([&] {
    return control().onebot_state()->api_calls_of("get_friend_list") == lists_before + 1;
  }));

  ASSERT_EQ(control().send_friend_message(friend_b, "hello"), "");
  ASSERT_TRUE(wait_rows(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sent_texts(2), (std::vector<std::string>{"world", "world"}));
  EXPECT_EQ(event_row_count(), 2);
}

TEST_P(OneBotTest, ReconnectsAfterTheImplementationRestarts) {
  auto first = std::make_unique<SimProcess>(std::vector<std::string>{"--friends", "2"});
  ASSERT_TRUE(first->ok()) << first->error();
  int port = tls() ? first->onebot_tls_port() : first->onebot_port();
  // Every simulator makes a CA of its own; the bot's CA file gets the successor's below.
  std::string ca_bundle = home + "/ca.pem";
  std::filesystem::copy_file(first->ca_path(), ca_bundle);
  use_settings(url(*first), "");
  config.ca_file = ca_bundle;
  ASSERT_TRUE(connect()) << status();

  first->stop();
  ASSERT_TRUE(wait_until([&] { return saw_status_starting(std::string("连接断开，")); }));
  std::string flag = tls() ? "--onebot-tls-port" : "--onebot-port";
  auto second = std::make_unique<SimProcess>(
      std::vector<std::string>{"--friends", "2", flag, std::to_string(port)});
  ASSERT_TRUE(second->ok()) << second->error();
  std::filesystem::copy_file(second->ca_path(), ca_bundle,
                             std::filesystem::copy_options::overwrite_existing);
  SimControl control2(*second);
  ASSERT_TRUE(wait_until([&] { return status().starts_with(std::string("已连接：")); }, 30000))
      << status();
  auto friends = control2.friends();
  ASSERT_TRUE(friends && !friends->empty());
  ASSERT_TRUE(wait_until([&] { return bot().ui.list(ListId::kFriendList).row_count() == 2; }));
  ASSERT_EQ(control2.send_friend_message(friends->front().uin, "hello"), "");
  auto sent = control2.wait_for_sent(1, seconds(15));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->front().text, "world");
  bot().stop_workers();
}

TEST_P(OneBotTest, AFriendListThatFailedIsFetchedAgainAfterAPause) {
  config.friend_list_retry_ms = 100;
  // Groups off, so that the failing calls below are the friend list's alone.
  config.settings.text += "[group]\r\nanswer=off\r\n";
  const std::string connected = "已连接：" + std::to_string(self_id);
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return status() == connected; }, 15000)) << status();
  ASSERT_TRUE(wait_until([&] { return bot().ui.list(ListId::kFriendList).row_count() > 0; }));
  const std::string failed_note = std::string(" 好友列表获取失败..");
  const std::uint64_t fetches = control().onebot_state()->api_calls_of("get_friend_list");
  // After the next connect the account is read, then the list fails twice.
  ASSERT_TRUE(control().onebot_fault({.kind = "slow", .count = 1, .delay_ms = 1}));
  ASSERT_TRUE(control().onebot_fault({.kind = "fail", .count = 2}));
  ASSERT_TRUE(control().onebot_fault({.kind = "drop"}));
  ASSERT_TRUE(wait_until([&] { return status() == connected + failed_note; }, 15000)) << status();
  // The second try fails too, the third brings the list, and the note goes.
  ASSERT_TRUE(wait_until([&] { return status() == connected; }, 15000)) << status();
  EXPECT_EQ(control().onebot_state()->api_calls_of("get_friend_list"), fetches + 3);
  EXPECT_GT(bot().ui.list(ListId::kFriendList).row_count(), 0);
}

TEST_P(OneBotTest, HeartbeatLossCountsAsALostConnection) {
  ASSERT_EQ(control().configure_onebot({.heartbeat_ms = 300}), "");
  ASSERT_TRUE(connect()) << status();
  // Heartbeats keep the connection: no loss while they come, then silence.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_FALSE(saw_status_starting(std::string("连接断开，")));
  ASSERT_TRUE(control().onebot_fault({.kind = "stop_heartbeats"}));
  ASSERT_TRUE(wait_until([&] { return saw_status_starting(std::string("连接断开，")); }, 10000));
  // Heartbeats back: the bot is connected again and answers.
  ASSERT_EQ(control().configure_onebot({.heartbeat_ms = 1000}), "");
  ASSERT_TRUE(wait_until([&] { return status() == connected_text(); }, 15000)) << status();
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"world"});
}

TEST_P(OneBotTest, AFailedSendIsMarkedInTheRowAndTheNextMessageGoesOn) {
  ASSERT_TRUE(connect()) << status();
  // The send and the reply step's one further try both fail.
  ASSERT_TRUE(control().onebot_fault({.kind = "fail", .count = 2, .retcode = 100}));
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  ASSERT_TRUE(wait_rows(1));
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  ASSERT_TRUE(wait_rows(2));
  auto rows = event_rows();
  EXPECT_EQ(rows[0][4], std::string("[发送失败：返回码100] world"));
  EXPECT_EQ(rows[1][4], "world");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"world"});
}

TEST_P(OneBotTest, ASendCutOffByALostConnectionIsUnconfirmedAndNeverSentTwice) {
  ASSERT_TRUE(connect()) << status();
  std::uint64_t sends_before = control().onebot_state()->api_calls_of("send_private_msg");
  ASSERT_TRUE(control().onebot_fault({.kind = "hold"}));
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  // The call is out and waits for its answer, which never comes, when the connection drops.
  ASSERT_TRUE(wait_until([&] {
    return control().onebot_state()->api_calls_of("send_private_msg") == sends_before + 1;
  }));
  const std::uint64_t handshakes = control().onebot_state()->handshakes;
  ASSERT_TRUE(control().onebot_fault({.kind = "drop"}));
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(event_rows()[0][4], std::string("[未确认] world"));
  // The row comes before the status says the link is down: wait for the new connection.
  ASSERT_TRUE(wait_until([&] { return control().onebot_state()->handshakes > handshakes; }, 15000));
  ASSERT_EQ(control().wait_for_onebot_connections(1, seconds(15)), "");
  ASSERT_TRUE(wait_until([&] { return status() == connected_text(); }, 15000)) << status();
  ASSERT_EQ(control().send_friend_message(friend_b, "hello"), "");
  ASSERT_TRUE(wait_rows(2));
  EXPECT_EQ(event_rows()[1][4], "world");
  // One call for each message: the cut-off one was not repeated.
  EXPECT_EQ(control().onebot_state()->api_calls_of("send_private_msg"), sends_before + 2);
}

// A send_private_msg answered only after the call's time-out (10 s): the other friend's
// reply goes out meanwhile, the same friend's next one waits for the outcome, the held row
// says the outcome is unknown, and nothing is sent again, not even once the late answer comes.
TEST_P(OneBotTest, AHeldCallHoldsUpOnlyItsOwnFriendAndIsUnconfirmedAfterItsTimeOut) {
  ASSERT_TRUE(connect()) << status();
  const std::uint64_t sends_before = control().onebot_state()->api_calls_of("send_private_msg");
  ASSERT_TRUE(control().onebot_fault({.kind = "slow", .count = 1, .delay_ms = 12000}));
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  ASSERT_TRUE(wait_until([&] {
    return control().onebot_state()->api_calls_of("send_private_msg") == sends_before + 1;
  }));
  ASSERT_EQ(control().send_friend_message(friend_a, "nothing known"), "");
  ASSERT_EQ(control().send_friend_message(friend_b, "hello"), "");

  // Friend b is answered while a's call waits; a's next reply is not sent before the
  // outcome of the one before it.
  auto first = control().wait_for_sent(1, seconds(5));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().friend_uin, friend_b);
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(event_rows()[0][2], std::to_string(friend_b));
  EXPECT_EQ(event_rows()[0][4], "world");
  EXPECT_EQ(control().onebot_state()->api_calls_of("send_private_msg"), sends_before + 2);

  // After the time-out: a's held reply is unconfirmed, and then a's next one goes out.
  ASSERT_TRUE(wait_rows(3));
  auto rows = event_rows();
  EXPECT_EQ(
      (std::vector<std::string>{rows[1][1], rows[1][2], rows[1][4]}),
      (std::vector<std::string>{"hello", std::to_string(friend_a), std::string("[未确认] world")}));
  EXPECT_EQ(
      (std::vector<std::string>{rows[2][1], rows[2][2], rows[2][4]}),
      (std::vector<std::string>{"nothing known", std::to_string(friend_a), std::string("不懂")}));

  // The late answer carries out the held call once; the row stays as it was and nothing is
  // repeated.
  auto all = control().wait_for_sent(3, seconds(10));
  ASSERT_TRUE(all);
  std::vector<std::string> to_a;
  for (const auto& message : *all) {
    if (message.friend_uin == friend_a) to_a.push_back(message.text);
  }
  EXPECT_EQ(to_a, (std::vector<std::string>{std::string("不懂"), "world"}));
  EXPECT_EQ(control().onebot_state()->api_calls_of("send_private_msg"), sends_before + 3);
  EXPECT_EQ(event_rows()[1][4], std::string("[未确认] world"));
  EXPECT_EQ(event_row_count(), 3);
}

// The implementation learns that the bot left on purpose: a Close frame, not a cut connection.
TEST_P(OneBotTest, StoppingTheBotSendsACloseFrame) {
  ASSERT_TRUE(connect()) << status();
  const std::uint64_t closes = control().onebot_state()->peer_closes;
  drop_bot();
  EXPECT_TRUE(
      wait_until([&] { return control().onebot_state()->peer_closes == closes + 1; }, 5000));
  EXPECT_EQ(control().wait_for_onebot_connections(0, seconds(5)), "");
}

TEST_P(OneBotTest, GarbageFramesNeitherCrashNorStopTheBot) {
  ASSERT_TRUE(connect()) << status();
  // Invalid JSON, a binary frame, numbers beyond 64 bits, nesting 100000 deep, 1 MiB of junk.
  ASSERT_EQ(control().onebot_fault({.kind = "garbage", .count = 5}), std::optional<std::size_t>(1));
  ASSERT_EQ(control().send_friend_message(friend_a, "hello"), "");
  EXPECT_EQ(sent_texts(1), std::vector<std::string>{"world"});
  // Read past, not a reason to drop the connection.
  EXPECT_EQ(status(), connected_text());
  EXPECT_EQ(control().onebot_state()->handshakes, 1u);
  EXPECT_TRUE(wait_rows(1));
}

TEST_P(OneBotTest, UnreachableServerUntrustedCertificateAndBadUrlAreReported) {
  // A port where nothing listens: the simulator's web port is no WebSocket either, so use a
  // closed one.
  int closed_port = 0;
  {
    SimProcess gone;
    ASSERT_TRUE(gone.ok());
    closed_port = gone.onebot_port();
  }
  use_settings((tls() ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(closed_port), "");
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return saw_status(std::string("无法连接，1秒后重试..")); }))
      << status();
  drop_bot();

  if (tls()) {
    // The simulator's certificate against the system's store, which lacks its authority.
    config.ca_file.clear();
    use_settings(url(*sim_), "");
    show_qr_command(bot());
    ASSERT_TRUE(wait_until([&] { return saw_status(std::string("证书无效，1秒后重试..")); }))
        << status();
    EXPECT_EQ(control().onebot_state()->connections, 0u);
    drop_bot();
  }

  use_settings("http://127.0.0.1:1/", "");
  show_qr_command(bot());
  EXPECT_EQ(status(), std::string("连接地址无效.."));
  EXPECT_EQ(event_row_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transport, OneBotTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? std::string("wss") : std::string("ws");
                         });

}  // namespace
}  // namespace tarnwick::test
