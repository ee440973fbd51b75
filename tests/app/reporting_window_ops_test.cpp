// The reports of ReportingWindowOps over the window operations without a display, driven by
// the bot core's own list code, so that a change in how the core fills the lists shows here.
#include "app/reporting_window_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/event_rows.h"
#include "lists/sort_report_list.h"
#include "ui/headless_window_ops.h"
#include "ui/lean_window_ops.h"

namespace tarnwick {
namespace {

struct Recorder : WindowWatcher {
  std::vector<std::pair<int, std::string>> statuses;
  int pictures = 0;
  std::vector<ShownEvent> events;
  std::vector<int> friend_counts;
  std::vector<std::string> opened;

  void status_changed(int part, const std::string& text) override {
    statuses.emplace_back(part, text);
  }
  void picture_shown(const ImageBytes&) override { ++pictures; }
  void events_added(const std::vector<ShownEvent>& added) override {
    events.insert(events.end(), added.begin(), added.end());
  }
  void friends_loaded(int count) override { friend_counts.push_back(count); }
  void message_box_shown(const std::string&) override {}
  void address_opened(const std::string& address) override { opened.push_back(address); }
};

// The friend list as the core loads it: emptied (with the event list) in one hop, filled
// in the next.
void load_friends(WindowOps& ops, int count) {
  ops.run_on_window_thread([&] {
    ops.list(ListId::kFriendList).clear();
    ops.list(ListId::kEventList).clear();
  });
  ops.run_on_window_thread([&] {
    ReportList& list = ops.list(ListId::kFriendList);
    for (int i = 0; i < count; ++i) list.insert_row(-1, std::to_string(i + 1));
    sort_report_list(list, 0);
  });
}

class ReportingWindowOpsTest : public ::testing::Test {
 protected:
  HeadlessWindowOps inner_;
  Recorder recorder_;
  ReportingWindowOps ops_{inner_, recorder_};
};

// The events reported over either of the window operations without a display: the ones that
// keep every row for tests (false) and the lean ones of the run without a display (true),
// which keep no row past its hop but the newest.
class EventReportTest : public ::testing::TestWithParam<bool> {
 protected:
  // The core's own way of adding rows, numbered on from the last one, `limit` rows kept.
  void add(const std::vector<EventRow>& rows, int limit = 0) {
    add_event_rows(ops_, last_number_, limit, rows);
  }
  bool lean() const { return GetParam(); }
  // The rows the inner list holds after the hops: all that the bound keeps, or the newest.
  int kept(int rows) const { return lean() ? std::min(rows, 1) : rows; }

  std::unique_ptr<WindowOps> inner_ =
      lean() ? std::unique_ptr<WindowOps>(std::make_unique<LeanWindowOps>())
             : std::make_unique<HeadlessWindowOps>();
  Recorder recorder_;
  ReportingWindowOps ops_{*inner_, recorder_};
  std::int64_t last_number_ = 0;
};

INSTANTIATE_TEST_SUITE_P(BothKinds, EventReportTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lean" : "Recording"; });

TEST_P(EventReportTest, EachEventRowIsReportedOnceInArrivalOrder) {
  add({{"hello", "1001", "10:00:00", "hi"}});
  add({{"a", "1002", "10:00:01", ""}, {"b", "1003", "10:00:02", "B"}});
  // Ten more in one batch: numbers past 9 sort as numbers, not as text.
  std::vector<EventRow> batch;
  for (int i = 0; i < 10; ++i) batch.push_back({"m" + std::to_string(i), "1", "t", "r"});
  add(batch);

  ASSERT_EQ(recorder_.events.size(), 13u);
  const ShownEvent& first = recorder_.events[0];
  EXPECT_EQ(first.number, "1");
  EXPECT_EQ(first.content, "hello");
  EXPECT_EQ(first.sender, "1001");
  EXPECT_EQ(first.clock, "10:00:00");
  EXPECT_EQ(first.reply, "hi");
  EXPECT_EQ(recorder_.events[2].content, "b");
  EXPECT_EQ(recorder_.events[2].reply, "B");
  for (std::size_t i = 0; i < recorder_.events.size(); ++i) {
    EXPECT_EQ(recorder_.events[i].number, std::to_string(i + 1));
  }
  // The rows are still in the list the window would show; the lean list keeps the newest.
  EXPECT_EQ(inner_->list(ListId::kEventList).row_count(), kept(13));
  EXPECT_EQ(inner_->list(ListId::kEventList).get_cell(kept(13) - 1, 1), "m9");
}

TEST_P(EventReportTest, ABoundedListThatDropsItsOldestRowsStillReportsEveryNewOne) {
  add({{"a", "1", "t", "r"}, {"b", "2", "t", "r"}, {"c", "3", "t", "r"}}, 3);
  add({{"d", "4", "t", "r"}}, 3);
  add({{"e", "5", "t", "r"}, {"f", "6", "t", "r"}}, 3);
  ASSERT_EQ(recorder_.events.size(), 6u);
  for (std::size_t i = 0; i < recorder_.events.size(); ++i) {
    EXPECT_EQ(recorder_.events[i].number, std::to_string(i + 1));
    EXPECT_EQ(recorder_.events[i].content, std::string(1, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(inner_->list(ListId::kEventList).row_count(), kept(3));
}

TEST_P(EventReportTest, RowsInAnotherOrderAreStillFoundByNumber) {
  add({{"a", "1", "t", "r"}, {"b", "2", "t", "r"}});
  // Two rows added and the list sorted latest first in one hop.
  ops_.run_on_window_thread([&] {
    ReportList& list = ops_.list(ListId::kEventList);
    int number = 3;
    for (const char* content : {"c", "d"}) {
      const int row = list.insert_row(0, std::to_string(number++));
      list.set_cell(row, 1, content);
    }
    sort_report_list(list, 0, kSortNumeric, true, false);
  });
  ASSERT_EQ(recorder_.events.size(), 4u);
  EXPECT_EQ(recorder_.events[2].number, "3");
  EXPECT_EQ(recorder_.events[2].content, "c");
  EXPECT_EQ(recorder_.events[3].content, "d");
  // The newest row is the one kept, wherever the order put it.
  EXPECT_EQ(inner_->list(ListId::kEventList).get_cell(0, 1), "d");
}

TEST_P(EventReportTest, AFriendListIsReportedWhenFilledAndAReloadRestartsTheEvents) {
  load_friends(ops_, 3);
  EXPECT_EQ(recorder_.friend_counts, std::vector<int>{3});
  EXPECT_EQ(inner_->list(ListId::kFriendList).row_count(), 3);
  // Filled in one call, as the core does, and counted alike.
  ops_.list(ListId::kFriendList).replace_rows({{"1", "a"}, {"2", "b"}});
  ops_.run_on_window_thread([] {});
  EXPECT_EQ(recorder_.friend_counts, (std::vector<int>{3, 2}));
  EXPECT_EQ(inner_->list(ListId::kFriendList).get_cell(1, 1), lean() ? "" : "b");
  // Replaced by no rows: only emptied, so nothing to report yet.
  ops_.list(ListId::kFriendList).replace_rows({});
  ops_.run_on_window_thread([] {});
  EXPECT_EQ(recorder_.friend_counts, (std::vector<int>{3, 2}));
  add({{"a", "1", "t", "r"}, {"b", "2", "t", "r"}});

  // A second login reloads the list: an account without friends is reported too, and the
  // event list starts again from 1.
  load_friends(ops_, 0);
  EXPECT_EQ(recorder_.friend_counts, (std::vector<int>{3, 2, 0}));
  add({{"c", "3", "t", "r"}});
  ASSERT_EQ(recorder_.events.size(), 3u);
  EXPECT_EQ(recorder_.events[2].number, "1");
  EXPECT_EQ(recorder_.events[2].content, "c");

  // Emptied and refilled in one hop, numbering from 1 again: all of them are new.
  ops_.run_on_window_thread([&] {
    ReportList& list = ops_.list(ListId::kEventList);
    list.clear();
    for (const char* content : {"d", "e"}) {
      const int row = list.insert_row(-1, std::to_string(list.row_count() + 1));
      list.set_cell(row, 1, content);
    }
  });
  ASSERT_EQ(recorder_.events.size(), 5u);
  EXPECT_EQ(recorder_.events[3].number, "1");
  EXPECT_EQ(recorder_.events[3].content, "d");
  EXPECT_EQ(recorder_.events[4].content, "e");
}

// A batch of rows is one change of the inner list: a reader on another thread (the lists
// without a window may be read from any thread) sees each row with all its cells or not at
// all, never a row whose other cells are still to come.
TEST_F(ReportingWindowOpsTest, ABatchOfRowsReachesAReaderOnAnotherThreadWhole) {
  std::atomic<bool> done{false};
  std::atomic<int> half_rows{0};
  std::atomic<int> looks{0};
  std::thread reader([&] {
    while (!done) {
      ++looks;
      const ListRows rows = inner_.headless_list(ListId::kEventList).snapshot();
      for (int row = 0; row < rows.row_count(); ++row) {
        if (rows.cell(row, 4).empty()) ++half_rows;
      }
    }
  });
  while (looks == 0) std::this_thread::yield();
  ReportList& list = ops_.list(ListId::kEventList);
  for (int batch = 0; batch < 3000 || looks < 100; ++batch) {
    std::vector<std::vector<std::string>> cells;
    for (int i = 0; i < 5; ++i) cells.push_back({std::to_string(batch), "m", "1", "t", "reply"});
    EXPECT_EQ(list.insert_rows(0, std::move(cells)), 0);
    if (list.row_count() > 50) list.remove_rows(50, list.row_count() - 50);
  }
  done = true;
  reader.join();
  EXPECT_EQ(half_rows, 0);
  EXPECT_EQ(inner_.list(ListId::kEventList).get_cell(0, 0), list.get_cell(0, 0));
  EXPECT_EQ(list.row_count(), 50);
}

TEST_F(ReportingWindowOpsTest, StatusTextsAreReportedOnChangeAndPassedOn) {
  ops_.set_status_text(0, "waiting");
  ops_.set_status_text(0, "waiting");
  ops_.set_status_text(0, "scanned");
  ops_.set_status_text(1, "scanned");
  EXPECT_EQ(recorder_.statuses, (std::vector<std::pair<int, std::string>>{
                                    {0, "waiting"}, {0, "scanned"}, {1, "scanned"}}));
  EXPECT_EQ(inner_.status_text(0), "scanned");
  ops_.set_picture("\x89PNG\r\n\x1a\n....");
  EXPECT_EQ(recorder_.pictures, 1);
  EXPECT_EQ(inner_.picture(), "\x89PNG\r\n\x1a\n....");
  ops_.shell_open("tencent://x");
  EXPECT_EQ(recorder_.opened, std::vector<std::string>{"tencent://x"});
  EXPECT_EQ(inner_.opened_addresses(), std::vector<std::string>{"tencent://x"});
}

TEST_F(ReportingWindowOpsTest, EndWaitsWakesAWaitAndEndsEveryLaterOneAtOnce) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ops_.wait_with_events(30);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

  std::thread waiter([this] { ops_.wait_with_events(600000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ops_.end_waits();
  waiter.join();  // would hang for ten minutes without the wake
  const auto later = Clock::now();
  ops_.wait_with_events(600000);
  EXPECT_LT(Clock::now() - later, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tarnwick
