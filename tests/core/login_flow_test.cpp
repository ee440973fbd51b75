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
  // Each step of the phone thread runs only if every earlier step left phone_error empty, so the
  // first failure is the one reported and later steps are skipped.
  std::thread phone([&] {
    auto shown = [&](const char8_t* text) {
      return wait_until([&] { return ui().status_text(0) == utf8(text); });
    };
    if (!shown(u8"等待验证...")) phone_error = "never waiting";
    if (phone_error.empty()) phone_error = control().scan();
    if (phone_error.empty() && !shown(u8"正在验证..")) phone_error = "never scanned";
    if (phone_error.empty()) phone_error = control().confirm();
  });
  // run_start blocks this thread until the login ends, while the phone thread scans and confirms
  // alongside it.
  EXPECT_EQ(run_start(), LoginPhase::kOnline);
  phone.join();
  ASSERT_EQ(phone_error, "");

  // The statuses shown during the login, in order, must be exactly these four and no others.
  EXPECT_EQ(ui().distinct_status_history(),
            (std::vector<std::string>{std::string("正在获取二维码.."), std::string("等待验证..."),
                                      std::string("正在验证.."), std::string("验证成功..")}));
  // Bytes 1 to 3 of a PNG file's signature spell "PNG", so the picture shown is the QR image the
  // simulator served.
  EXPECT_EQ(ui().picture().substr(1, 3), "PNG");
  EXPECT_EQ(polling_workers(), 1);

  auto status = control().status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->channel_login);
  // All tokens are set after the login, and the bot's uin equals the number the simulator reports.
  LoginSnapshot login = login_snapshot(web().login);
  EXPECT_EQ(login.uin, std::to_string(status->uin));
  EXPECT_FALSE(login.ptwebqq.empty());
  EXPECT_FALSE(login.psessionid.empty());
  EXPECT_FALSE(login.vfwebqq.empty());
  EXPECT_NE(web().login.client_cookies.text().find("ptwebqq="), std::string::npos);
  EXPECT_NE(web().cookie_jar.text().find("ptwebqq="), std::string::npos);
  // check_sig is asked once and its redirect is not followed.
  EXPECT_EQ(control().request_count("/check_sig"), 1u);
  EXPECT_EQ(control().request_count("/proxy.html"), 0u);

  auto friends = control().friends();
  ASSERT_TRUE(friends);
  ASSERT_EQ(friends->size(), 3u);
  HeadlessReportList& list = ui().headless_list(ListId::kFriendList);
  ASSERT_EQ(list.row_count(), 3);
  // Each row holds a 1-based index, the nickname, the uin and an online mark that is 不在线 only when
  // the friend's vip_level is 0.
  for (int r = 0; r < 3; ++r) {
    const SimFriend& f = (*friends)[static_cast<std::size_t>(r)];
    EXPECT_EQ(list.get_cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(list.get_cell(r, 1), f.nick);
    EXPECT_EQ(list.get_cell(r, 2), std::to_string(f.uin));
    EXPECT_EQ(list.get_cell(r, 3), f.vip_level == 0 ? std::string("不在线") : std::string("在线"));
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
  // Stepping by 499 samples 11 rows, from 0 up to 4990.
  for (int r = 0; r < 5000; r += 499) {
    const SimFriend& f = (*friends)[static_cast<std::size_t>(r)];
    EXPECT_EQ(rows.cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(rows.cell(r, 1), f.nick);
    EXPECT_EQ(rows.cell(r, 2), std::to_string(f.uin));
    EXPECT_EQ(rows.cell(r, 3), f.vip_level == 0 ? std::string("不在线") : std::string("在线"));
  }
}

// A second login starts a further worker (2, not 1), replaces the friend rows (3, not 6) and gets
// a new psessionid.
TEST_F(LoginFlowTest, SecondLoginReplacesTheFriendRowsAndAddsAWorker) {
  ASSERT_TRUE(log_in());
  std::string first_session = login_snapshot(web().login).psessionid;
  ASSERT_TRUE(log_in());
  EXPECT_EQ(polling_workers(), 2);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 3);
  EXPECT_NE(login_snapshot(web().login).psessionid, first_session);
}

TEST_F(LoginFlowTest, ExpiredCodeEndsTheLoginWithoutWorker) {
  std::thread phone([&] {
    wait_until([&] { return ui().status_text(0) == std::string("等待验证..."); });
    control().expire_qr();
  });
  EXPECT_EQ(run_start(), LoginPhase::kExpired);
  phone.join();
  EXPECT_EQ(ui().status_text(0), std::string("二维码已经失效.."));
  EXPECT_EQ(polling_workers(), 0);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 0);
}

// Calls fetch_qr_image and qr_login directly instead of run_start. With a 300 ms limit and no
// scan, qr_login must return false well inside the 10 s bound, show the expired text after
// "等待验证...", and never request check_sig.
TEST_F(LoginFlowTest, CodeNobodyScansExpiresAtTheLoginLimit) {
  config.qr_login_limit_ms = 300;
  ASSERT_FALSE(fetch_qr_image(web()).empty());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(qr_login(web()));
  EXPECT_EQ(ui().status_text(0), std::string("二维码已经失效.."));
  EXPECT_EQ(ui().status_history().front(), std::string("等待验证..."));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(control().request_count("/check_sig"), 0u);
}

// When check_sig points to another host, the login fails with 登录校验失败, check_sig is never
// requested, and neither vfwebqq nor any client cookie is kept.
TEST_F(LoginFlowTest, CheckSigLinkToAForeignHostIsNotFollowed) {
  SimSettings settings;
  settings.check_sig_host = "collector.example";
  ASSERT_EQ(control().configure(settings), "");
  EXPECT_FALSE(log_in());
  EXPECT_EQ(ui().status_text(0), std::string("登录校验失败.."));
  EXPECT_EQ(control().request_count("/check_sig"), 0u);
  EXPECT_TRUE(login_snapshot(web().login).vfwebqq.empty());
  EXPECT_TRUE(web().login.client_cookies.text().empty());
}

TEST_F(LoginFlowTest, SilentLoginServerEndsTheLogin) {
  // The simulator closes the connection on the first /ptqrlogin, and the start ends as kNoAnswer.
  ASSERT_EQ(control().inject_fault("/ptqrlogin", "close", 1), "");
  EXPECT_EQ(run_start(), LoginPhase::kNoAnswer);
  EXPECT_EQ(ui().status_text(0), std::string("协议已经失效.."));
  EXPECT_EQ(polling_workers(), 0);
}

// A second press while the first start waits for a scan makes a second /ptqrshow request, a new
// login id and a new picture. Confirming that second code leads to online with one worker, and the
// start it replaced shows no failure text.
TEST_F(LoginFlowTest, PressDuringTheStartStartsOverWithANewCode) {
  show_qr_command(bot());
  ASSERT_TRUE(start_command_running(web()));
  ASSERT_EQ(control().wait_for_login_state("waiting", std::chrono::seconds(10)), "");
  // The sim's login exists from the code's request on; the picture follows its answer.
  ASSERT_TRUE(wait_until([&] { return !ui().picture().empty(); }));
  const auto first_code = ui().picture();
  const std::string first_login = control().status()->login_id;
  // The button again while the first start waits for a scan: a new code, a new login.
  show_qr_command(bot());
  ASSERT_TRUE(wait_until([&] { return control().request_count("/ptqrshow") == 2; }));
  ASSERT_TRUE(wait_until([&] {
    auto status = control().status();
    return status && status->login_id != first_login && status->login_state == "waiting";
  }));
  ASSERT_TRUE(wait_until([&] { return ui().picture() != first_code; }));
  ASSERT_EQ(control().scan_and_confirm(), "");
  ASSERT_TRUE(wait_until([&] { return !start_command_running(web()); }, 20000));
  EXPECT_EQ(login_phase(web()), LoginPhase::kOnline);
  EXPECT_EQ(polling_workers(), 1);
  // The start that gave way said nothing of its own: no failure text ever showed.
  for (const std::string& text : ui().status_history()) {
    EXPECT_NE(text, login_phase_text(LoginPhase::kExpired));
    EXPECT_NE(text, login_phase_text(LoginPhase::kNoAnswer));
  }
}

// show_qr_command returns on the presser thread before the login ends, so the test waits for
// start_command_running to turn false before checking the result.
TEST_F(LoginFlowTest, StartWorksFromAnyThread) {
  std::string phone_error;
  std::thread phone([&] { phone_error = control().scan_and_confirm(); });
  std::thread presser([&] { show_qr_command(bot()); });
  presser.join();
  ASSERT_TRUE(wait_until([&] { return control().request_count("/ptqrshow") == 1; }));
  ASSERT_TRUE(wait_until([&] { return !start_command_running(web()); }, 20000));
  phone.join();
  EXPECT_EQ(phone_error, "");
  EXPECT_EQ(login_phase(web()), LoginPhase::kOnline);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), 3);
}

// With a limit of 2 and 3 friends, only the first two rows are shown, in the simulator's order,
// and the status adds the count left out: 3 - 2 = 1.
TEST_F(LoginFlowTest, FriendsBeyondTheLimitAreCountedInTheStatus) {
  config.friend_rows_limit = 2;
  ASSERT_TRUE(log_in());
  auto friends = control().friends();
  ASSERT_TRUE(friends && friends->size() == 3u);
  ListRows rows = ui().headless_list(ListId::kFriendList).snapshot();
  ASSERT_EQ(rows.row_count(), 2);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(rows.cell(r, 0), std::to_string(r + 1));
    EXPECT_EQ(rows.cell(r, 2), std::to_string((*friends)[static_cast<std::size_t>(r)].uin));
  }
  EXPECT_EQ(ui().status_text(0), std::string("验证成功.. 另有1位好友未列出.."));
}

TEST_F(LoginFlowTest, DestroyingTheContextEndsAWorkerInsideALongPoll) {
  SimSettings settings;
  settings.poll_hold_ms = 30000;
  ASSERT_EQ(control().configure(settings), "");
  ASSERT_TRUE(log_in());
  ASSERT_TRUE(wait_until([&] { return control().request_count("/channel/poll2") >= 1; }));
  // The short pause lets the poll request be held by the simulator before stop_workers is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  bot().stop_workers();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(bot().workers.running(), 0u);
}

// For each step the simulator is reset, that step is slowed once by 20000, and a fresh BotContext
// starts the login; the phone scans only for steps that come after the scan. Once the step's
// request arrives, stop_workers must return within 5 s and leave no start running.
TEST_F(LoginFlowTest, StoppingTheContextEndsAStartInEveryStep) {
  // Each step's server answers only after 20 s: stopping (the window closing) ends the start
  // at once.
  const struct {
    const char* path;
    bool after_scan;
  } steps[] = {{"/ptqrshow", false},      {"/ptqrlogin", false},
               {"/check_sig", true},      {"/api/getvfwebqq", true},
               {"/channel/login2", true}, {"/api/get_user_friends2", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.path);
    ASSERT_EQ(control().reset(), "");
    ASSERT_EQ(control().inject_fault(step.path, "slow", 1, 20000), "");
    auto ctx = std::make_unique<BotContext>(config, ui());
    std::thread phone([&] {
      if (step.after_scan) control().scan_and_confirm();
    });
    show_qr_command(*ctx);
    EXPECT_TRUE(wait_until([&] { return control().request_count(step.path) == 1; }));
    phone.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    ctx->stop_workers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(start_command_running(ctx->web_client()));
  }
}

// forget_login clears all four tokens and both cookie stores.
TEST_F(LoginFlowTest, ExitCleanupForgetsTokensAndCookies) {
  ASSERT_TRUE(log_in());
  forget_login(bot());
  LoginSnapshot login = login_snapshot(web().login);
  EXPECT_EQ(login.ptwebqq + login.psessionid + login.uin + login.vfwebqq, "");
  EXPECT_EQ(web().login.client_cookies.text(), "");
  EXPECT_EQ(web().cookie_jar.text(), "");
}

}  // namespace
}  // namespace tarnwick::test
