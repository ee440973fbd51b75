// Reply latency: from a friend's message entering the simulator (a long poll is waiting, so
// poll2 answers at once) to the reply's send being accepted by it. The bot's figures stand
// beside a floor measured in the same run: a plain libcurl client that makes the same two
// requests (poll2, then send_buddy_msg2, each on a fresh connection as the bot's engine
// makes them) with the same session, and does nothing else in between.
//
//   tarnwick_bench_reply_latency [messages]   (default 300)

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "core/web_client_status.h"
#include "floor_client.h"
#include "latency_figures.h"
#include "message_rounds.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "text/encoding.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using test::SimControl;
using test::SimProcess;

int run(int messages) {
  SimProcess sim({"--poll-hold-ms", "1000", "--friends", "3"});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  Config config = test::sim_config(sim, home.string());
  config.qr_poll_interval_ms = 20;
  // One friend is answered "pong" hundreds of times here: without the loop and flood guards.
  config.settings.text = "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";
  write_rule(rule_file_path(home.string()), "ping", "pong");

  HeadlessWindowOps ui;
  auto bot = std::make_unique<BotContext>(config, ui);
  std::thread phone([&] { control.scan_and_confirm(); });
  show_qr_command(*bot);
  phone.join();
  // The start runs on a thread of its own; its end is the end of the login.
  while (start_command_running(bot->web_client()))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (login_phase(bot->web_client()) != LoginPhase::kOnline) {
    std::fprintf(stderr, "login failed: %s\n", ui.status_text(0).c_str());
    return 1;
  }
  std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t since = 0;

  // The client gets time first to finish its cycle and wait in its next long poll, so each
  // span starts with poll2's answer: after its reply the bot pauses 100 ms before it polls
  // again.
  constexpr int kSettleMs = 300;
  std::vector<double> bot_samples =
      bench::message_rounds(control, from, since, messages, kSettleMs);
  LoginSnapshot login = login_snapshot(bot->web_client().login);
  std::string cookies = bot->web_client().login.client_cookies.text();
  bot->stop_workers();

  // The floor, with the same session.
  std::atomic<bool> stop{false};
  std::thread client([&] { bench::run_floor_client(config, login, cookies, 0, stop); });
  std::vector<double> floor_samples =
      bench::message_rounds(control, from, since, messages, kSettleMs);
  stop = true;
  client.join();
  bot.reset();
  std::filesystem::remove_all(home);

  bench::LatencyFigures b = bench::latency_figures(bot_samples);
  bench::LatencyFigures f = bench::latency_figures(floor_samples);
  std::printf("reply latency over %zu messages (bot) / %zu (plain libcurl client)\n", b.count,
              f.count);
  std::printf("  bot:   median %.2f ms   p99 %.2f ms\n", b.median_ms, b.p99_ms);
  std::printf("  floor: median %.2f ms   p99 %.2f ms\n", f.median_ms, f.p99_ms);
  if (f.median_ms > 0 && f.p99_ms > 0) {
    std::printf("  ratio: median %.2fx   p99 %.2fx   (aim: within 1.5x)\n",
                b.median_ms / f.median_ms, b.p99_ms / f.p99_ms);
  }
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  int rc = tarnwick::run(messages);
  curl_global_cleanup();
  return rc;
}
