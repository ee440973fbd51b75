// The web client's friend list after a failed fetch: fetched again after growing pauses until
// it is in, its status note going with it, and never holding up the start or the stop.

#include <algorithm>
#include <chrono>
#include <thread>

#include "bot_harness.h"
#include "core/login_phase.h"

namespace tarnwick::test {
namespace {

constexpr const char* kFriendsPath = "/api/get_user_friends2";

class FriendListRetryTest : public BotSimTest {
 protected:
  std::string online() const { return login_phase_text(LoginPhase::kOnline); }
  std::string failed() const { return online() + std::string(" 好友列表获取失败.."); }
  int friend_rows() { return ui().headless_list(ListId::kFriendList).row_count(); }
  bool shown(const std::string& text) {
    const auto history = ui().status_history();
    return std::find(history.begin(), history.end(), text) != history.end();
  }
};

TEST_F(FriendListRetryTest, AFailedFetchIsTriedAgainUntilTheListIsInAndTheNoteGoes) {
  config.friend_list_retry_ms = 50;
  for (const char* kind : {"http500", "empty", "garbage", "close"}) {
    SCOPED_TRACE(kind);
    new_context();
    const std::uint64_t before = control().request_count(kFriendsPath);
    ASSERT_EQ(control().inject_fault(kFriendsPath, kind, 3), "");
    ASSERT_TRUE(log_in());
    // The start ended with the failure shown; the tries go on behind it.
    EXPECT_TRUE(shown(failed()));
    ASSERT_TRUE(wait_until([&] { return friend_rows() == 3; }, 15000)) << friend_rows();
    EXPECT_TRUE(wait_until([&] { return ui().status_text(0) == online(); })) << ui().status_text(0);
    // Three failures, then the one that went through; none after it.
    EXPECT_EQ(control().request_count(kFriendsPath) - before, 4u);
  }
}

TEST_F(FriendListRetryTest, StoppingDuringAPauseEndsAtOnceWithoutAnotherTry) {
  config.friend_list_retry_ms = 120000;
  ASSERT_EQ(control().inject_fault(kFriendsPath, "http500", 1), "");
  ASSERT_TRUE(log_in());
  EXPECT_EQ(ui().status_text(0), failed());
  const auto start = std::chrono::steady_clock::now();
  bot().stop_workers();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(control().request_count(kFriendsPath), 1u);
  EXPECT_EQ(friend_rows(), 0);
}

TEST_F(FriendListRetryTest, ANewLoginTakesOverFromTheOldOnesTries) {
  config.friend_list_retry_ms = 1500;
  ASSERT_EQ(control().inject_fault(kFriendsPath, "http500", 1), "");
  ASSERT_TRUE(log_in());
  EXPECT_EQ(ui().status_text(0), failed());
  // The second login's own fetch goes through; the first one's pending try is dropped, so the
  // list is fetched once more and no more.
  ASSERT_TRUE(log_in());
  ASSERT_TRUE(wait_until([&] { return friend_rows() == 3; }));
  EXPECT_EQ(ui().status_text(0), online());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(control().request_count(kFriendsPath), 2u);
  EXPECT_EQ(ui().status_text(0), online());
}

}  // namespace
}  // namespace tarnwick::test
