// A friend-list answer too large to be worth holding is refused with a status note that says
// so, is not fetched again in a loop, and the bot goes on: the next login's list loads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/bot_context.h"
#include "core/friend_list.h"
#include "core/web_client_status.h"
#include "friend_list_answer.h"
#include "raw_http_server.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

TEST(FriendListSizeTest, AnAnswerPastTheBoundIsRefusedWithANoteAndTheBotGoesOn) {
  // Past the bound by little: the check is on size, not on a count of friends.
  std::string big_body = testing::friend_list_answer(testing::many_friends(1));
  big_body.insert(big_body.size() - 2, kFriendAnswerLimitBytes + 1 - big_body.size(), ' ');
  const std::string small_body =
      testing::friend_list_answer({{"a", 111, 0, 0, 1}, {"b", 222, 0, 0, 0}});
  const std::string online = login_phase_text(LoginPhase::kOnline);
  const std::string refused = online + " 好友列表过大(超过16MB)，未载入..";

  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "length announced" : "sent until the connection closes");
    std::atomic<bool> big{true};
    std::atomic<int> fetches{0};
    RawHttpServer server([&](const RecordedRequest& request) -> std::optional<std::string> {
      if (request.head.find("/api/get_user_friends2") == std::string::npos) return std::nullopt;
      ++fetches;
      const std::string& body = big ? big_body : small_body;
      if (announced) return http_response("200 OK", {}, body);
      return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    });
    ASSERT_TRUE(server.ok());
    Config config;
    config.api_host = "127.0.0.1";
    config.http_port = server.port();
    config.friend_list_retry_ms = 20;
    HeadlessWindowOps ui;
    BotContext ctx(config, ui);
    set_login_phase(ctx.web_client(), LoginPhase::kOnline);

    load_friend_list(ctx.web_client());
    EXPECT_EQ(ui.status_text(0), refused);
    EXPECT_EQ(ui.list(ListId::kFriendList).row_count(), 0);
    // Refused is an answer: not asked for again and again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fetches.load(), 1);

    big = false;
    load_friend_list(ctx.web_client());
    EXPECT_EQ(ui.list(ListId::kFriendList).row_count(), 2);
    EXPECT_EQ(ui.status_text(0), online);
  }
}

}  // namespace
}  // namespace tarnwick
