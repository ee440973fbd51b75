// The program without a window (--headless) against the program with its windows (offscreen
// platform), both logged in to the simulator, in interleaved rounds of the same run:
//  - start-up: process start to the TARNWICK_SHOWN mark (headless: its bot is made and the
//    login is about to start; windows: the main window's first paint);
//  - idle memory: resident set once logged in, the friend list loaded and the worker waiting
//    in a long poll for a second.
// Nothing is asserted; the machine is shared, so read the medians and the ratios.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

constexpr int kRounds = 7;

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  std::vector<double> start_ms;
  std::vector<double> idle_mb;
};

// One start, login and idle wait; false when some step did not happen in time.
bool measure(const SimProcess& sim, const SimControl& control, bool headless, Figures& figures) {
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
  program.signal_and_wait(SIGTERM, 10000);
  std::filesystem::remove_all(home);
  if (!ok || rss == 0) return false;
  figures.start_ms.push_back(static_cast<double>(shown - start));
  figures.idle_mb.push_back(static_cast<double>(rss) / 1024.0);
  return true;
}

}  // namespace

int main() {
  SimProcess sim({"--poll-hold-ms", "30000"});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  Figures headless, windows;
  for (int round = 0; round < kRounds; ++round) {
    measure(sim, control, true, headless);
    if (TARNWICK_BENCH_WITH_WINDOWS) measure(sim, control, false, windows);
  }
  std::printf("start-up and idle memory, logged in to the simulator (median of %d):\n", kRounds);
  std::printf("  --headless          start %7.1f ms   idle RSS %6.1f MB  (aim: under 15 MB)\n",
              median(headless.start_ms), median(headless.idle_mb));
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
