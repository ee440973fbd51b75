// The real windows over the real bot, against tarnwick-sim: the start button logs in and
// fills the friend list, friends' messages become event rows with the bot's replies, and a
// rule added in the keyword window answers from the worker's next cycle on.

#include <gtest/gtest.h>
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/bot_context.h"
#include "core/login_phase.h"
#include "core/start_command.h"
#include "core/web_client_status.h"
#include "qt_controls.h"
#include "qt_wait.h"
#include "rule_home.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "text/encoding.h"
#include "ui/main_window_links.h"
#include "ui/qt/keyword_config_window.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::RuleHome;
using test::SimControl;
using test::SimProcess;

class BotWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess({"--poll-hold-ms", "300", "--friends", "3"});
    control_ = new SimControl(*sim_);
  }
  static void TearDownTestSuite() {
    delete control_;
    delete sim_;
  }

  void SetUp() override {
    ASSERT_TRUE(sim_->ok()) << sim_->error();
    ASSERT_EQ(control_->reset(), "");
    home.write(
        "[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=发送你好试试\r\n"
        "[未知命令]\r\n回复内容=听不懂\r\n");
    config = test::sim_config(*sim_, home.folder());
    config.qr_poll_interval_ms = 50;
    ops.set_shell_open_hook([this](const std::string& address) { opened.push_back(address); });
    ops.set_end_program_handler([] {});
    bot = std::make_unique<BotContext>(config, ops);
    MainWindowSettings settings;
    settings.support_number = "10000";
    settings.website_address = "https://example.org/tarnwick";
    settings.support_link = support_chat_link(config.base_url(false, config.link_host), "10000");
    settings.group_link = group_join_link("123", "456");
    settings.rule_path = home.rule_path();
    settings.start_command = [this] { show_qr_command(*bot); };
    window = std::make_unique<MainWindow>(ops, settings);
    window->show();
  }

  void TearDown() override {
    // Workers waiting on the window must not hold up the join that ends them.
    ops.release_waiting_workers();
    window.reset();
    bot.reset();
  }

  // Presses "显二维码" and handles the window's events until the start has ended.
  LoginPhase press_start(int timeout_ms = 20000) {
    window->findChild<QPushButton*>(q(u8"按钮1"))->click();  // returns at once
    EXPECT_TRUE(wait_until([&] { return !start_command_running(bot->web_client()); }, timeout_ms));
    return login_phase(bot->web_client());
  }

  // Presses "显二维码" while the phone scans and confirms the code.
  void log_in() {
    std::string phone_error;
    std::thread phone([&] { phone_error = control_->scan_and_confirm(10s); });
    const LoginPhase phase = press_start();
    phone.join();
    ASSERT_EQ(phone_error, "");
    ASSERT_EQ(phase, LoginPhase::kOnline);
    ASSERT_EQ(bot->web_client().polling_workers.load(), 1);
  }

  // A friend writes; returns once the event row is there.
  void friend_writes(std::uint64_t from, const char8_t* text) {
    const int before = ops.list(ListId::kEventList).row_count();
    ASSERT_EQ(control_->send_friend_message(from, std::u8string_view(text)), "");
    ASSERT_TRUE(wait_until([&] { return ops.list(ListId::kEventList).row_count() > before; }))
        << "no event row for " << reinterpret_cast<const char*>(text);
  }

  // Closes the main window with the program's own end handler: the process ends with code 0
  // within seconds, whatever the workers are waiting for.
  void expect_closing_to_end_the_process_at_once() {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          // The child made a simulator and a home of its own and ends without tearing them
          // down.
          sim_->remove_folder();
          home.remove();
          ops.set_end_program_handler(nullptr);
          window->close();
          std::abort();  // not reached: closing ends the process
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }

  QString event_cell(int row, int column) {
    auto* view = window->findChild<ReportListView*>(q(u8"超级列表框2"));
    return view->model()->index(row, column).data().toString();
  }

  Config config;
  inline static SimProcess* sim_ = nullptr;
  inline static SimControl* control_ = nullptr;
  RuleHome home;
  QtWindowOps ops;
  std::unique_ptr<BotContext> bot;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> opened;
};

TEST_F(BotWindowTest, StartShowsTheCodeLogsInAndListsTheFriends) {
  log_in();
  EXPECT_FALSE(ops.picture().isNull());
  EXPECT_FALSE(window->findChild<QLabel*>(q(u8"图片框1"))->pixmap().isNull());
  EXPECT_EQ(ops.status_text(0), "验证成功..");

  const auto friends = control_->friends();
  ASSERT_TRUE(friends.has_value());
  auto* view = window->findChild<ReportListView*>(q(u8"超级列表框1"));
  ASSERT_EQ(view->model()->rowCount(), static_cast<int>(friends->size()));
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const auto& f = (*friends)[static_cast<std::size_t>(row)];
    EXPECT_EQ(view->model()->index(row, 0).data().toString(), QString::number(row + 1));
    EXPECT_EQ(view->model()->index(row, 1).data().toString(), QString::fromStdString(f.nick));
    EXPECT_EQ(view->model()->index(row, 2).data().toString(), QString::number(f.uin));
    EXPECT_EQ(view->model()->index(row, 3).data().toString(),
              f.online ? q(u8"在线") : q(u8"不在线"));
  }
  // The join link went out once, when the window was made; the login did not repeat it.
  EXPECT_EQ(std::count(opened.begin(), opened.end(), group_join_link("123", "456")), 1);
}

TEST_F(BotWindowTest, MessagesBecomeEventRowsInArrivalOrderWithTheReplies) {
  log_in();
  const auto friends = control_->friends();
  ASSERT_TRUE(friends && friends->size() >= 2);
  const std::uint64_t a = (*friends)[0].uin;
  const std::uint64_t b = (*friends)[1].uin;
  friend_writes(a, u8"你好");
  friend_writes(b, u8"help");
  friend_writes(a, u8"随便说说");

  const struct {
    const char8_t* text;
    std::uint64_t from;
    const char8_t* reply;
  } expected[] = {
      {u8"你好", a, u8"你好呀"}, {u8"help", b, u8"发送你好试试"}, {u8"随便说说", a, u8"听不懂"}};
  const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(event_cell(row, 0), QString::number(row + 1));
    EXPECT_EQ(event_cell(row, 1), q(expected[row].text));
    EXPECT_EQ(event_cell(row, 2), QString::number(expected[row].from));
    EXPECT_TRUE(clock.match(event_cell(row, 3)).hasMatch()) << event_cell(row, 3).toStdString();
    EXPECT_EQ(event_cell(row, 4), q(expected[row].reply));
  }
  const auto sent = control_->wait_for_sent(3, 10s);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ((*sent)[2].text, reinterpret_cast<const char*>(u8"听不懂"));
  EXPECT_EQ((*sent)[2].friend_uin, a);
}

TEST_F(BotWindowTest, RuleAddedInTheOpenKeywordWindowAnswersTheNextMessage) {
  log_in();
  const std::uint64_t from = (*control_->friends())[0].uin;
  friend_writes(from, u8"天气");
  EXPECT_EQ(event_cell(0, 4), q(u8"听不懂"));

  KeywordConfigWindow keywords(ops, home.rule_path(), "https://example.org/tarnwick", window.get());
  keywords.show();
  EXPECT_EQ(ops.list(ListId::kKeywordList).row_count(), 3);
  keywords.findChild<QLineEdit*>(q(u8"编辑框1"))->setText(q(u8"天气"));
  keywords.findChild<QPlainTextEdit*>(q(u8"编辑框2"))->setPlainText(q(u8"晴，微风"));
  keywords.findChild<QPushButton*>(q(u8"按钮1"))->click();
  EXPECT_EQ(keywords.findChild<QLabel*>(q(u8"透明标签2"))->text(), q(u8"写入成功!重启软件生效!"));
  EXPECT_EQ(ops.list(ListId::kKeywordList).get_cell(3, 1), std::string("天气"));

  // The window stays open; the worker reads the file in its next cycle.
  friend_writes(from, u8"天气");
  EXPECT_EQ(event_cell(1, 0), "2");
  EXPECT_EQ(event_cell(1, 4), q(u8"晴，微风"));
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The sanitizers make every access several times slower (AddressSanitizer took the first
// picture and the 10,000 friends past 70 ms where the plain build stays far below 50): the
// window thread's figures are printed there, not judged.
constexpr bool kJudgeTimes = false;
#else
constexpr bool kJudgeTimes = true;
#endif

// How the window's thread fared while this lived: a timer that should fire every millisecond
// reads the wall clock and the thread's CPU time at each tick. The widest CPU step between two
// ticks is the longest stretch of work without a return to the event loop (CPU time, so a
// shared machine that leaves the thread waiting for a core does not count); the widest wall
// step also shows a thread that sat waiting, for a request say.
class WindowThreadBusy {
 public:
  WindowThreadBusy() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double cpu = thread_cpu_ms();
      longest_cpu_ms_ = std::max(longest_cpu_ms_, cpu - last_cpu_ms_);
      last_cpu_ms_ = cpu;
      longest_gap_ms_ = std::max(longest_gap_ms_, since_.restart());
    });
    last_cpu_ms_ = thread_cpu_ms();
    since_.start();
    timer_.start(1);
  }
  double longest_busy_ms() const { return longest_cpu_ms_; }
  qint64 longest_gap_ms() const { return longest_gap_ms_; }
  void print(const std::string& what) const {
    std::printf("window thread: busy at most %.1f ms, longest gap %lld ms: %s\n", longest_cpu_ms_,
                static_cast<long long>(longest_gap_ms_), what.c_str());
  }

 private:
  static double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  }

  QTimer timer_;
  QElapsedTimer since_;
  double last_cpu_ms_ = 0;
  double longest_cpu_ms_ = 0;
  qint64 longest_gap_ms_ = 0;
};

TEST_F(BotWindowTest, WindowStaysResponsiveThroughEveryLoginFault) {
  // A server that answers each login step only after 1.5 s, one that drops the connection,
  // one that answers with an error page: the window's thread never waits for any of them.
  const struct {
    const char* path;
    const char* kind;
    LoginPhase phase;
  } cases[] = {
      {"/ptqrshow", "slow", LoginPhase::kOnline},
      {"/ptqrshow", "close", LoginPhase::kCodeFetchFailed},
      {"/ptqrlogin", "slow", LoginPhase::kOnline},
      {"/ptqrlogin", "close", LoginPhase::kNoAnswer},
      {"/check_sig", "slow", LoginPhase::kOnline},
      {"/check_sig", "http500", LoginPhase::kCheckSigFailed},
      {"/api/getvfwebqq", "slow", LoginPhase::kOnline},
      {"/api/getvfwebqq", "close", LoginPhase::kTokenFailed},
      {"/channel/login2", "slow", LoginPhase::kOnline},
      {"/channel/login2", "garbage", LoginPhase::kChannelFailed},
      {"/api/get_user_friends2", "slow", LoginPhase::kOnline},
  };
  // The window's first picture, first rows and first status texts pay one-off costs (fonts,
  // glyph caches, the first layout of each list), which a loaded machine stretches past the
  // limit; they come with any first login, not with a slow server, so one comes first here.
  log_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.kind);
    ASSERT_EQ(control_->reset(), "");
    // The reset ended the session of the case before: its worker tries the channel login
    // once more, says so and stops. Only then the fault, which it would take otherwise.
    ASSERT_TRUE(wait_until([&] { return bot->web_client().polling_workers.load() == 0; }));
    ASSERT_EQ(control_->inject_fault(c.path, c.kind, 1, 1500), "");
    std::thread phone([] { control_->scan_and_confirm(10s); });
    WindowThreadBusy busy;
    EXPECT_EQ(press_start(), c.phase);
    phone.join();
    EXPECT_EQ(ops.status_text(0), login_phase_text(c.phase));
    busy.print(std::string(c.path) + " " + c.kind);
    if (kJudgeTimes) {
      EXPECT_LT(busy.longest_busy_ms(), 50.0);
      // A slow step takes 1.5 s: a window that waited for it would show that gap.
      EXPECT_LT(busy.longest_gap_ms(), 1000);
    }
  }
}

TEST_F(BotWindowTest, TenThousandFriendsReachTheWindowInOneCall) {
  ASSERT_EQ(control_->configure({.friends = 10000}), "");
  auto* view = window->findChild<ReportListView*>(q(u8"超级列表框1"));
  // The whole list in one change of the model, not a row at a time: the view lays itself out
  // once. (How long the window thread was busy is printed, not judged: a loaded machine
  // stretches it.)
  int changes = 0;
  QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&] { ++changes; });
  QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++changes; });
  WindowThreadBusy busy;
  log_in();
  ASSERT_EQ(view->model()->rowCount(), 10000);
  EXPECT_EQ(view->model()->index(9999, 0).data().toString(), QStringLiteral("10000"));
  EXPECT_EQ(changes, 1);
  busy.print("10000 friends");
  control_->configure({.friends = 3});
}

TEST_F(BotWindowTest, ClosingTheWindowDuringASlowLoginStepEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(control_->inject_fault("/channel/login2", "slow", 1, 30000), "");
  std::thread phone([] { control_->scan_and_confirm(10s); });
  window->findChild<QPushButton*>(q(u8"按钮1"))->click();
  ASSERT_TRUE(wait_until([] { return control_->request_count("/channel/login2") == 1; }));
  phone.join();
  expect_closing_to_end_the_process_at_once();
}

TEST_F(BotWindowTest, ClosingTheWindowDuringALongPollEndsTheProcessWithCodeZero) {
  // The child runs this test afresh instead of forking a process full of threads, so no lock
  // that a worker held at the fork can hang it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(control_->configure({.poll_hold_ms = 30000}), "");
  log_in();
  ASSERT_EQ(control_->wait_for_channel_login(10s), "");
  expect_closing_to_end_the_process_at_once();
  control_->configure({.poll_hold_ms = 300});
}

}  // namespace
}  // namespace tarnwick
