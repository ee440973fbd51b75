#pragma once
// What the bot's tests against the simulator share: a simulator per test suite (reset for
// each test), a home folder per test, a window that records its status texts, and the steps
// of a login driven from the phone's side.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bot_context.h"
#include "core/web_client_status.h"
#include "sim_control.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "ui/headless_window_ops.h"
#include "wait_until.h"

namespace tarnwick::test {

// HeadlessWindowOps that also keeps every status text in order.
class RecordingWindowOps : public HeadlessWindowOps {
 public:
  void set_status_text(int part, const std::string& text) override;

  std::vector<std::string> status_history() const;
  // The history with repeats of the same text next to each other taken out.
  std::vector<std::string> distinct_status_history() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> history_;
};

// The event list's rows, five cells each, read on the window's thread.
std::vector<std::vector<std::string>> event_list_rows(WindowOps& ui);

// The bytes of a u8 literal.
std::string utf8(const char8_t* text);

// Every line of the history files under `home`, in file-name order.
std::string history_text(const std::string& home);

class BotSimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The bot's context, made on first use from `config` (tests may change it before).
  BotContext& bot();
  // The web client of bot().
  WebClient& web() { return bot().web_client(); }
  SimControl& control() { return *control_; }
  RecordingWindowOps& ui() { return ui_; }
  std::string rule_path() const;
  // Writes word.ini byte for byte.
  void write_rules(const std::string& bytes) const;

  // Presses the start button and waits until the start has ended (at most `timeout_ms`);
  // the login phase it ended in.
  LoginPhase run_start(int timeout_ms = 20000);
  // Runs the start command while the phone scans and confirms: true when it ended online.
  bool log_in();
  int polling_workers();
  // Ends the bot's context (its workers with it); bot() makes a new one.
  void new_context() { bot_.reset(); }
  // The event list's rows, top first: each row's five cells.
  std::vector<std::vector<std::string>> event_rows();
  int event_row_count();

  TempFolder temp_{"core"};
  Config config;
  std::string home;

  static std::unique_ptr<SimProcess> sim_;
  static std::unique_ptr<SimControl> control_;

 private:
  RecordingWindowOps ui_;
  std::unique_ptr<BotContext> bot_;
};

}  // namespace tarnwick::test
