// The start command against the simulator: QR code, handshake, worker, friend list.

#include <thread>

#include "bot_harness.h"
#include "core/login_handshake.h"
#include "core/start_command.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

using LoginFlowTest = BotSimTest;

TEST_F(LoginFlowTest, ConfirmedCodeLogsInStartsOneWorkerAndListsTheFriends) {
  // The phone acts only once the bot has shown each state, so every status text is seen.
  std::string phone_error;
  std::thread phone([&] {
    auto shown = [&](const char8_t* text) {
      return wait_until([&] { return ui().status_text(0) == local(text); });
    };
    if (!shown(u8"等待验证...")) phone_error = "never waiting";
    if (phone_error.empty()) phone_error = control().scan();
    if (phone_error.empty() && !shown(u8"正在验证..")) phone_error = "never scanned";
    if (phone_error.empty()) phone_error = control().confirm();
  });
  show_qr_command(bot());
  phone.join();
  ASSERT_EQ(phone_error, "");

  std::vector<std::string> history = ui().status_history();
  history.erase(std::unique(history.begin(), history.end()), history.end());
  EXPECT_EQ(history, (std::vector<std::string>{local(u8"等待验证..."), local(u8"正在验证.."),
                                               local(u8"验证成功..")}));
  EXPECT_EQ(ui().picture().substr(1, 3), "PNG");
  EXPECT_EQ(bot().workers.size(), 1u);

  auto status = control().status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->channel_login);
  LoginSnapshot login = login_snapshot(bot().login);
  EXPECT_EQ(login.uin, std::to_string(status->uin));
  EXPECT_FALSE(login.ptwebqq.empty());
  EXPECT_FALSE(login.psessionid.empty());
  EXPECT_FALSE(login.vfwebqq.empty());
  EXPECT_NE(bot().login.client_cookies.text().find("ptwebqq="), std::string::npos);
  EXPECT_NE(bot().cookie_jar.text().find("ptwebqq="), std::string::npos);
  // check_sig is asked once and its redirect is not followed.
  EXPECT_EQ(control().request_count("/check_sig"), 1u);
  EXPECT_EQ(control().request_count("/proxy.html"), 0u);

  auto friends = control().friends();
  ASSERT_TRUE(friends);
  ASSERT_EQ(friends->size(), 3u);
  HeadlessReportList& list = ui().headless_list(ListId::kFriendList);
  ASSERT_EQ(list.row_count(), 3);
  for (int r = 0; r < 3; ++r) {
    const SimFriend& f = (*friends)[static_cast<std::size_t>(r)];
    EXPECT_EQ(list.get_cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(list.get_cell(r, 1), utf8_to_local(f.nick));
    EXPECT_EQ(list.get_cell(r, 2), std::to_string(f.uin));
    EXPECT_EQ(list.get_cell(r, 3), f.vip_level == 0 ? local(u8"不在线") : local(u8"在线"));
  }
}

TEST_F(LoginFlowTest, FiveThousandFriendsAllGetTheirRow) {
  SimSettings settings;
  settings.friends = 5000;
  ASSERT_EQ(control().configure(settings), "");
  ASSERT_TRUE(log_in());
  auto friends = control().friends();
  ASSERT_TRUE(friends);
  ASSERT_EQ(friends->size(), 5000u);
  ListRows rows = ui().headless_list(ListId::kFriendList).snapshot();
  ASSERT_EQ(rows.row_count(), 5000);
  for (int r = 0; r < 5000; r += 499) {
    const SimFriend& f = (*friends)[static_cast<std::size_t>(r)];
    EXPECT_EQ(rows.cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(rows.cell(r, 1), utf8_to_local(f.nick));
    EXPECT_EQ(rows.cell(r, 2), std::to_string(f.uin));
    EXPECT_EQ(rows.cell(r, 3), f.vip_level == 0 ? local(u8"不在线") : local(u8"在线"));
  }
}

TEST_F(LoginFlowTest, SecondLoginReplacesTheFriendRowsAndAddsAWorker) {
  ASSERT_TRUE(log_in());
  std::string first_session = login_snapshot(bot().login).psessionid;
  ASSERT_TRUE(log_in());
  EXPECT_EQ(bot().workers.size(), 2u);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 3);
  EXPECT_NE(login_snapshot(bot().login).psessionid, first_session);
}

TEST_F(LoginFlowTest, ExpiredCodeEndsTheLoginWithoutWorker) {
  std::thread phone([&] {
    wait_until([&] { return ui().status_text(0) == local(u8"等待验证..."); });
    control().expire_qr();
  });
  show_qr_command(bot());
  phone.join();
  EXPECT_EQ(ui().status_text(0), local(u8"二维码已经失效.."));
  EXPECT_EQ(bot().workers.size(), 0u);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 0);
}

TEST_F(LoginFlowTest, CodeNobodyScansExpiresAtTheLoginLimit) {
  config.qr_login_limit_ms = 300;
  ASSERT_FALSE(fetch_qr_image(bot()).empty());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(qr_login(bot()));
  EXPECT_EQ(ui().status_text(0), local(u8"二维码已经失效.."));
  EXPECT_EQ(ui().status_history().front(), local(u8"等待验证..."));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(control().request_count("/check_sig"), 0u);
}

TEST_F(LoginFlowTest, CheckSigLinkToAForeignHostIsNotFollowed) {
  SimSettings settings;
  settings.check_sig_host = "collector.example";
  ASSERT_EQ(control().configure(settings), "");
  EXPECT_FALSE(log_in());
  EXPECT_EQ(ui().status_text(0), local(u8"协议已经失效.."));
  EXPECT_EQ(control().request_count("/check_sig"), 0u);
  EXPECT_TRUE(login_snapshot(bot().login).vfwebqq.empty());
  EXPECT_TRUE(bot().login.client_cookies.text().empty());
}

TEST_F(LoginFlowTest, SilentLoginServerEndsTheLogin) {
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "close", 1), "");
  show_qr_command(bot());
  EXPECT_EQ(ui().status_text(0), local(u8"协议已经失效.."));
  EXPECT_EQ(bot().workers.size(), 0u);
}

TEST_F(LoginFlowTest, PressDuringTheHandshakeIsIgnored) {
  bool pressed = false;
  ui().set_wait_hook([&] {
    if (pressed) return;
    pressed = true;
    show_qr_command(bot());  // the button, handled inside the login's wait
  });
  std::thread phone([&] {
    wait_until([&] { return ui().status_text(0) == local(u8"等待验证..."); });
    control().scan_and_confirm();
  });
  show_qr_command(bot());
  phone.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(control().request_count("/ptqrshow"), 1u);
  EXPECT_EQ(bot().workers.size(), 1u);
}

TEST_F(LoginFlowTest, DestroyingTheContextEndsAWorkerInsideALongPoll) {
  SimSettings settings;
  settings.poll_hold_ms = 30000;
  ASSERT_EQ(control().configure(settings), "");
  ASSERT_TRUE(log_in());
  ASSERT_TRUE(wait_until([&] { return control().request_count("/channel/poll2") >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  bot().stop_workers();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(bot().workers.running(), 0u);
}

}  // namespace
}  // namespace tarnwick::test
