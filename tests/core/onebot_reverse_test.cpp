// The OneBot transport in reverse mode: the bot listens and the implementation (the
// simulator, or a bare WebSocket client where a test needs a misbehaving one) connects to it.
// The same bot as in the forward mode: connect text, friend list, keyword answers, and a
// connection that comes back after a loss.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bot_harness.h"
#include "core/bot_context.h"
#include "core/start_command.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "text/encoding.h"
#include "ws_test_client.h"

namespace tarnwick::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class OneBotReverseTest : public ::testing::Test {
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
    ASSERT_EQ(control_->configure_onebot({.token = kToken}), "");
    ASSERT_TRUE(temp_.ok());
    home = temp_.path();
    config = sim_config(*sim_, home);
    config.settings.text =
        "[onebot]\r\nlisten=127.0.0.1:0\r\ntoken=" + std::string(kToken) + "\r\n";
    std::ofstream(rule_file_path(home), std::ios::binary)
        << "[hello]\r\n"
        << std::string("回复内容") << "=world\r\n";
    auto status = control_->status();
    ASSERT_TRUE(status);
    self_id = status->uin;
    auto friends = control_->friends();
    ASSERT_TRUE(friends && !friends->empty());
    friend_a = (*friends)[0].uin;
  }

  void TearDown() override {
    control_->onebot_dial(0);
    bot_.reset();
  }

  BotContext& bot() {
    if (!bot_) bot_ = std::make_unique<BotContext>(config, ui_);
    return *bot_;
  }
  std::string status() const { return ui_.status_text(0); }
  void drop_bot() { bot_.reset(); }
  // Whether the status bar showed `text`, among the status texts from number `from` on.
  bool saw_status(const std::string& text, std::size_t from = 0) const {
    std::vector<std::string> history = ui_.status_history();
    for (std::size_t i = from; i < history.size(); ++i) {
      if (history[i] == text) return true;
    }
    return false;
  }
  std::size_t status_count() const { return ui_.status_history().size(); }

  // Starts the bot and returns the port it listens on, read from "等待连接：127.0.0.1:N".
  int start_listening() {
    std::size_t from = status_count();
    show_qr_command(bot());
    const std::string prefix = std::string("等待连接：127.0.0.1:");
    int port = 0;
    wait_until([&] {
      std::vector<std::string> history = ui_.status_history();
      for (std::size_t i = from; i < history.size(); ++i) {
        if (history[i].starts_with(prefix)) port = std::stoi(history[i].substr(prefix.size()));
      }
      return port != 0;
    });
    return port;
  }
  // With the simulator's three groups, all answered in by default.
  std::string connected_text() const {
    return std::string("已连接：") + std::to_string(self_id) + "，在3个群中回复";
  }
  bool wait_connected() {
    return wait_until([&] { return status() == connected_text(); }, 15000) &&
           wait_until([&] { return bot().ui.list(ListId::kFriendList).row_count() > 0; });
  }
  // A friend says "hello"; true when the simulator gets "world" back over OneBot.
  bool answered(std::size_t sent_before) {
    if (control_->send_friend_message(friend_a, "hello") != "") return false;
    auto sent = control_->wait_for_sent(sent_before + 1, seconds(15));
    return sent && sent->size() == sent_before + 1 && sent->back().text == "world" &&
           sent->back().transport == "onebot";
  }

  static constexpr const char* kToken = "s3cret";
  TempFolder temp_{"obrev"};
  Config config;
  std::string home;
  std::uint64_t self_id = 0;
  std::uint64_t friend_a = 0;
  static std::unique_ptr<SimProcess> sim_;
  static std::unique_ptr<SimControl> control_;

 private:
  RecordingWindowOps ui_;
  std::unique_ptr<BotContext> bot_;
};

std::unique_ptr<SimProcess> OneBotReverseTest::sim_;
std::unique_ptr<SimControl> OneBotReverseTest::control_;

TEST_F(OneBotReverseTest, TheImplementationDialsInIsAnsweredAndComesBackAfterALoss) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "Event + API" : "Universal");
    int port = start_listening();
    ASSERT_NE(port, 0) << status();
    ASSERT_EQ(control_->onebot_dial(port, split), "");
    ASSERT_TRUE(wait_connected()) << status();
    ASSERT_TRUE(answered(0));

    // The connection breaks; the bot waits, the implementation comes back, replies go on.
    std::size_t from = status_count();
    ASSERT_TRUE(control_->onebot_fault({.kind = "drop"}));
    ASSERT_TRUE(wait_until([&] { return saw_status(std::string("连接断开，等待重连.."), from); }));
    ASSERT_TRUE(wait_until([&] { return status() == connected_text(); }, 15000)) << status();
    ASSERT_TRUE(answered(1));
    control_->onebot_dial(0);
    drop_bot();
    ASSERT_EQ(control_->reset(), "");  // the simulator's log of sent texts starts anew
    ASSERT_EQ(control_->configure_onebot({.token = kToken}), "");
  }
}

TEST_F(OneBotReverseTest, EveryClientMustPresentTheToken) {
  int port = start_listening();
  ASSERT_NE(port, 0) << status();
  struct Case {
    const char* what;
    std::string bearer;
    std::string target;
    int http_status;
  };
  const Case cases[] = {
      {"no token", "", "/", 401},
      {"wrong bearer", "guess", "/", 403},
      {"wrong query", "", "/?access_token=guess", 403},
      {"right bearer", kToken, "/", 101},
      {"right query", "", std::string("/?access_token=") + kToken, 101},
  };
  for (const Case& c : cases) {
    WsTestClient ws({.port = port, .target = c.target, .bearer = c.bearer});
    EXPECT_EQ(ws.http_status(), c.http_status) << c.what;
  }
}

TEST_F(OneBotReverseTest, ASecondAccountIsRefusedAndTheSameAccountReplacesItsConnection) {
  int port = start_listening();
  ASSERT_NE(port, 0) << status();
  auto as_account = [&](std::uint64_t account) {
    return WsClientOptions{
        .port = port,
        .bearer = kToken,
        .headers = {{"X-Self-ID", std::to_string(account)}, {"X-Client-Role", "Universal"}}};
  };
  auto first = std::make_unique<WsTestClient>(as_account(self_id));
  ASSERT_TRUE(first->ok()) << first->error();
  auto asks_login = [](const nlohmann::json& j) {
    return j.value("action", "") == "get_login_info";
  };
  // The first connection answers as an implementation does, so that the bot is connected.
  for (const char* action : {"get_login_info", "get_friend_list", "get_group_list"}) {
    auto call = first->next_json(
        seconds(5), [&](const nlohmann::json& j) { return j.value("action", "") == action; });
    ASSERT_TRUE(call) << action;
    nlohmann::json data = std::string(action) == "get_login_info"
                              ? nlohmann::json{{"user_id", self_id}, {"nickname", "bot"}}
                              : nlohmann::json::array();
    if (std::string(action) == "get_group_list") {
      for (int g = 1; g <= 3; ++g) data.push_back({{"group_id", 700000 + g}});
    }
    first->send_text(
        nlohmann::json{{"status", "ok"}, {"retcode", 0}, {"data", data}, {"echo", (*call)["echo"]}}
            .dump());
  }
  ASSERT_TRUE(wait_until([&] { return status() == connected_text(); })) << status();

  WsTestClient stranger(as_account(self_id + 1));
  EXPECT_EQ(stranger.http_status(), 403);
  ASSERT_TRUE(wait_until([&] {
    return status().find(std::string("已拒绝账号") + std::to_string(self_id + 1)) !=
           std::string::npos;
  })) << status();

  // The implementation reconnects while its old connection still looks open to the bot: the
  // new one takes over and the old one is closed.
  WsTestClient second(as_account(self_id));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(first->wait_closed(seconds(5)));
  // Calls go out on the new connection: the bot asks again for the account there.
  ASSERT_TRUE(second.next_json(seconds(5), asks_login));
  // A replacement is no loss: the status bar never said the connection broke.
  EXPECT_FALSE(saw_status(std::string("连接断开，等待重连..")));
}

TEST_F(OneBotReverseTest, IdleConnectionsAreBoundedAndDroppedAfterTheHandshakeLimit) {
  int port = start_listening();
  ASSERT_NE(port, 0) << status();
  namespace asio = boost::asio;
  asio::io_context ioc;
  auto bot_address = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                             static_cast<unsigned short>(port));
  // Connections that never send their upgrade request fill the bot's few places.
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<asio::ip::tcp::socket>(ioc));
    idle.back()->connect(bot_address);
  }
  // One more is closed at once.
  WsTestClient extra({.port = port, .bearer = kToken, .timeout = seconds(3)});
  EXPECT_FALSE(extra.ok());
  // The implementation keeps dialling; it gets in once the idle ones are dropped (10 s).
  ASSERT_EQ(control_->onebot_dial(port), "");
  ASSERT_TRUE(wait_connected()) << status();
  for (auto& socket : idle) {
    char byte = 0;
    boost::system::error_code ec;
    asio::read(*socket, asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec) << "an idle connection is still open";
  }
  ASSERT_TRUE(answered(0));
}

}  // namespace
}  // namespace tarnwick::test
