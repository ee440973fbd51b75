#include "app/measure_hooks.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lists/sort_report_list.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_model.h"

namespace tarnwick {

namespace {

int environment_number(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  std::string_view text(value);
  int number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return ec == std::errc() && end == text.data() + text.size() && number > 0 ? number : 0;
}

void fill_event_list(QtWindowOps& ops, int rows) {
  ReportList& list = ops.list(ListId::kEventList);
  std::vector<std::vector<std::string>> cells;
  cells.reserve(static_cast<std::size_t>(rows));
  for (int n = 1; n <= rows; ++n) {
    cells.push_back({std::to_string(n), "earlier message " + std::to_string(n),
                     std::to_string(10001 + n % 10), "12:00:00", "earlier reply"});
  }
  list.insert_rows(-1, std::move(cells));
  sort_report_list(list, 0);
}

// The longest gap between two ticks of a 1 ms timer on the window's thread, less the tick:
// the longest stretch during which the window could not have answered anything, with the CPU
// time the thread spent in it and the time it was ready to run but waited for a processor
// (the kernel's run delay: a machine loaded by others, not the program). The stretch less
// that wait is the program's own: the thread busy, or blocked on a lock or a call. The timer wakes
// the thread a thousand times a second, so it runs only from the first line on standard input on:
// the figures taken before it (a burst's CPU time) do not carry it.
class BusyReport : public QObject {
 public:
  explicit BusyReport(QObject* parent) : QObject(parent) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input, &QSocketNotifier::activated, this, [this, input] {
      input->setEnabled(false);
      start();
    });
  }

 private:
  static qint64 thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  // Nanoseconds this thread has waited on a run queue (the second field of its schedstat).
  static qint64 run_delay_ns() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return 0;
    unsigned long long run = 0, delay = 0;
    const int got = std::fscanf(file, "%llu %llu", &run, &delay);
    std::fclose(file);
    return got == 2 ? static_cast<qint64>(delay) : 0;
  }

  void start() {
    auto* tick = new QTimer(this);
    tick->setTimerType(Qt::PreciseTimer);
    connect(tick, &QTimer::timeout, this, [this] {
      const qint64 cpu = thread_cpu_ns();
      const qint64 delay = run_delay_ns();
      if (last_.isValid()) {
        const qint64 gap = last_.nsecsElapsed() - 1000000;
        const qint64 own = gap - (delay - last_delay_ns_);
        if (gap > longest_ns_) {
          longest_ns_ = gap;
          longest_cpu_ns_ = cpu - last_cpu_ns_;
        }
        longest_own_ns_ = std::max(longest_own_ns_, own);
      }
      last_.start();
      last_cpu_ns_ = cpu;
      last_delay_ns_ = delay;
    });
    tick->start(1);
    auto* report = new QTimer(this);
    connect(report, &QTimer::timeout, this, [this] {
      // The longest stretch, the CPU time in it, and the longest stretch less the waits for a
      // processor.
      std::printf("TARNWICK_BUSY %.2f %.2f %.2f\n",
                  static_cast<double>(std::max<qint64>(longest_ns_, 0)) / 1e6,
                  static_cast<double>(longest_cpu_ns_) / 1e6,
                  static_cast<double>(std::max<qint64>(longest_own_ns_, 0)) / 1e6);
      std::fflush(stdout);
      longest_ns_ = 0;
      longest_cpu_ns_ = 0;
      longest_own_ns_ = 0;
    });
    report->start(1000);
  }

  QElapsedTimer last_;
  qint64 last_cpu_ns_ = 0;
  qint64 longest_ns_ = 0;
  qint64 longest_cpu_ns_ = 0;
  qint64 last_delay_ns_ = 0;
  qint64 longest_own_ns_ = 0;
};

// The login empties the event list before its worker starts: the earlier rows go in right
// after that, once, and a line says when they are in.
void fill_after_login(QtWindowOps& ops, int rows) {
  ReportListModel& model = ops.model(ListId::kEventList);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                                 [&ops, &model, rows, connection] {
                                   if (model.rowCount() != 0) return;
                                   QObject::disconnect(*connection);
                                   fill_event_list(ops, rows);
                                   std::printf("TARNWICK_FILLED %d\n", rows);
                                   std::fflush(stdout);
                                 });
}

}  // namespace

void start_measure_hooks(QtWindowOps& ops) {
  if (int rows = environment_number("TARNWICK_BENCH_EVENT_ROWS")) fill_after_login(ops, rows);
  if (environment_number("TARNWICK_REPORT_BUSY") > 0) {
    new BusyReport(QCoreApplication::instance());  // the application owns it
  }
}

}  // namespace tarnwick
