// A burst of messages answered by the program a user runs: build/tarnwick as a process, with
// its windows (offscreen platform) and without (--headless), logged in to the simulator,
// beside floors measured in the same run by plain libcurl clients in this process that make
// the same requests (poll2, then one send_buddy_msg2 per message, each on a connection of its
// own, then the bot's rest of 100 ms before the next poll) and do nothing else:
//  - the TLS-resuming floor: the CA store kept and each request resuming the TLS session of
//    the one before, as the bot's engine does (the figures' baseline);
//  - the plain floor: a fresh handle, so a full TLS handshake, for every request;
// and the burst rate of the plain client without the rest after each answer.
// Program, headless program and floors take turns, each against a fresh simulator, at each
// event-list size (the windows fill their list right after the login; the headless run keeps
// no list, so it runs once per round and stands beside every size).
//
// Per size (the event list filled with that many earlier rows):
//  - burst: 1,000 messages from 10 friends queued at once (the service hands out 100 per
//    poll answer): replies per second, CPU time and context switches per message;
//  - the window thread's longest busy stretch while messages come at 100 a second;
//  - reply latency of single messages (median, p99).
// Nothing is asserted; the machine is shared, so read the medians and the ratios.
//
//   tarnwick_bench_burst [rounds] [sizes]   (default 2 rounds; sizes "0,10000,100000")

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "core/web_client_status.h"
#include "floor_client.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "timer_floor.h"
#include "ui/headless_window_ops.h"

extern char** environ;

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using test::SimControl;
using test::SimProcess;

constexpr int kBurst = 1000;
constexpr int kFriends = 10;
constexpr int kPerAnswer = 100;
constexpr int kSteadyMessages = 300;  // at 100 a second
constexpr int kLatencyMessages = 40;
// The bot rests this long after every poll answer before it polls again, messages or not;
// the floor takes the same rest, so that both make the same requests at the same pace.
constexpr int kBotPauseMs = 100;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// CPU seconds and context switches of a whole process (every thread), from /proc.
struct Usage {
  double cpu_s = 0;
  long long switches = 0;
};

// The voluntary and involuntary switches a task's /proc status file counts.
long long context_switches(std::istream& status) {
  long long switches = 0;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      switches += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return switches;
}

Usage process_usage(pid_t pid) {
  Usage u;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat(base + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  const std::size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
      if (i == 12) utime = std::stoull(field);
      if (i == 13) stime = std::stoull(field);
    }
    u.cpu_s = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    u.switches += context_switches(status);
  }
  return u;
}

// The same for one thread of this process, read from outside it.
Usage thread_usage(pthread_t thread, pid_t tid) {
  Usage u;
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(thread, &clock) == 0 && clock_gettime(clock, &t) == 0) {
    u.cpu_s = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  u.switches += context_switches(status);
  return u;
}

// The window thread's longest stretch without an event-loop turn: by the wall clock, the CPU
// time it spent in that stretch, and the longest stretch less its waits for a processor (what
// the program itself took: work, or a wait for a lock or a call; or a late wake-up of the
// machine's, which the timer floor measures beside it).
using bench::BusyFigures;

// build/tarnwick with extra environment; a thread reads its output and keeps the longest
// TARNWICK_BUSY figure since the last reset.
class Program {
 public:
  Program(const std::vector<std::string>& extra, bool headless) {
    int fds[2];
    int input[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(input, O_CLOEXEC) != 0) return;
    input_ = input[1];
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = TARNWICK_BENCH_PROGRAM_PATH;
    std::string flag = "--headless";
    char* argv[] = {path.data(), headless ? flag.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    close(input[0]);
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (input_ >= 0) close(input_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The window thread's busy report starts (its 1 ms timer costs CPU time of its own).
  void start_busy() {
    if (input_ >= 0 && write(input_, "start\n", 6) != 6) std::fprintf(stderr, "no busy report\n");
  }
  void reset_busy() {
    std::lock_guard lock(busy_mutex_);
    busy_ = {};
  }
  // The longest stretches since the reset.
  BusyFigures busy() const {
    std::lock_guard lock(busy_mutex_);
    return busy_;
  }
  // Waits up to `ms` for the earlier rows to be in the list.
  bool wait_filled(int ms) const {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!filled_ && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return filled_;
  }

 private:
  void read_lines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("TARNWICK_FILLED ", 0) == 0) filled_ = true;
        if (line.rfind("TARNWICK_BUSY ", 0) == 0) {
          // The longest stretch of the last second, the thread's CPU time in it, and the
          // longest stretch less the thread's waits for a processor.
          char* next = nullptr;
          const double ms = std::strtod(line.c_str() + 14, &next);
          const double cpu_ms = std::strtod(next, &next);
          const double own_ms = std::strtod(next, nullptr);
          std::lock_guard lock(busy_mutex_);
          if (ms > busy_.wall_ms) busy_ = {ms, cpu_ms, busy_.own_ms};
          busy_.own_ms = std::max(busy_.own_ms, own_ms);
        }
      }
    }
    close(fd);
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  mutable std::mutex busy_mutex_;
  BusyFigures busy_;
  std::atomic<bool> filled_{false};
};

struct Figures {
  bool ok = false;
  double rate = 0;      // burst replies per second
  double cpu_ms = 0;    // per burst message
  double switches = 0;  // per burst message
  BusyFigures busy;     // window thread at 100 messages/s
  BusyFigures floor;    // a bare 1 ms wait of this process's, at the same time
  std::vector<double> latency_ms;
};

// The parts both sides share once a client is logged in and waiting in its long poll.
struct Drive {
  const SimControl& control;
  std::vector<std::uint64_t> friends;
  std::uint64_t since = 0;

  // Queues the burst and waits for every reply; seconds, or -1.
  double burst() {
    std::vector<std::pair<std::uint64_t, std::string>> messages;
    for (int i = 0; i < kBurst; ++i) {
      messages.emplace_back(friends[static_cast<std::size_t>(i) % friends.size()], "ping");
    }
    const auto start = Clock::now();
    if (!control.send_friend_messages(messages).empty()) return -1;
    auto sent = control.wait_for_sent(kBurst, std::chrono::seconds(120), since);
    const auto end = Clock::now();
    if (!sent) return -1;
    since = sent->back().seq;
    return ms_between(start, end) / 1000.0;
  }

  // 100 messages a second for a while; waits for their replies.
  bool steady() {
    const auto start = Clock::now();
    for (int i = 0; i < kSteadyMessages; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
      control.send_friend_message(friends[static_cast<std::size_t>(i) % friends.size()], "ping");
    }
    auto sent = control.wait_for_sent(kSteadyMessages, std::chrono::seconds(60), since);
    if (!sent) return false;
    since = sent->back().seq;
    return true;
  }

  // One message while the client waits in its long poll; milliseconds to the reply, or -1.
  double one_reply() {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto start = Clock::now();
    if (!control.send_friend_message(friends.front(), "ping").empty()) return -1;
    auto sent = control.wait_for_sent(1, std::chrono::seconds(10), since);
    const auto end = Clock::now();
    if (!sent) return -1;
    since = sent->back().seq;
    return ms_between(start, end);
  }
};

std::unique_ptr<SimProcess> start_sim() {
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--poll-hold-ms", "1000", "--friends", std::to_string(kFriends),
                               "--poll-batch", std::to_string(kPerAnswer)});
  if (!sim->ok()) std::fprintf(stderr, "simulator: %s\n", sim->error().c_str());
  return sim;
}

std::vector<std::uint64_t> friend_numbers(const SimControl& control) {
  std::vector<std::uint64_t> out;
  if (auto friends = control.friends()) {
    for (const auto& f : *friends) out.push_back(f.uin);
  }
  return out;
}

// The program with its windows, or without (`headless`: no window thread to watch).
Figures program_round(int rows, const std::filesystem::path& home, bool headless) {
  Figures f;
  auto sim = start_sim();
  if (!sim->ok()) return f;
  SimControl control(*sim);
  std::vector<std::string> env;
  if (!headless) {
    env = {"QT_QPA_PLATFORM=offscreen", "TARNWICK_AUTOSTART=1", "TARNWICK_NO_DESKTOP_OPEN=1",
           "TARNWICK_REPORT_BUSY=1"};
    if (rows > 0) env.push_back("TARNWICK_BENCH_EVENT_ROWS=" + std::to_string(rows));
  }
  for (const auto& [name, value] : test::sim_environment(*sim, home.string())) {
    env.push_back(name + "=" + value);
  }
  Program program(env, headless);
  if (program.pid() <= 0) return f;
  if (!control.scan_and_confirm(std::chrono::seconds(60)).empty() ||
      !control.wait_for_channel_login(std::chrono::seconds(30)).empty()) {
    std::fprintf(stderr, "program: login failed\n");
    return f;
  }
  if (!headless && rows > 0 && !program.wait_filled(120000)) {
    std::fprintf(stderr, "program: the earlier rows did not come\n");
    return f;
  }
  Drive drive{control, friend_numbers(control)};
  if (drive.friends.empty()) return f;
  for (int i = 0; i < 5; ++i) drive.one_reply();  // warm-up

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Usage before = process_usage(program.pid());
  const double seconds = drive.burst();
  const Usage after = process_usage(program.pid());
  if (seconds <= 0) return f;
  f.rate = kBurst / seconds;
  f.cpu_ms = (after.cpu_s - before.cpu_s) * 1000.0 / kBurst;
  f.switches = static_cast<double>(after.switches - before.switches) / kBurst;

  program.start_busy();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  program.reset_busy();
  bench::TimerFloor timer_floor;
  if (!drive.steady()) return f;
  if (!headless) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the last busy line
    f.busy = program.busy();
    f.floor = timer_floor.stop();
  }

  for (int i = 0; i < kLatencyMessages; ++i) {
    const double ms = drive.one_reply();
    if (ms >= 0) f.latency_ms.push_back(ms);
  }
  f.ok = true;
  return f;
}

// `pause_ms`: the client's rest after each poll answer, as the bot takes one; `resume`: the
// TLS set-up kept between requests.
Figures floor_round(const std::filesystem::path& home, int pause_ms, bool resume) {
  Figures f;
  auto sim = start_sim();
  if (!sim->ok()) return f;
  SimControl control(*sim);
  Config config = test::sim_config(*sim, home.string());
  config.qr_poll_interval_ms = 20;
  LoginSnapshot login;
  std::string cookies;
  {
    // The session is had the bot's way; then the bot stops and the plain client uses it.
    HeadlessWindowOps ui;
    BotContext bot(config, ui);
    std::thread phone([&] { control.scan_and_confirm(); });
    show_qr_command(bot);
    phone.join();
    // The start runs on a thread of its own; its end is the end of the login.
    while (start_command_running(bot.web_client()))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    login = login_snapshot(bot.web_client().login);
    cookies = bot.web_client().login.client_cookies.text();
    bot.stop_workers();
  }
  if (login.psessionid.empty()) {
    std::fprintf(stderr, "floor: login failed\n");
    return f;
  }
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tid{0};
  std::thread client([&] {
    tid = gettid();
    bench::run_floor_client(config, login, cookies, pause_ms, stop, resume);
  });
  Drive drive{control, friend_numbers(control)};
  bool ok = !drive.friends.empty();
  for (int i = 0; ok && i < 5; ++i) drive.one_reply();
  if (ok) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Usage before = thread_usage(client.native_handle(), tid);
    const double seconds = drive.burst();
    const Usage after = thread_usage(client.native_handle(), tid);
    ok = seconds > 0;
    if (ok) {
      f.rate = kBurst / seconds;
      f.cpu_ms = (after.cpu_s - before.cpu_s) * 1000.0 / kBurst;
      f.switches = static_cast<double>(after.switches - before.switches) / kBurst;
    }
  }
  ok = ok && drive.steady();
  for (int i = 0; ok && i < kLatencyMessages; ++i) {
    const double ms = drive.one_reply();
    if (ms >= 0) f.latency_ms.push_back(ms);
  }
  stop = true;
  control.send_friend_message(drive.friends.empty() ? 0 : drive.friends.front(), "bye");
  client.join();
  f.ok = ok;
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The figures of one side over the rounds.
struct Side {
  std::vector<double> rate, cpu, switches, latency;
  std::vector<BusyFigures> busy, timer_floor;
  void add(const Figures& f) {
    rate.push_back(f.rate);
    cpu.push_back(f.cpu_ms);
    switches.push_back(f.switches);
    busy.push_back(f.busy);
    timer_floor.push_back(f.floor);
    latency.insert(latency.end(), f.latency_ms.begin(), f.latency_ms.end());
  }
  bool empty() const { return rate.empty(); }
};

void print_side(const char* name, const Side& side, const Side& floor) {
  if (side.empty() || floor.empty()) {
    std::printf("  %-22s no figures (its rounds failed)\n", name);
    return;
  }
  const double rate = median(side.rate), cpu = median(side.cpu);
  const double lat = percentile(side.latency, 50), p99 = percentile(side.latency, 99);
  std::printf(
      "  %-22s rate %7.1f/s (%.2fx)  CPU/msg %6.3f ms (%.2fx)  switches/msg %5.1f  "
      "latency median %6.2f ms (%.2fx) p99 %6.2f ms (%.2fx)\n",
      name, rate, rate / median(floor.rate), cpu, cpu / std::max(median(floor.cpu), 1e-9),
      median(side.switches), lat, lat / percentile(floor.latency, 50), p99,
      p99 / percentile(floor.latency, 99));
}

std::vector<int> parse_sizes(const char* text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) sizes.push_back(std::max(0, std::atoi(item.c_str())));
  }
  return sizes;
}

int run(int rounds, const std::vector<int>& sizes) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tarnwick-burst-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  write_rule(rule_file_path(home.string()), "ping", "pong");
  // Every friend is answered "pong" hundreds of times a minute here: without the loop and
  // flood guards, which would hold most replies.
  std::ofstream(home / "tarnwick.ini") << "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";

  std::printf(
      "burst of %d messages from %d friends (%d per poll answer); the program as a process "
      "against libcurl floors, %d rounds each, interleaved; medians, ratios against the "
      "TLS-resuming floor\n",
      kBurst, kFriends, kPerAnswer, rounds);
  Side headless;
  for (int rows : sizes) {
    Side windows, resuming, plain;
    std::vector<double> unpaused_rate;
    for (int round = 0; round < rounds; ++round) {
      const auto take = [&](Side& side, const Figures& f, const char* name) {
        if (f.ok) {
          side.add(f);
        } else {
          std::fprintf(stderr, "%s: round %d at %d rows failed\n", name, round, rows);
        }
      };
      take(windows, program_round(rows, home, false), "windows");
      take(resuming, floor_round(home, kBotPauseMs, true), "TLS-resuming floor");
      // The headless run keeps no event list: its rounds are the same at every size.
      if (rows == sizes.front()) take(headless, program_round(0, home, true), "headless");
      take(plain, floor_round(home, kBotPauseMs, false), "plain floor");
      Figures u = floor_round(home, 0, false);
      if (u.ok) unpaused_rate.push_back(u.rate);
    }
    std::printf("\nevent list at %d rows:\n", rows);
    print_side("windows (offscreen)", windows, resuming);
    print_side("headless", headless, resuming);
    print_side("TLS-resuming floor", resuming, resuming);
    print_side("plain floor", plain, resuming);
    std::printf("  aims against the TLS-resuming floor: rate >= 0.9x, CPU/msg <= 1.1x\n");
    if (!unpaused_rate.empty() && !windows.empty()) {
      std::printf("  plain floor without the rest after each answer %7.1f/s: windows at %.2fx\n",
                  median(unpaused_rate), median(windows.rate) / median(unpaused_rate));
    }
    if (!windows.empty()) {
      // Per round: the stretch, the CPU time the window thread spent in it, and the longest
      // stretch less the thread's waits for a processor of this shared machine; beside it the
      // same figures of a thread that only waits 1 ms at a time over the same span.
      std::printf(
          "  window thread's longest stretch at 100 messages/s, per round (aim: under 10 ms), "
          "and a bare 1 ms wait's beside it:\n");
      for (std::size_t i = 0; i < windows.busy.size(); ++i) {
        const BusyFigures& b = windows.busy[i];
        const BusyFigures& t = windows.timer_floor[i];
        std::printf(
            "    %.1f ms by the clock (%.1f ms of it CPU); without the waits for a processor "
            "%.1f ms | bare wait %.1f ms (%.1f ms without the waits)\n",
            b.wall_ms, b.cpu_ms, b.own_ms, t.wall_ms, t.own_ms);
      }
    }
  }
  std::filesystem::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  std::vector<int> sizes = tarnwick::parse_sizes(argc > 2 ? argv[2] : "0,10000,100000");
  if (sizes.empty()) sizes = {0};
  const int rc = tarnwick::run(rounds, sizes);
  curl_global_cleanup();
  return rc;
}
