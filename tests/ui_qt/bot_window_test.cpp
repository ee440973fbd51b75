// The real windows over the real bot, against tarnwick-sim: the start button logs in and
// fills the friend list, friends' messages become event rows with the bot's replies, and a
// rule added in the keyword window answers from the worker's next cycle on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <chrono>
#include <memory>
#include <thread>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "qt_wait.h"
#include "rule_files.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "text/encoding.h"
#include "ui/main_window_links.h"
#include "ui/qt/keyword_config_window.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_window_ops.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::SimControl;
using test::SimProcess;

QString q(const char8_t* text) {
  return QString::fromUtf8(text);
}
std::string local(const char8_t* text) {
  return utf8_to_local(reinterpret_cast<const char*>(text));
}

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
    Config config = test::sim_config(*sim_, home.folder());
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

  // Presses "显二维码" while the phone scans and confirms the code.
  void log_in() {
    std::string phone_error;
    std::thread phone([&] { phone_error = control_->scan_and_confirm(10s); });
    window->findChild<QPushButton*>(q(u8"按钮1"))->click();  // returns after the login
    phone.join();
    ASSERT_EQ(phone_error, "");
    ASSERT_EQ(bot->workers.size(), 1u);
  }

  // A friend writes; returns once the event row is there.
  void friend_writes(std::uint64_t from, const char8_t* text) {
    const int before = ops.list(ListId::kEventList).row_count();
    ASSERT_EQ(control_->send_friend_message(from, std::u8string_view(text)), "");
    ASSERT_TRUE(wait_until([&] { return ops.list(ListId::kEventList).row_count() > before; }))
        << "no event row for " << reinterpret_cast<const char*>(text);
  }

  QString event_cell(int row, int column) {
    auto* view = window->findChild<QTreeView*>(q(u8"超级列表框2"));
    return view->model()->index(row, column).data().toString();
  }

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
  auto* view = window->findChild<QTreeView*>(q(u8"超级列表框1"));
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
  EXPECT_EQ(ops.list(ListId::kKeywordList).get_cell(3, 1), local(u8"天气"));

  // The window stays open; the worker reads the file in its next cycle.
  friend_writes(from, u8"天气");
  EXPECT_EQ(event_cell(1, 0), "2");
  EXPECT_EQ(event_cell(1, 4), q(u8"晴，微风"));
}

TEST_F(BotWindowTest, ClosingTheWindowDuringALongPollEndsTheProcessWithCodeZero) {
  // The child runs this test afresh instead of forking a process full of threads, so no lock
  // that a worker held at the fork can hang it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(control_->configure({.poll_hold_ms = 30000}), "");
  log_in();
  ASSERT_EQ(control_->wait_for_channel_login(10s), "");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        ops.set_end_program_handler(nullptr);
        window->close();
        std::abort();  // not reached: closing ends the process
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  control_->configure({.poll_hold_ms = 300});
}

}  // namespace
}  // namespace tarnwick
