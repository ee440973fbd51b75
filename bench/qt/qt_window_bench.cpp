// Figures of the Qt windows, each beside a baseline measured in the same run:
//  - start-up: process start to the main window's first paint, against a minimal Qt
//    Widgets program with one empty window (both on the offscreen platform);
//  - resident memory of both when idle, and of the windows with 100,000 event rows;
//  - how long the window's thread stays busy while a worker adds 10 events a second to an
//    event list of 100,000 rows, against the same list with no worker.
// Nothing is asserted; the machine is shared, so read the ratios.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lists/sort_report_list.h"
#include "process_probe.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_window_ops.h"

namespace {

using namespace tarnwick;

// Start-up runs are short and the machine is shared: many interleaved rounds, medians.
constexpr int kStartRounds = 21;
constexpr int kRows = 100000;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void start_up_figures(const char* minimal_path, const char* program_path) {
  std::printf("start-up to first paint (median of %d, offscreen platform):\n", kStartRounds);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TARNWICK_REPORT_SHOWN=1",
                                        "TARNWICK_NO_DESKTOP_OPEN=1", "TARNWICK_HOME=/nonexistent"};
  std::vector<double> minimal_ms, program_ms, minimal_kb, program_kb, text_ms, text_kb;
  for (int round = 0; round < kStartRounds; ++round) {
    const auto minimal = bench::measure_start({minimal_path}, env, 20000, 300);
    if (minimal.shown) {
      minimal_ms.push_back(minimal.ms_to_shown);
      minimal_kb.push_back(static_cast<double>(minimal.rss_kb));
    }
    const auto text = bench::measure_start({minimal_path, "--text"}, env, 20000, 300);
    if (text.shown) {
      text_ms.push_back(text.ms_to_shown);
      text_kb.push_back(static_cast<double>(text.rss_kb));
    }
    if (program_path[0] == '\0') continue;
    const auto program = bench::measure_start({program_path}, env, 20000, 300);
    if (program.shown) {
      program_ms.push_back(program.ms_to_shown);
      program_kb.push_back(static_cast<double>(program.rss_kb));
    }
  }
  std::printf("  minimal Qt window   %7.1f ms   idle RSS %6.1f MB\n", median(minimal_ms),
              median(minimal_kb) / 1024);
  std::printf("  same, one text line %7.1f ms   idle RSS %6.1f MB\n", median(text_ms),
              median(text_kb) / 1024);
  if (program_ms.empty()) {
    std::printf("  tarnwick            (not built or did not show its window)\n");
    return;
  }
  std::printf("  tarnwick            %7.1f ms   idle RSS %6.1f MB\n", median(program_ms),
              median(program_kb) / 1024);
  std::printf(
      "  ratio               %7.2f x the empty window (aim: 1.5 x or less), %.2f x the "
      "window with text\n",
      median(program_ms) / median(minimal_ms), median(program_ms) / median(text_ms));
}

// The longest gap between two ticks of a 1 ms timer while `run` runs, minus the tick.
double longest_busy_ms(int duration_ms, const std::function<void()>& during) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.elapsed();
  qint64 longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(1);
  during();
  while (clock.elapsed() < duration_ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  tick.stop();
  return std::max<qint64>(0, longest - 1);
}

void window_figures() {
  QtWindowOps ops;
  ops.set_shell_open_hook([](const std::string&) {});
  MainWindowSettings settings;
  settings.support_number = "10000";
  MainWindow window(ops, settings);
  window.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const long idle_kb = bench::resident_kb("self");

  ReportList& events = ops.list(ListId::kEventList);
  QElapsedTimer fill;
  fill.start();
  std::vector<std::vector<std::string>> cells;
  cells.reserve(kRows);
  for (int row = 0; row < kRows; ++row) {
    cells.push_back({std::to_string(row + 1),
                     row % 3 == 0   ? "你好"
                     : row % 3 == 1 ? "help"
                                    : "今天天气怎么样？",
                     std::to_string(20000 + row % 97), "12:34:56",
                     "抱歉，我还不认识这句话。发送 help 查看我能回答什么。"});
  }
  events.insert_rows(-1, std::move(cells));
  sort_report_list(events, 0);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const long rows_kb = bench::resident_kb("self");
  std::printf("windows in this process (offscreen):\n");
  std::printf("  idle RSS            %6.1f MB\n", idle_kb / 1024.0);
  std::printf("  with %d rows    %6.1f MB (aim: under 100 MB; filled in %lld ms)\n", kRows,
              rows_kb / 1024.0, static_cast<long long>(fill.elapsed()));

  const double idle_busy = longest_busy_ms(3000, [] {});
  std::atomic<bool> stop{false};
  std::atomic<long long> longest_hop_us{0};
  std::atomic<int> added{0};
  std::thread worker;
  const double worker_busy = longest_busy_ms(5000, [&] {
    worker = std::thread([&] {
      // What a polling worker does per event: one hop for the row, its cells and the sort.
      for (int n = 0; n < 50 && !stop; ++n) {
        ops.run_on_window_thread([&] {
          QElapsedTimer hop;
          hop.start();
          events.insert_rows(0,
                             {{std::to_string(events.row_count() + 1), "你好", "10001", "12:34:56",
                               "你好！我是 Tarnwick 自动回复机器人，有什么可以帮你？"}});
          sort_report_list(events, 0);
          longest_hop_us = std::max<long long>(longest_hop_us, hop.nsecsElapsed() / 1000);
          ++added;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  });
  stop = true;
  ops.release_waiting_workers();
  worker.join();
  std::printf("window thread's longest busy stretch (1 ms timer):\n");
  std::printf("  %d rows, no worker            %6.1f ms\n", kRows, idle_busy);
  std::printf(
      "  %d rows, worker at 10/s       %6.1f ms (aim: under 50 ms; %d events, longest "
      "event %.1f ms)\n",
      kRows, worker_busy, added.load(), longest_hop_us / 1000.0);
  std::printf("  last row: %s %s\n", events.get_cell(events.row_count() - 1, 0).c_str(),
              events.row_count() == kRows + added ? "(numbered in order)" : "(row count off!)");
}

}  // namespace

int main(int argc, char** argv) {
  start_up_figures(TARNWICK_BENCH_MINIMAL_PATH, TARNWICK_BENCH_PROGRAM_PATH);
  std::fflush(stdout);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  window_figures();
  return 0;
}
