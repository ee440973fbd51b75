// What writing the history costs each event, at 10 events a second: the reply step timed
// in-process with the history on against off (two contexts, their calls alternating, so both
// see the same machine), and the reply latency against the simulator with the history on
// against off (alternating phases), the first figure set beside the second.
//
//   tarnwick_bench_history_cost [events]   (default 200 per side)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/reply_step.h"
#include "core/start_command.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPace = std::chrono::milliseconds(100);  // 10 events a second

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}
double p99(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// The guards off, so that one friend may be answered "pong" any number of times.
std::string settings_text(bool history) {
  return std::string("[reply]\nsame_reply_limit=0\nper_friend_limit=0\n[history]\nenabled=") +
         (history ? "true" : "false") + "\n";
}

class AcceptingChannel : public ReplyChannel {
 public:
  SendResult send_reply(const std::string&, const std::string&) override {
    return {SendOutcome::kSent, {}};
  }
};

// Microseconds per call of the reply step for one message, history on and off.
void step_cost(const std::filesystem::path& home, int events, std::vector<double>& on,
               std::vector<double>& off) {
  HeadlessWindowOps ui_on;
  HeadlessWindowOps ui_off;
  Config config;
  config.home = home.string();
  config.settings.text = settings_text(true);
  BotContext with(config, ui_on);
  config.settings.text = settings_text(false);
  BotContext without(config, ui_off);
  AcceptingChannel channel;
  const std::vector<IncomingMessage> message{{"12345", "ping", {}}};
  auto time_one = [&](BotContext& ctx) {
    const auto start = Clock::now();
    answer_messages(ctx, message, channel);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  auto next = Clock::now();
  for (int k = 0; k < events + 10; ++k) {
    // Which goes first alternates too.
    const bool on_first = k % 2 == 0;
    const double a = time_one(on_first ? with : without);
    const double b = time_one(on_first ? without : with);
    if (k >= 10) {
      on.push_back(on_first ? a : b);
      off.push_back(on_first ? b : a);
    }
    next += kPace;
    std::this_thread::sleep_until(next);
  }
}

// Milliseconds from a friend's message entering the simulator to the reply being accepted,
// one message every 100 ms, for a bot with the history on or off.
bool reply_latency(const test::SimProcess& sim, const std::filesystem::path& home, bool history,
                   int events, std::vector<double>& samples) {
  test::SimControl control(sim);
  control.reset();
  Config config = test::sim_config(sim, home.string());
  config.qr_poll_interval_ms = 20;
  config.settings.text = settings_text(history);
  HeadlessWindowOps ui;
  BotContext bot(config, ui);
  std::thread phone([&] { control.scan_and_confirm(); });
  show_qr_command(bot);
  phone.join();
  if (bot.workers.size() != 1) {
    std::fprintf(stderr, "login failed: %s\n", ui.status_text(0).c_str());
    return false;
  }
  const std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t since = 0;
  auto next = Clock::now();
  for (int k = 0; k < events + 5; ++k) {
    const auto start = Clock::now();
    if (!control.send_friend_message(from, "ping").empty()) return false;
    auto sent = control.sent_messages(since, 10000);
    if (!sent || sent->empty()) return false;
    since = sent->back().seq;
    if (k >= 5) {
      samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    next += kPace;
    std::this_thread::sleep_until(next);
  }
  return true;
}

int run(int events) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("tarnwick-history-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  write_rule(rule_file_path(home.string()), "ping", "pong");

  std::vector<double> step_on;
  std::vector<double> step_off;
  step_cost(home, events, step_on, step_off);

  test::SimProcess sim({"--poll-hold-ms", "1000", "--friends", "3"});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  std::vector<double> latency_on;
  std::vector<double> latency_off;
  // Off, on, off, on: a drift of the machine's load falls on both.
  for (int phase = 0; phase < 4; ++phase) {
    const bool history = phase % 2 == 1;
    if (!reply_latency(sim, home, history, events / 2, history ? latency_on : latency_off)) {
      return 1;
    }
  }
  std::uintmax_t history_bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home / "history")) {
    history_bytes += entry.file_size();
  }
  std::filesystem::remove_all(home);

  const double added_us = median(step_on) - median(step_off);
  const double latency_ms = median(latency_off);
  std::printf("history cost at 10 events/s (%zu events per side; %ju bytes of history written)\n",
              step_on.size(), history_bytes);
  std::printf("  reply step in-process, history off: median %.1f us   p99 %.1f us\n",
              median(step_off), p99(step_off));
  std::printf("  reply step in-process, history on:  median %.1f us   p99 %.1f us\n",
              median(step_on), p99(step_on));
  std::printf("  reply latency (simulator), history off: median %.2f ms   p99 %.2f ms\n",
              latency_ms, p99(latency_off));
  std::printf("  reply latency (simulator), history on:  median %.2f ms   p99 %.2f ms\n",
              median(latency_on), p99(latency_on));
  if (latency_ms > 0) {
    std::printf("  added per event: %.1f us = %.2f%% of the reply latency (aim: within 5%%)\n",
                added_us, added_us / (latency_ms * 1000.0) * 100.0);
    std::printf("  latency ratio on/off: median %.3fx\n", median(latency_on) / latency_ms);
  }
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  return tarnwick::run(events);
}
