// The OneBot transport's costs beside a bare WebSocket client on the same library, measured
// in the same run against the simulator's OneBot endpoint:
//
//  - reply latency: from a friend's message entering the simulator (which sends the message
//    event at once) to the reply's send_private_msg being recorded by it;
//  - idle cost: CPU time and context switches (wake-ups) of this process over a span with
//    nothing but heartbeats on the connection.
//
// The bare client is the floor: a blocking Beast WebSocket that parses each frame and, for a
// private message, writes send_private_msg with the reply at once, and does nothing else.
//
//   tarnwick_bench_onebot [messages] [idle_seconds] [heartbeat_ms]   (default 300 60 1000)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "latency_figures.h"
#include "message_rounds.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "ui/headless_window_ops.h"
#include "rules/rule_file.h"

namespace tarnwick {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using test::SimControl;
using test::SimProcess;

struct Usage {
  double cpu_ms = 0;
  long switches = 0;
};

Usage usage_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

Usage idle_cost(int seconds) {
  Usage before = usage_now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Usage after = usage_now();
  return {after.cpu_ms - before.cpu_ms, after.switches - before.switches};
}

// The floor: answers every private message event with "pong", on its own thread.
class BareClient {
 public:
  BareClient(int port) : ws_(ioc_) {
    tcp::endpoint target(boost::asio::ip::make_address("127.0.0.1"),
                         static_cast<unsigned short>(port));
    beast::get_lowest_layer(ws_).connect(target);
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws_.text(true);
    thread_ = std::thread([this] { loop(); });
  }
  ~BareClient() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
  }

 private:
  void loop() {
    beast::flat_buffer buffer;
    std::uint64_t echo = 0;
    while (true) {
      beast::error_code ec;
      ws_.read(buffer, ec);
      if (ec) return;
      auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      buffer.consume(buffer.size());
      if (!frame.is_object() || frame.value("post_type", "") != "message" ||
          frame.value("message_type", "") != "private") {
        continue;
      }
      nlohmann::json call = {
          {"action", "send_private_msg"},
          {"params",
           {{"user_id", frame["user_id"]},
            {"message",
             nlohmann::json::array({{{"type", "text"}, {"data", {{"text", "pong"}}}}})}}},
          {"echo", std::to_string(++echo)}};
      ws_.write(boost::asio::buffer(call.dump()), ec);
      if (ec) return;
    }
  }

  boost::asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  std::thread thread_;
};

bool wait_for(const std::function<bool()>& done, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void print_latency(const char* name, const bench::LatencyFigures& f) {
  std::printf("  %-9s median %.3f ms   p99 %.3f ms   (%zu messages)\n", name, f.median_ms, f.p99_ms,
              f.count);
}

int run(int messages, int idle_seconds, int heartbeat_ms) {
  SimProcess sim({"--friends", "2", "--onebot-heartbeat-ms", std::to_string(heartbeat_ms)});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  Config config = test::sim_config(sim, home.string());
  // The guards would hold back hundreds of equal replies to one friend: off, as in the
  // web-client latency benchmark.
  config.settings.text = "[onebot]\r\nurl=" + sim.onebot_url() +
                         "\r\n[reply]\r\nsame_reply_limit=0\r\nper_friend_limit=0\r\n";
  write_rule(rule_file_path(home.string()), "ping", "pong");
  std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t since = 0;

  // Each side alone on the endpoint, twice in turn, so that drift of the machine falls on
  // both.
  std::vector<double> bot_samples;
  std::vector<double> bare_samples;
  Usage bot_idle;
  Usage bare_idle;
  HeadlessWindowOps ui;
  for (int turn = 0; turn < 2; ++turn) {
    {
      auto bot = std::make_unique<BotContext>(config, ui);
      show_qr_command(*bot);
      if (!wait_for([&] { return ui.list(ListId::kFriendList).row_count() > 0; }, 15000)) {
        std::fprintf(stderr, "bot did not connect: %s\n", ui.status_text(0).c_str());
        return 1;
      }
      auto samples = bench::message_rounds(control, from, since, messages / 2, 20);
      bot_samples.insert(bot_samples.end(), samples.begin(), samples.end());
      if (turn == 0) bot_idle = idle_cost(idle_seconds);
    }
    control.wait_for_onebot_connections(0, std::chrono::seconds(10));
    {
      BareClient bare(sim.onebot_port());
      control.wait_for_onebot_connections(1, std::chrono::seconds(10));
      auto samples = bench::message_rounds(control, from, since, messages / 2, 20);
      bare_samples.insert(bare_samples.end(), samples.begin(), samples.end());
      if (turn == 0) bare_idle = idle_cost(idle_seconds);
    }
    control.wait_for_onebot_connections(0, std::chrono::seconds(10));
  }
  std::filesystem::remove_all(home);

  bench::LatencyFigures b = bench::latency_figures(bot_samples);
  bench::LatencyFigures f = bench::latency_figures(bare_samples);
  std::printf("OneBot reply latency (message event -> send_private_msg recorded), ws://\n");
  print_latency("bot:", b);
  print_latency("bare:", f);
  if (f.median_ms > 0 && f.p99_ms > 0) {
    std::printf("  ratio: median %.2fx   p99 %.2fx   (aim: within 1.2x)\n",
                b.median_ms / f.median_ms, b.p99_ms / f.p99_ms);
  }
  std::printf("idle over %d s, heartbeat every %d ms (whole process)\n", idle_seconds,
              heartbeat_ms);
  std::printf("  bot:   CPU %.1f ms   context switches %ld\n", bot_idle.cpu_ms, bot_idle.switches);
  std::printf("  bare:  CPU %.1f ms   context switches %ld\n", bare_idle.cpu_ms,
              bare_idle.switches);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;
  int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  int heartbeat_ms = argc > 3 ? std::max(100, std::atoi(argv[3])) : 1000;
  return tarnwick::run(messages, idle_seconds, heartbeat_ms);
}
