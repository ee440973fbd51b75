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
#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "core/start_command.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "text/encoding.h"
#include "ui/headless_window_ops.h"
#include "ui/rule_file.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using test::SimControl;
using test::SimProcess;

struct Figures {
  double median_ms = 0;
  double p99_ms = 0;
  std::size_t count = 0;
};

Figures figures(std::vector<double> samples) {
  Figures f;
  f.count = samples.size();
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  f.median_ms = samples[samples.size() / 2];
  f.p99_ms = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return f;
}

// Queues one message and waits for the reply to be accepted; milliseconds, or -1. The
// client gets time first to finish its cycle and wait in its next long poll, so the span
// starts with poll2's answer: after its reply the bot pauses 100 ms before it polls again.
double one_round(const SimControl& control, std::uint64_t from, std::uint64_t& since) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  if (!control.send_friend_message(from, "ping").empty()) return -1;
  auto sent = control.sent_messages(since, 10000);
  auto end = Clock::now();
  if (!sent || sent->empty()) return -1;
  since = sent->back().seq;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The floor's requests: one easy handle per request, certificate checked like the bot's.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string plain_post(const std::string& url, const std::string& body, const std::string& cookies,
                       const std::string& ca_file) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_COOKIE, cookies.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl.get());
  return answer;
}

// The floor: poll, and answer each message with the same text, until `stop`.
void plain_client(const Config& config, const LoginSnapshot& login, const std::string& cookies,
                  const std::atomic<bool>& stop) {
  const std::string poll_body = form_body(poll2_json(login.ptwebqq, login.psessionid), false);
  while (!stop) {
    std::string answer = plain_post(poll2_url(config), poll_body, cookies, config.ca_file);
    for (const PollMessage& m : read_poll_answer(answer).messages) {
      std::string body = form_body(send_json(m.sender, "pong", "1", login.psessionid), true);
      plain_post(send_url(config), body, cookies, config.ca_file);
    }
  }
}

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
  write_rule(rule_file_path(home.string()), "ping", "pong");

  HeadlessWindowOps ui;
  auto bot = std::make_unique<BotContext>(config, ui);
  std::thread phone([&] { control.scan_and_confirm(); });
  show_qr_command(*bot);
  phone.join();
  if (bot->workers.size() != 1) {
    std::fprintf(stderr, "login failed: %s\n", ui.status_text(0).c_str());
    return 1;
  }
  std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t since = 0;

  // Warm-up, then the bot.
  for (int i = 0; i < 10; ++i) one_round(control, from, since);
  std::vector<double> bot_samples;
  for (int i = 0; i < messages; ++i) {
    double ms = one_round(control, from, since);
    if (ms >= 0) bot_samples.push_back(ms);
  }
  LoginSnapshot login = login_snapshot(bot->login);
  std::string cookies = bot->login.client_cookies.text();
  bot->stop_workers();

  // The floor, with the same session.
  std::atomic<bool> stop{false};
  std::thread client([&] { plain_client(config, login, cookies, stop); });
  for (int i = 0; i < 10; ++i) one_round(control, from, since);
  std::vector<double> floor_samples;
  for (int i = 0; i < messages; ++i) {
    double ms = one_round(control, from, since);
    if (ms >= 0) floor_samples.push_back(ms);
  }
  stop = true;
  client.join();
  bot.reset();
  std::filesystem::remove_all(home);

  Figures b = figures(bot_samples);
  Figures f = figures(floor_samples);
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
