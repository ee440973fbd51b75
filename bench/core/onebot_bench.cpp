// The OneBot transport's costs beside bare WebSocket clients on the same library, measured
// in the same run against the simulator's OneBot endpoint, the sides taking turns (the bot
// both ways: dialling the endpoint, and listening while the simulator dials it):
//
//  - burst: 1,000 private messages queued at once (the simulator sends their events back to
//    back): replies per second, CPU time and context switches per message of the side's own
//    threads (the process's less the main thread's, which only drives and polls the
//    simulator), and beside it the whole process's CPU time;
//  - reply latency: from a friend's message entering the simulator (which sends the message
//    event at once) to the reply's send_private_msg being recorded by it;
//  - idle cost: CPU time and context switches (wake-ups) of this process over a span with
//    nothing but heartbeats on the connection.
//
// Each round's bursts are printed too (the spread the medians hide), with the share of the
// side's busiest thread; every second round takes the turns in the opposite order.
//
// The floors: Beast WebSockets that parse each frame and, for a private message, write
// send_private_msg with the reply at once, and do nothing else. The waiting floor (the
// figures' baseline) blocks on its reads and writes and reads until each call's answer has
// come, as a client that learns each reply's outcome must; the async floor does the same with
// asynchronous reads and writes on one thread, as the bot's client makes them (what the
// library's way of waiting costs, apart from the bot's own work); the bare floor blocks and
// never waits for an answer.
//
//   tarnwick_bench_onebot [messages] [idle_seconds] [heartbeat_ms] [rounds]
//   (default 300 60 1000 2)

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "latency_figures.h"
#include "message_rounds.h"
#include "onebot_floor_clients.h"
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

struct Usage {
  double cpu_ms = 0;
  long switches = 0;
};

Usage usage_of(int who) {
  rusage u{};
  getrusage(who, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

Usage usage_now() {
  return usage_of(RUSAGE_SELF);
}

// The whole process's usage, and the part of it that is not the calling (main) thread's.
// While a side is measured, the main thread only drives the simulator and polls it for the
// replies, which takes longer the longer a burst lasts; the other threads are the side's
// own (the bot's network thread and worker, or the floor's one thread).
struct SplitUsage {
  Usage process;
  Usage side;
};

SplitUsage split_usage_now() {
  const Usage process = usage_of(RUSAGE_SELF);
  const Usage main_thread = usage_of(RUSAGE_THREAD);
  return {process, {process.cpu_ms - main_thread.cpu_ms, process.switches - main_thread.switches}};
}

// Nanoseconds on a processor of each thread of this process but the calling one (the first
// field of its schedstat): which thread of a side the CPU time went to.
std::map<long, double> thread_cpu_ns() {
  std::map<long, double> threads;
  const long self = gettid();
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  while (dirent* entry = readdir(dir)) {
    const long tid = std::atol(entry->d_name);
    if (tid <= 0 || tid == self) continue;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
      double ns = 0;
      if (std::fscanf(file, "%lf", &ns) == 1) threads[tid] = ns;
      std::fclose(file);
    }
  }
  closedir(dir);
  return threads;
}

// The busiest thread's share of what the threads spent between two readings, in ms.
double busiest_thread_ms(const std::map<long, double>& before,
                         const std::map<long, double>& after) {
  double busiest = 0;
  for (const auto& [tid, ns] : after) {
    auto it = before.find(tid);
    busiest = std::max(busiest, ns - (it == before.end() ? 0 : it->second));
  }
  return busiest / 1e6;
}

Usage idle_cost(int seconds) {
  Usage before = usage_now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Usage after = usage_now();
  return {after.cpu_ms - before.cpu_ms, after.switches - before.switches};
}

bool wait_for(const std::function<bool()>& done, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

constexpr int kBurst = 1000;

struct Burst {
  double rate = 0;            // replies per second
  double cpu_ms = 0;          // per message, the side's own threads
  double switches = 0;        // per message, the side's own threads
  double process_cpu_ms = 0;  // per message, the whole process (the polling main thread too)
  double busiest_ms = 0;      // per message, the side's busiest thread (the bot's network one)
};

// Queues kBurst messages at once and waits for every reply.
std::optional<Burst> burst(const SimControl& control, std::uint64_t from, std::uint64_t& since) {
  std::vector<std::pair<std::uint64_t, std::string>> messages(kBurst, {from, "ping"});
  const SplitUsage before = split_usage_now();
  const std::map<long, double> threads_before = thread_cpu_ns();
  const auto start = Clock::now();
  if (!control.send_friend_messages(messages).empty()) return std::nullopt;
  auto sent = control.wait_for_sent(kBurst, std::chrono::seconds(120), since);
  const auto end = Clock::now();
  const SplitUsage after = split_usage_now();
  const double busiest = busiest_thread_ms(threads_before, thread_cpu_ns());
  if (!sent) return std::nullopt;
  since = sent->back().seq;
  const double seconds = std::chrono::duration<double>(end - start).count();
  return Burst{kBurst / seconds, (after.side.cpu_ms - before.side.cpu_ms) / kBurst,
               static_cast<double>(after.side.switches - before.side.switches) / kBurst,
               (after.process.cpu_ms - before.process.cpu_ms) / kBurst, busiest / kBurst};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One side's figures over the rounds.
struct Side {
  const char* name;
  std::vector<double> latency, rate, cpu, switches, process_cpu;
  // Each round's burst, in the order of the rounds.
  std::vector<std::optional<Burst>> bursts;
  // Each round's latency median, in ms.
  std::vector<double> round_latency;
  Usage idle;
  void add(const std::vector<double>& samples, const std::optional<Burst>& b) {
    latency.insert(latency.end(), samples.begin(), samples.end());
    bursts.push_back(b);
    round_latency.push_back(bench::latency_figures(samples).median_ms);
    if (!b) {
      std::fprintf(stderr, "%s: a burst did not complete\n", name);
      return;
    }
    rate.push_back(b->rate);
    cpu.push_back(b->cpu_ms);
    switches.push_back(b->switches);
    process_cpu.push_back(b->process_cpu_ms);
  }
};

void print_side(const Side& side, const Side& floor) {
  const bench::LatencyFigures l = bench::latency_figures(side.latency);
  const bench::LatencyFigures fl = bench::latency_figures(floor.latency);
  const double rate = median(side.rate), cpu = median(side.cpu);
  const double process_cpu = median(side.process_cpu);
  std::printf(
      "  %-15s burst %8.1f/s (%.2fx)  CPU/msg %.4f ms (%.2fx; process %.4f ms, %.2fx)  "
      "switches/msg %.2f  latency median %.3f ms (%.2fx) p99 %.3f ms (%.2fx)  (%zu messages)\n",
      side.name, rate, rate / std::max(median(floor.rate), 1e-9), cpu,
      cpu / std::max(median(floor.cpu), 1e-9), process_cpu,
      process_cpu / std::max(median(floor.process_cpu), 1e-9), median(side.switches), l.median_ms,
      l.median_ms / std::max(fl.median_ms, 1e-9), l.p99_ms, l.p99_ms / std::max(fl.p99_ms, 1e-9),
      l.count);
}

// Each round's bursts, beside that round's waiting floor: the spread that the medians hide.
void print_rounds(const std::vector<const Side*>& sides, const Side& floor) {
  std::printf(
      "per round: burst rate, CPU/msg of the side's own threads (of it the busiest thread's), "
      "switches/msg, latency median; ratios against the same round's waiting floor\n");
  for (std::size_t round = 0; round < floor.bursts.size(); ++round) {
    std::printf("  round %zu:", round + 1);
    const std::optional<Burst>& base = floor.bursts[round];
    for (const Side* side : sides) {
      const std::optional<Burst>& b =
          side->bursts.size() > round ? side->bursts[round] : std::optional<Burst>();
      if (!b || !base) {
        std::printf("  %s -", side->name);
        continue;
      }
      const double latency = side->round_latency[round];
      std::printf("  %s %.0f/s (%.2fx) %.4f ms (%.2fx; %.4f) %.2f %.3f ms (%.2fx)", side->name,
                  b->rate, b->rate / std::max(base->rate, 1e-9), b->cpu_ms,
                  b->cpu_ms / std::max(base->cpu_ms, 1e-9), b->busiest_ms, b->switches, latency,
                  latency / std::max(floor.round_latency[round], 1e-9));
    }
    std::printf("\n");
  }
}

// The port a listening bot shows in its status bar ("等待连接：127.0.0.1:N"); 0 when none.
int listening_port(const HeadlessWindowOps& ui) {
  const std::string prefix = "等待连接：127.0.0.1:";
  int port = 0;
  wait_for(
      [&] {
        std::string text = ui.status_text(0);
        if (text.starts_with(prefix)) port = std::atoi(text.c_str() + prefix.size());
        return port != 0;
      },
      15000);
  return port;
}

// One turn of the bot: connected by `config`'s settings (dialling, or listening while the
// simulator dials in), then the latency rounds and a burst.
bool bot_turn(Side& side, const Config& config, SimControl& control, std::uint64_t from,
              std::uint64_t& since, int per_round, bool measure_idle, int idle_seconds) {
  HeadlessWindowOps ui;
  auto ctx = std::make_unique<BotContext>(config, ui);
  show_qr_command(*ctx);
  if (config.settings.text.find("listen=") != std::string::npos) {
    int port = listening_port(ui);
    if (port == 0 || !control.onebot_dial(port).empty()) return false;
  }
  if (!wait_for([&] { return ui.list(ListId::kFriendList).row_count() > 0; }, 15000)) {
    std::fprintf(stderr, "bot did not connect: %s\n", ui.status_text(0).c_str());
    return false;
  }
  auto samples = bench::message_rounds(control, from, since, per_round, 20);
  side.add(samples, burst(control, from, since));
  if (measure_idle) side.idle = idle_cost(idle_seconds);
  ctx.reset();
  control.onebot_dial(0);
  return true;
}

int run(int messages, int idle_seconds, int heartbeat_ms, int rounds) {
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
  const std::string guards_off = "[reply]\r\nsame_reply_limit=0\r\nper_friend_limit=0\r\n";
  config.settings.text = "[onebot]\r\nurl=" + sim.onebot_url() + "\r\n" + guards_off;
  Config reverse_config = config;
  reverse_config.settings.text = "[onebot]\r\nlisten=127.0.0.1:0\r\n" + guards_off;
  write_rule(rule_file_path(home.string()), "ping", "pong");
  // Saved long before, as a running bot's rule file is: one younger than the file system's
  // clock can tell from the next version is read again for every message, which would fall
  // on the first turn alone.
  std::filesystem::last_write_time(
      rule_file_path(home.string()),
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t since = 0;

  // Each side alone on the endpoint, in turns, so that drift of the machine falls on all.
  Side bot{"bot:"}, reverse{"bot, reverse:"}, waiting{"waiting floor:"}, async{"async floor:"},
      bare{"bare floor:"};
  const int per_round = std::max(1, messages / rounds);
  // One turn of `side`, its figures kept in `into`: its latency rounds and a burst; the idle
  // span too when asked.
  auto turn = [&](const Side& side, Side& into, int latency_messages, bool measure_idle) {
    if (&side == &bot || &side == &reverse) {
      return bot_turn(into, &side == &bot ? config : reverse_config, control, from, since,
                      latency_messages, measure_idle, idle_seconds);
    }
    auto client = &side == &async
                      ? bench::async_floor_client(sim.onebot_port())
                      : bench::blocking_floor_client(sim.onebot_port(), &side == &waiting);
    control.wait_for_onebot_connections(1, std::chrono::seconds(10));
    auto samples = bench::message_rounds(control, from, since, latency_messages, 20);
    into.add(samples, burst(control, from, since));
    if (measure_idle) into.idle = idle_cost(idle_seconds);
    return true;
  };
  // What only the process's first turns pay (its code and heap touched for the first time)
  // is no side's cost per message: every side takes one turn first that is not counted.
  for (Side* side : {&bot, &reverse, &waiting, &async, &bare}) {
    Side uncounted{side->name};
    const bool ok = turn(*side, uncounted, 5, false);
    control.wait_for_onebot_connections(0, std::chrono::seconds(10));
    if (!ok) {
      std::fprintf(stderr, "%s the first turn failed\n", side->name);
      return 1;
    }
  }
  // Every second round takes the turns in the opposite order, so that what the first turn of
  // a round pays (a simulator that has rested) falls on every side.
  for (int round = 0; round < rounds; ++round) {
    std::vector<Side*> order = {&bot, &reverse, &waiting, &async, &bare};
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    for (Side* side : order) {
      if (!turn(*side, *side, per_round, round == 0)) {
        std::fprintf(stderr, "%s the turn failed\n", side->name);
        return 1;
      }
      control.wait_for_onebot_connections(0, std::chrono::seconds(10));
    }
  }
  std::filesystem::remove_all(home);

  std::printf(
      "OneBot over ws://, %d rounds in turns; burst of %d messages, latency from the message "
      "event to send_private_msg recorded; ratios against the waiting floor; CPU/msg and "
      "switches/msg of the side's own threads (process: with the main thread's polling)\n",
      rounds, kBurst);
  print_side(bot, waiting);
  print_side(reverse, waiting);
  print_side(waiting, waiting);
  print_side(async, waiting);
  print_side(bare, waiting);
  std::printf(
      "  aims against the waiting floor: burst >= 0.8x, CPU/msg <= 1.5x, latency "
      "median <= 1.1x\n");
  std::printf(
      "reverse against the dialling bot: burst %.2fx, latency median %.2fx (aim: within 1.05x)\n",
      median(reverse.rate) / std::max(median(bot.rate), 1e-9),
      bench::latency_figures(reverse.latency).median_ms /
          std::max(bench::latency_figures(bot.latency).median_ms, 1e-9));
  // The async floor waits the bot's way: what is left over it is the bot's own work.
  for (const Side* side : {&bot, &reverse}) {
    std::printf("%s against the async floor: burst %.2fx, CPU/msg %.2fx, latency median %.2fx\n",
                side->name, median(side->rate) / std::max(median(async.rate), 1e-9),
                median(side->cpu) / std::max(median(async.cpu), 1e-9),
                bench::latency_figures(side->latency).median_ms /
                    std::max(bench::latency_figures(async.latency).median_ms, 1e-9));
  }
  print_rounds({&bot, &reverse, &async, &bare}, waiting);
  std::printf("idle over %d s, heartbeat every %d ms (whole process)\n", idle_seconds,
              heartbeat_ms);
  for (const Side* side : {&bot, &reverse, &waiting, &async, &bare}) {
    std::printf("  %-15s CPU %.1f ms   context switches %ld\n", side->name, side->idle.cpu_ms,
                side->idle.switches);
  }
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;
  int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  int heartbeat_ms = argc > 3 ? std::max(100, std::atoi(argv[3])) : 1000;
  int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  return tarnwick::run(messages, idle_seconds, heartbeat_ms, rounds);
}
