#include "ui/headless_window_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "lists/sort_report_list.h"

namespace tarnwick {
namespace {

// Each ListId has a list of its own, so a row inserted into the event list leaves the friend list
// empty.
TEST(HeadlessWindowOpsTest, ListsHaveTheirWindowsColumns) {
  HeadlessWindowOps ops;
  EXPECT_EQ(ops.list(ListId::kFriendList).column_count(), 4);
  EXPECT_EQ(ops.list(ListId::kEventList).column_count(), 5);
  EXPECT_EQ(ops.list(ListId::kKeywordList).column_count(), 2);
  ops.list(ListId::kEventList).insert_row(0, "1");
  EXPECT_EQ(ops.list(ListId::kFriendList).row_count(), 0);
  EXPECT_EQ(ops.list(ListId::kEventList).row_count(), 1);
}

// A negative status index is ignored on set and reads as empty; a later set on the same index
// replaces the text, and boxes never set read empty with colour 0.
TEST(HeadlessWindowOpsTest, KeepsStatusTextsTextsAndColours) {
  HeadlessWindowOps ops;
  EXPECT_EQ(ops.status_text(0), "");
  ops.set_status_text(0, "等待验证...");
  ops.set_status_text(1, "QQ：10000");
  ops.set_status_text(0, "正在验证..");
  ops.set_status_text(-1, "ignored");
  EXPECT_EQ(ops.status_text(0), "正在验证..");
  EXPECT_EQ(ops.status_text(1), "QQ：10000");
  EXPECT_EQ(ops.status_text(-1), "");

  ops.set_text(TextId::kReplyBox, "line1\r\nline2");
  ops.set_text_colour(TextId::kReplyBox, 0xC0C0C0);
  EXPECT_EQ(ops.get_text(TextId::kReplyBox), "line1\r\nline2");
  EXPECT_EQ(ops.get_text(TextId::kKeywordBox), "");
  EXPECT_EQ(ops.text_colour(TextId::kReplyBox), 0xC0C0C0u);
  EXPECT_EQ(ops.text_colour(TextId::kKeywordBox), 0u);
}

// Only bytes that begin with a PNG or JPEG signature are kept; anything else, including empty
// input or a cut-off PNG signature, clears the picture rather than keeping the previous one, which
// is why each loop pass first sets the PNG.
TEST(HeadlessWindowOpsTest, PictureKeepsOnlyImageBytes) {
  HeadlessWindowOps ops;
  const std::string png("\x89PNG\r\n\x1a\n....", 12);
  const std::string jpeg("\xFF\xD8\xFF\xE0....", 8);
  ops.set_picture(png);
  EXPECT_EQ(ops.picture(), png);
  ops.set_picture(jpeg);
  EXPECT_EQ(ops.picture(), jpeg);
  for (const std::string& junk : {std::string(), std::string("<html>"), std::string("\x89PN")}) {
    ops.set_picture(png);
    ops.set_picture(junk);
    EXPECT_EQ(ops.picture(), "") << junk;
  }
}

TEST(HeadlessWindowOpsTest, RecordsMessageBoxesAndOpenedAddresses) {
  HeadlessWindowOps ops;
  std::vector<std::string> seen;
  // The hook pushes from a second thread and joins it, so if message_box still held the window's
  // lock during the hook, get_text would block there and the test would hang.
  ops.set_message_box_hook([&](const std::string& text) {
    // The hook runs outside the lock: it may look at the window, from any thread.
    std::thread([&] { seen.push_back(text + "/" + ops.get_text(TextId::kKeywordBox)); }).join();
  });
  ops.set_text(TextId::kKeywordBox, "kw");
  ops.message_box("请输入关键词!");
  ops.message_box("请输入回复关键词的内容!");
  ops.shell_open("http://example.invalid/");
  EXPECT_EQ(ops.message_boxes(),
            (std::vector<std::string>{"请输入关键词!", "请输入回复关键词的内容!"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"请输入关键词!/kw", "请输入回复关键词的内容!/kw"}));
  EXPECT_EQ(ops.opened_addresses(), (std::vector<std::string>{"http://example.invalid/"}));
}

// EXPECT_GT rather than GE: the wait must last strictly longer than the requested milliseconds,
// even for 1.
TEST(HeadlessWindowOpsTest, WaitReturnsOnlyAfterMoreThanTheTime) {
  HeadlessWindowOps ops;
  for (int ms : {1, 30}) {
    const auto start = std::chrono::steady_clock::now();
    ops.wait_with_events(ms);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
  }
  // Zero or less returns at once; nothing to measure but that it returns.
  ops.wait_with_events(0);
  ops.wait_with_events(-5);
}

// The waiter asks for 3000 ms, but the insert must finish within 1500 ms while waited is still
// false, so wait_with_events must release the window while it sleeps; the 20 ms sleep lets the
// waiter enter the wait first.
TEST(HeadlessWindowOpsTest, WaitDoesNotHoldTheWindowFromOtherThreads) {
  HeadlessWindowOps ops;
  std::atomic<bool> waiting{false};
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    waiting = true;
    ops.wait_with_events(3000);
    waited = true;
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A worker's row goes in while the wait goes on, not when it ends.
  auto insert = std::async(std::launch::async,
                           [&] { return ops.list(ListId::kEventList).insert_row(0, "1"); });
  ASSERT_EQ(insert.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready);
  EXPECT_EQ(insert.get(), 0);
  EXPECT_FALSE(waited.load());
  waiter.join();
}

// Keys "3", "1", "2" with row 0 ("3") selected: sorting column 0 moves "3" to row 2, the selection
// follows it, and visible_row goes from -1 to 2.
TEST(HeadlessWindowOpsTest, SortScrollsTheSelectedRowIntoView) {
  HeadlessWindowOps ops;
  HeadlessReportList& list = ops.headless_list(ListId::kKeywordList);
  for (const char* key : {"3", "1", "2"}) list.insert_row(-1, key);
  EXPECT_EQ(list.visible_row(), -1);
  list.select_row(0);
  sort_report_list(list, 0);
  EXPECT_EQ(list.selected_row(), 2);
  EXPECT_EQ(list.visible_row(), 2);
}

// With a handler installed, end_program only calls it and counts the call, so it can run twice in
// one process and the cleanup never runs.
TEST(HeadlessWindowOpsTest, EndProgramCallsTheHandlerInsteadOfExiting) {
  HeadlessWindowOps ops;
  int handled = 0;
  bool cleaned = false;
  ops.set_exit_cleanup([&] { cleaned = true; });
  ops.set_end_program_handler([&] { ++handled; });
  ops.end_program();
  ops.end_program();
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(ops.end_program_calls(), 2);
  EXPECT_FALSE(cleaned);  // the handler stands in for the whole ending
}

// The threadsafe style re-runs the test binary for the child, which suits a child that starts
// threads; the detached sleeper shows the exit does not wait for workers, and the abort after
// end_program would fail the expected exit code if end_program returned.
TEST(HeadlessWindowOpsDeathTest, EndProgramRunsTheCleanupAndExitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        HeadlessWindowOps ops;
        ops.set_exit_cleanup([] { std::fputs("cleanup ran\n", stderr); });
        // A worker that is still busy does not hold the ending up.
        std::thread([] { std::this_thread::sleep_for(std::chrono::hours(1)); }).detach();
        ops.end_program();
        std::fputs("still running\n", stderr);
        std::abort();
      },
      ::testing::ExitedWithCode(0), "cleanup ran");
}

}  // namespace
}  // namespace tarnwick
