/*
 * Test support for running the bot against a simulator process, one per suite. SetUpTestSuite
 * starts it, each SetUp resets it, makes a fresh temporary home and builds a config pointing at
 * it. The bot is created on first use and destroyed in TearDown, so its workers stop before the
 * next reset. RecordingWindowOps stands in for the window, keeping every status text for later
 * checks.
 */
#include "bot_harness.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/start_command.h"
#include "rules/rule_file.h"
#include "sim_environment.h"
#include "text/encoding.h"

namespace tarnwick::test {

// Each text is kept, repeats included, before the inner window ops get it; the lock is released
// first, so that call runs unlocked.
void RecordingWindowOps::set_status_text(int part, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    history_.push_back(text);
  }
  HeadlessWindowOps::set_status_text(part, text);
}

std::vector<std::string> RecordingWindowOps::status_history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

// std::unique drops only adjacent repeats: {"a", "a", "b", "a"} becomes {"a", "b", "a"}.
std::vector<std::string> RecordingWindowOps::distinct_status_history() const {
  std::vector<std::string> history = status_history();
  history.erase(std::unique(history.begin(), history.end()), history.end());
  return history;
}

// The text must be null-terminated; its bytes are copied unchanged.
std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

std::unique_ptr<SimProcess> BotSimTest::sim_;
std::unique_ptr<SimControl> BotSimTest::control_;

void BotSimTest::SetUpTestSuite() {
  // Short long polls keep quiet cycles quick; the friend count is set per test.
  sim_ = std::make_unique<SimProcess>(
      std::vector<std::string>{"--poll-hold-ms", "300", "--friends", "3"});
  control_ = std::make_unique<SimControl>(*sim_);
}

void BotSimTest::TearDownTestSuite() {
  control_.reset();
  sim_.reset();
}

void BotSimTest::SetUp() {
  ASSERT_TRUE(sim_->ok()) << sim_->error();
  ASSERT_EQ(control_->reset(), "");
  ASSERT_TRUE(temp_.ok());
  home = temp_.path();
  config = sim_config(*sim_, home);
  config.qr_poll_interval_ms = 20;
}

void BotSimTest::TearDown() {
  bot_.reset();  // stops the workers before the simulator is reset for the next test
}

// Built on first call, not in SetUp, so a test can still change config before the bot reads it.
BotContext& BotSimTest::bot() {
  if (!bot_) bot_ = std::make_unique<BotContext>(config, ui_);
  return *bot_;
}

std::string BotSimTest::rule_path() const {
  return rule_file_path(home);
}

// A missing history folder sets error and yields no files, giving empty text; files are joined in
// sorted path order.
std::string history_text(const std::string& home) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/history", error))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

void BotSimTest::write_rules(const std::string& bytes) const {
  std::ofstream out(rule_path(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The phase is returned even if the wait timed out; the expectation records that failure.
LoginPhase BotSimTest::run_start(int timeout_ms) {
  show_qr_command(bot());
  EXPECT_TRUE(wait_until([&] { return !start_command_running(web()); }, timeout_ms));
  return login_phase(web());
}

bool BotSimTest::log_in() {
  std::string phone_error;
  // The phone runs on its own thread because run_start blocks until the login ends; it is joined
  // before phone_error is read.
  std::thread phone([&] { phone_error = control_->scan_and_confirm(); });
  LoginPhase phase = run_start();
  phone.join();
  EXPECT_EQ(phone_error, "");
  return phase == LoginPhase::kOnline;
}

int BotSimTest::polling_workers() {
  return web().polling_workers.load();
}

std::vector<std::vector<std::string>> event_list_rows(WindowOps& ui) {
  std::vector<std::vector<std::string>> rows;
  // Read in one window hop, so every row is seen with all five cells.
  ui.run_on_window_thread([&] {
    ReportList& list = ui.list(ListId::kEventList);
    for (int r = 0; r < list.row_count(); ++r) {
      std::vector<std::string> cells;
      for (int c = 0; c < 5; ++c) cells.push_back(list.get_cell(r, c));
      rows.push_back(std::move(cells));
    }
  });
  return rows;
}

std::vector<std::vector<std::string>> BotSimTest::event_rows() {
  return event_list_rows(ui_);
}

int BotSimTest::event_row_count() {
  return ui_.list(ListId::kEventList).row_count();
}

}  // namespace tarnwick::test
