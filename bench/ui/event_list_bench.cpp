// The event list's real step, timed: one row inserted on top with the next number, four cells
// set, the list sorted on column 0. Beside it, in the same run: the row-by-row insertion sort
// (the reference the tests keep) and a plain std::vector push of the same rows.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reference_sort.h"
#include "ui/headless_list.h"
#include "lists/sort_report_list.h"

namespace {

using Clock = std::chrono::steady_clock;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One event as the worker adds it.
template <typename Sort>
void add_event(tarnwick::ReportList& list, int serial, Sort sort) {
  list.insert_row(0, std::to_string(list.row_count() + 1));
  list.set_cell(0, 1, "message " + std::to_string(serial));
  list.set_cell(0, 2, "1234567890");
  list.set_cell(0, 3, "12:34:56");
  list.set_cell(0, 4, "the reply to message " + std::to_string(serial));
  sort(list);
}

// The list as the events before left it: numbered 1..rows from the top.
void fill(tarnwick::ReportList& list, int rows) {
  for (int i = 0; i < rows; ++i) {
    const int row = list.insert_row(-1, std::to_string(i + 1));
    list.set_cell(row, 1, "message " + std::to_string(i));
    list.set_cell(row, 2, "1234567890");
    list.set_cell(row, 3, "12:34:56");
    list.set_cell(row, 4, "the reply to message " + std::to_string(i));
  }
}

template <typename Sort>
double ms_per_event(tarnwick::ReportList& list, int events, Sort sort) {
  const auto start = Clock::now();
  for (int i = 0; i < events; ++i) add_event(list, 1000000 + i, sort);
  const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
  return spent.count() / events;
}

double vector_push_ms(int rows, int events) {
  struct Row {
    std::vector<std::string> cells;
    int value = 0;
  };
  std::vector<Row> rows_vector(static_cast<std::size_t>(rows));
  const auto start = Clock::now();
  for (int i = 0; i < events; ++i) {
    Row row;
    row.cells = {std::to_string(rows + i + 1), "message", "1234567890", "12:34:56", "reply"};
    rows_vector.push_back(std::move(row));
  }
  const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
  return spent.count() / events;
}

}  // namespace

int main() {
  std::printf("event list step: insert on top, 4 cells, sort on column 0 (ms per event)\n");
  std::printf("%8s %12s %14s %14s %14s %12s\n", "rows", "fast", "fast+tie", "reference",
              "vector push", "RSS/row (B)");
  for (int rows : {1000, 10000, 100000}) {
    const int events = rows >= 100000 ? 40 : 200;

    const long before = rss_kib();
    tarnwick::HeadlessReportList list(5);
    fill(list, rows);
    const long after = rss_kib();
    const double fast = ms_per_event(
        list, events, [](tarnwick::ReportList& l) { tarnwick::sort_report_list(l, 0); });

    // Two workers that counted the rows at once leave a duplicated number: every later sort
    // meets a tie and takes the exact placing of equal keys.
    tarnwick::HeadlessReportList tied(5);
    fill(tied, rows);
    tied.set_cell(rows / 2, 0, std::to_string(rows / 2));
    const double fast_tie = ms_per_event(
        tied, events, [](tarnwick::ReportList& l) { tarnwick::sort_report_list(l, 0); });

    char reference[32] = "-";
    if (rows <= 10000) {
      tarnwick::HeadlessReportList slow(5);
      fill(slow, rows);
      const int slow_events = rows >= 10000 ? 3 : 20;
      std::snprintf(reference, sizeof reference, "%.3f",
                    ms_per_event(slow, slow_events, [](tarnwick::ReportList& l) {
                      tarnwick::reference::sort_report_list(l, 0);
                    }));
    }
    const double push = vector_push_ms(rows, events);
    const double per_row = (after - before) * 1024.0 / rows;
    std::printf("%8d %12.3f %14.3f %14s %14.5f %12.0f\n", rows, fast, fast_tie, reference, push,
                per_row);
  }

  // Keys closer than the tolerance without being equal: the slowest path (exact placing over
  // a balanced tree), one sort of a whole list.
  std::printf("\none sort of keys within the tolerance of each other (ms)\n");
  for (int rows : {10000, 100000}) {
    auto make = [rows] {
      auto list = std::make_unique<tarnwick::HeadlessReportList>(5);
      for (int i = 0; i < rows; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%.8f", (i * 7919 % rows) % 50 + (i % 3) * 0.00000004);
        list->insert_row(-1, key);
      }
      return list;
    };
    auto fast = make();
    const auto start = Clock::now();
    tarnwick::sort_report_list(*fast, 0);
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    char reference[32] = "-";
    if (rows <= 10000) {
      auto slow = make();
      const auto slow_start = Clock::now();
      tarnwick::reference::sort_report_list(*slow, 0);
      const std::chrono::duration<double, std::milli> slow_spent = Clock::now() - slow_start;
      std::snprintf(reference, sizeof reference, "%.1f", slow_spent.count());
    }
    std::printf("%8d rows: fast %.1f, reference %s\n", rows, spent.count(), reference);
  }
  std::printf("peak RSS %ld KiB\n", rss_kib());
  return 0;
}
