// The fault matrix: every fault kind of the simulator on every path of the protocol, hitting
// the next request or the next 50, while a user presses "显二维码" and a friend writes. For
// each case it prints whether the bot survived (no start or stop outlived its bound), whether
// it recovered (online again and answering after at most a few dozen presses, as a user would
// press), how many of the friend's messages got no reply, and whether the status bar told the
// truth (its text is the one of the phase the login is in; online only with a channel session
// and a polling worker; no worker polling a login that failed).
//
//   tarnwick_bench_fault_matrix [counts...]   (default: 1 50)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/login_phase.h"
#include "core/start_command.h"
#include "core/web_client_status.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using test::SimControl;
using test::SimProcess;

constexpr int kMessages = 5;
constexpr int kMaxPresses = 60;
constexpr int kSlowMs = 100;

const char* const kPaths[] = {"/ptqrshow",
                              "/ptqrlogin",
                              "/check_sig",
                              "/api/getvfwebqq",
                              "/channel/login2",
                              "/api/get_self_info2",
                              "/api/get_user_friends2",
                              "/channel/poll2",
                              "/channel/send_buddy_msg2"};
const char* const kKinds[] = {"empty", "close", "slow", "garbage", "http500", "qr_expire"};

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The phone: scans and confirms every code the bot shows, until told to stop.
class Phone {
 public:
  explicit Phone(const SimControl& control)
      : thread_([this, &control] {
          while (!stop_) {
            auto status = control.status();
            if (status && status->has_login && status->login_state == "waiting") {
              control.scan(status->login_id);
              control.confirm(status->login_id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Phone() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Outcome {
  bool survived = true;
  bool recovered = false;
  int presses = 0;
  int replies_lost = 0;
  bool truthful = true;
};

// Whether the status bar and the bot agree with the service about the login.
bool status_truthful(BotContext& bot, HeadlessWindowOps& ui, const SimControl& control) {
  const LoginPhase phase = login_phase(bot.web_client());
  const std::string text = ui.status_text(0);
  if (text.rfind(login_phase_text(phase), 0) != 0) return false;
  auto status = control.status();
  if (!status) return false;
  if (phase == LoginPhase::kOnline) {
    return status->channel_login && bot.web_client().polling_workers.load() >= 1;
  }
  return bot.web_client().polling_workers.load() == 0;
}

Outcome run_case(const SimControl& control, const Config& config, const char* path,
                 const char* kind, int count) {
  Outcome out;
  control.reset();
  control.inject_fault(path, kind, count, kSlowMs);
  HeadlessWindowOps ui;
  auto bot = std::make_unique<BotContext>(config, ui);
  {
    Phone phone(control);
    while (out.presses < kMaxPresses) {
      ++out.presses;
      show_qr_command(*bot);
      if (!wait_until([&] { return !start_command_running(bot->web_client()); }, 60000)) {
        out.survived = false;
        break;
      }
      if (!status_truthful(*bot, ui, control)) out.truthful = false;
      if (login_phase(bot->web_client()) == LoginPhase::kOnline) break;
    }
  }
  if (out.survived && login_phase(bot->web_client()) == LoginPhase::kOnline) {
    auto friends = control.friends();
    const std::uint64_t from = friends && !friends->empty() ? friends->front().uin : 0;
    for (int i = 0; i < kMessages; ++i) {
      control.send_friend_message(from, "ping");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The friend writes again now and then until the bot answers: it has recovered once the
    // service works again (a fault on 50 requests takes a while to pass).
    const auto give_up = Clock::now() + std::chrono::seconds(90);
    std::uint64_t since = 0;
    while (!out.recovered && Clock::now() < give_up) {
      control.send_friend_message(from, "again");
      const auto next = Clock::now() + std::chrono::milliseconds(1500);
      while (!out.recovered && Clock::now() < next) {
        auto sent = control.sent_messages(since, 500);
        if (!sent) break;
        for (const auto& e : *sent) {
          since = std::max(since, e.seq);
          out.recovered = out.recovered || e.text == "again-ok";
        }
      }
    }
    auto sent = control.sent_messages();
    const auto pongs = sent ? std::count_if(sent->begin(), sent->end(),
                                            [](const auto& e) { return e.text == "pong"; })
                            : 0;
    out.replies_lost = kMessages - static_cast<int>(pongs);
    // A session that went away on the way must have said so.
    if (!status_truthful(*bot, ui, control)) out.truthful = false;
  } else {
    out.replies_lost = kMessages;
  }
  const auto stop_start = Clock::now();
  bot->stop_workers();
  if (Clock::now() - stop_start > std::chrono::seconds(5)) out.survived = false;
  return out;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 50};

  SimProcess sim({"--poll-hold-ms", "300", "--friends", "3"});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("tarnwick-fault-matrix-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  {
    std::ofstream rules(rule_file_path(home.string()), std::ios::binary);
    rules << "[ping]\r\n回复内容=pong\r\n[again]\r\n回复内容=again-ok\r\n";
  }
  Config config = test::sim_config(sim, home.string());
  config.qr_poll_interval_ms = 20;
  config.qr_login_limit_ms = 5000;
  config.login_step_limit_ms = 3000;
  // The friend sends the same text again and again: no loop or flood guard.
  config.settings.text = "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";

  std::printf("%-26s %-9s %5s  %-8s %-9s %7s %12s %8s\n", "path", "kind", "count", "survived",
              "recovered", "presses", "replies lost", "truthful");
  int cases = 0;
  int survived = 0;
  int recovered = 0;
  int truthful = 0;
  int lost = 0;
  for (int count : counts) {
    for (const char* path : kPaths) {
      for (const char* kind : kKinds) {
        const Outcome o = run_case(control, config, path, kind, count);
        ++cases;
        survived += o.survived;
        recovered += o.recovered;
        truthful += o.truthful;
        lost += o.replies_lost;
        std::printf("%-26s %-9s %5d  %-8s %-9s %7d %12d %8s\n", path, kind, count,
                    o.survived ? "yes" : "NO", o.recovered ? "yes" : "NO", o.presses,
                    o.replies_lost, o.truthful ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
  }
  std::printf("\n%d cases: survived %d, recovered %d, status truthful %d, replies lost %d of %d\n",
              cases, survived, recovered, truthful, lost, cases * kMessages);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
