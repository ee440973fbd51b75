// The program without a window (--headless) against the program with its windows (offscreen
// platform) and against a C program that links libcurl, makes one https request and waits in
// a poll (the memory floor), in interleaved rounds of the same run, against the simulator:
//  - start-up: process start to the TARNWICK_SHOWN mark (headless: its bot is made and the
//    login is about to start; windows: the main window's first paint);
//  - idle memory: resident set once logged in, the friend list loaded and the worker waiting
//    in a long poll for a second;
//  - headless memory after 100,000 events: a flood the service hands out 1,000 per poll
//    answer (the bot answers 100 of each and records the others as not answered), every
//    event printed; then the resident set once more, and CPU time per event.
// Nothing is asserted; the machine is shared, so read the medians and the ratios.
//
//   tarnwick_bench_headless [rounds] [events]   (default 3 and 100000)

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"

namespace {

using namespace tarnwick::test;
using namespace std::chrono_literals;

constexpr int kEventsPerAnswer = 1000;
constexpr int kAnsweredPerAnswer = 100;

double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12 || i == 13) ticks += std::stoull(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Resident kB per mapped file (anonymous mappings under their bracketed name or "[anon]"),
// largest first: where the resident set goes.
std::vector<std::pair<long, std::string>> resident_by_mapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> by_name;
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    // A mapping's header line starts with its address range "start-end".
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > 17) {
      std::istringstream header(line);
      std::string field;
      for (int i = 0; i < 5; ++i) header >> field;
      name.clear();
      std::getline(header >> std::ws, name);
      if (name.empty()) name = "[anon]";
      name = name.substr(name.rfind('/') + 1);
    } else if (line.rfind("Rss:", 0) == 0) {
      by_name[name] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  std::vector<std::pair<long, std::string>> out;
  for (const auto& [mapping, kb] : by_name) out.emplace_back(kb, mapping);
  std::sort(out.rbegin(), out.rend());
  return out;
}

void print_mappings(const char* who, const std::vector<std::pair<long, std::string>>& rows) {
  // TARNWICK_BENCH_MAPPINGS=n shows n of them instead of 12.
  const char* wanted = std::getenv("TARNWICK_BENCH_MAPPINGS");
  const std::size_t shown = wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 12;
  std::printf("  %s, resident kB by mapping (last round):", who);
  for (std::size_t i = 0; i < rows.size() && i < shown; ++i) {
    std::printf("%s %s %ld", i % 4 == 0 ? "\n   " : ",", rows[i].second.c_str(), rows[i].first);
  }
  std::printf("\n");
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  std::vector<double> start_ms;
  std::vector<double> idle_mb;
  std::vector<double> flooded_mb;  // headless, after the events
  std::vector<double> event_cpu_us;
  std::vector<std::pair<long, std::string>> idle_mappings;     // the last round's
  std::vector<std::pair<long, std::string>> flooded_mappings;  // the last round's
};

// The flood of `events` from one friend, and the wait until the last one is printed.
bool flood(const SimControl& control, ProgramProcess& program, int events, Figures& figures) {
  auto friends = control.friends();
  if (!friends || friends->empty()) return false;
  std::vector<std::pair<std::uint64_t, std::string>> messages(static_cast<std::size_t>(events),
                                                              {friends->front().uin, "ping"});
  const double cpu_before = cpu_seconds(program.pid());
  if (!control.send_friend_messages(messages).empty()) return false;
  if (!program.wait_for("event " + std::to_string(events) + " at", 600000)) return false;
  figures.event_cpu_us.push_back((cpu_seconds(program.pid()) - cpu_before) * 1e6 / events);
  std::this_thread::sleep_for(1000ms);
  program.output();
  figures.flooded_mb.push_back(static_cast<double>(resident_kb(program.pid())) / 1024.0);
  figures.flooded_mappings = resident_by_mapping(program.pid());
  return true;
}

// One start, login and idle wait (and for the headless run, `events` afterwards); false when
// some step did not happen in time.
bool measure(const SimProcess& sim, const SimControl& control, bool headless, int events,
             Figures& figures) {
  if (!control.reset().empty()) return false;
  const std::string home =
      (std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(home);
  ProgramSetup setup{TARNWICK_BENCH_PROGRAM_PATH, {}, {"TARNWICK_REPORT_SHOWN=1"}, {}};
  for (const auto& [name, value] : sim_environment(sim, home)) {
    setup.set.push_back(name + "=" + value);
  }
  if (headless) {
    setup.args = {"--headless"};
  } else {
    setup.set.insert(setup.set.end(), {"QT_QPA_PLATFORM=offscreen", "TARNWICK_AUTOSTART=1",
                                       "TARNWICK_NO_DESKTOP_OPEN=1"});
  }
  const std::uint64_t friend_loads = control.request_count("/api/get_user_friends2");
  const long long start = steady_ms();
  ProgramProcess program(setup);
  bool ok = program.wait_for("TARNWICK_SHOWN", 20000);
  const long long shown = steady_ms();
  ok = ok && control.scan_and_confirm(20s).empty();
  for (int i = 0; ok && i < 400; ++i) {
    if (control.request_count("/api/get_user_friends2") > friend_loads) break;
    std::this_thread::sleep_for(25ms);
  }
  // Settled: the friend list is in and the worker waits in a long poll.
  std::this_thread::sleep_for(1000ms);
  const long rss = ok ? resident_kb(program.pid()) : 0;
  if (ok && rss > 0) {
    figures.start_ms.push_back(static_cast<double>(shown - start));
    figures.idle_mb.push_back(static_cast<double>(rss) / 1024.0);
    figures.idle_mappings = resident_by_mapping(program.pid());
  }
  if (ok && headless && events > 0 && !flood(control, program, events, figures)) {
    std::fprintf(stderr, "headless: the %d events did not all come through\n", events);
  }
  program.signal_and_wait(SIGTERM, 10000);
  std::filesystem::remove_all(home);
  return ok && rss > 0;
}

// The C floor: started, its request made, then waiting for a second.
bool measure_floor(const SimProcess& sim, Figures& figures) {
  ProgramSetup setup{
      TARNWICK_BENCH_C_FLOOR_PATH, {sim.https_url() + "/channel/poll2", sim.ca_path()}, {}, {}};
  const long long start = steady_ms();
  ProgramProcess floor(setup);
  const bool ok = floor.wait_for("TARNWICK_SHOWN 0", 20000);
  const long long shown = steady_ms();
  std::this_thread::sleep_for(1000ms);
  const long rss = ok ? resident_kb(floor.pid()) : 0;
  if (rss > 0) figures.idle_mappings = resident_by_mapping(floor.pid());
  floor.signal_and_wait(SIGTERM, 10000);
  if (rss == 0) return false;
  figures.start_ms.push_back(static_cast<double>(shown - start));
  figures.idle_mb.push_back(static_cast<double>(rss) / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int events = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100000;
  SimProcess sim({"--poll-hold-ms", "30000", "--poll-batch", std::to_string(kEventsPerAnswer)});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  Figures headless, windows, floor;
  for (int round = 0; round < rounds; ++round) {
    measure(sim, control, true, events, headless);
    if (TARNWICK_BENCH_WITH_WINDOWS) measure(sim, control, false, 0, windows);
    measure_floor(sim, floor);
  }
  std::printf("start-up and memory, logged in to the simulator (median of %d rounds):\n", rounds);
  std::printf("  C floor (libcurl, one https request, waiting in a poll)   idle RSS %6.1f MB\n",
              median(floor.idle_mb));
  std::printf("  --headless          start %7.1f ms   idle RSS %6.1f MB (%.2fx the C floor)\n",
              median(headless.start_ms), median(headless.idle_mb),
              median(headless.idle_mb) / median(floor.idle_mb));
  if (!headless.flooded_mb.empty()) {
    std::printf(
        "  --headless after %d events (%d per poll answer, %d of them answered): RSS %6.1f MB "
        "(%.2fx the C floor, %.2fx its own idle); CPU %.1f us per event\n",
        events, kEventsPerAnswer, kAnsweredPerAnswer, median(headless.flooded_mb),
        median(headless.flooded_mb) / median(floor.idle_mb),
        median(headless.flooded_mb) / median(headless.idle_mb), median(headless.event_cpu_us));
  }
  print_mappings("C floor idle", floor.idle_mappings);
  print_mappings("--headless idle", headless.idle_mappings);
  if (!headless.flooded_mappings.empty()) {
    print_mappings("--headless after the events", headless.flooded_mappings);
  }
  std::printf("  aims: headless RSS idle and after the events <= 1.2x the C floor, flat\n");
  if (windows.start_ms.empty()) {
    std::printf("  windows (offscreen) not built or did not log in\n");
    return 0;
  }
  std::printf("  windows (offscreen) start %7.1f ms   idle RSS %6.1f MB\n",
              median(windows.start_ms), median(windows.idle_mb));
  std::printf("  ratio headless/windows: start %.2f x, idle RSS %.2f x\n",
              median(headless.start_ms) / median(windows.start_ms),
              median(headless.idle_mb) / median(windows.idle_mb));
  return 0;
}
