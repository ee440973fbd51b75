// Several threads change one list at once; the list must stay whole.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/event_rows.h"
#include "ui/headless_window_ops.h"
#include "lists/sort_report_list.h"

namespace tarnwick {
namespace {

constexpr int kThreads = 6;
constexpr int kRowsPerThread = 150;

// Every row was written by one thread in one go: its cells agree with each other.
void expect_rows_whole(const ListRows& rows) {
  for (int row = 0; row < rows.row_count(); ++row) {
    const std::string& id = rows.cell(row, 1);
    ASSERT_FALSE(id.empty()) << "row " << row;
    EXPECT_EQ(rows.cell(row, 2), "from " + id) << "row " << row;
    EXPECT_EQ(rows.cell(row, 4), "reply " + id) << "row " << row;
  }
}

// The worker's step: number the new row, fill it, sort, all in one hop to the window.
TEST(ListThreadsTest, EventRowsAddedAndSortedFromManyThreadsStayNumberedAndWhole) {
  HeadlessWindowOps ops;
  // The numbering counter lives with the window's list; the hop guards it.
  std::int64_t last_number = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsPerThread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        add_event_rows(ops, last_number, 0, {EventRow{id, "from " + id, "", "reply " + id}});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const ListRows rows = ops.headless_list(ListId::kEventList).snapshot();
  ASSERT_EQ(rows.row_count(), kThreads * kRowsPerThread);
  expect_rows_whole(rows);
  std::set<std::string> ids;
  for (int row = 0; row < rows.row_count(); ++row) {
    EXPECT_EQ(rows.cell(row, 0), std::to_string(row + 1));
    ids.insert(rows.cell(row, 1));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kRowsPerThread));
  // Each thread's rows are in the order that thread added them.
  for (int t = 0; t < kThreads; ++t) {
    int last = -1;
    for (int row = 0; row < rows.row_count(); ++row) {
      const std::string& id = rows.cell(row, 1);
      if (id.rfind(std::to_string(t) + "-", 0) != 0) continue;
      const int i = std::stoi(id.substr(id.find('-') + 1));
      EXPECT_GT(i, last);
      last = i;
    }
  }
}

// Calls one at a time, without a hop around the group, while another thread empties the
// list: sorts meet rows that changed under them and must leave them alone, never tear them.
TEST(ListThreadsTest, UngroupedCallsAndClearsNeverTearRows) {
  HeadlessWindowOps ops;
  ReportList& list = ops.list(ListId::kEventList);
  std::atomic<bool> done{false};
  std::thread clearer([&] {
    while (!done) {
      ops.run_on_window_thread([&] {
        list.clear();
        list.select_row(0);
      });
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsPerThread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        // Insert and fill in one hop so that the rows can be checked; select and sort apart.
        ops.run_on_window_thread([&] {
          list.insert_row(0, std::to_string(list.row_count() + 1));
          list.set_cell(0, 1, id);
          list.set_cell(0, 2, "from " + id);
          list.set_cell(0, 4, "reply " + id);
        });
        list.select_row(i % 3);
        sort_report_list(list, 0, i % 4, true, i % 2 == 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  done = true;
  clearer.join();
  const ListRows rows = ops.headless_list(ListId::kEventList).snapshot();
  expect_rows_whole(rows);
  EXPECT_LE(rows.row_count(), kThreads * kRowsPerThread);
  EXPECT_LT(rows.selected_row(), rows.row_count());
}

}  // namespace
}  // namespace tarnwick
