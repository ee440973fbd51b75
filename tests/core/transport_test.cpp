// The web client's transport seen through the one interface both transports share: the
// account, a reply, the friend list fetched again, and the state a run without a window
// watches (a login that failed gives up, with the reason in the phase).
#include <gtest/gtest.h>

#include <thread>

#include "bot_harness.h"
#include "core/start_command.h"
#include "core/transport.h"

namespace tarnwick::test {
namespace {

class WebClientTransportTest : public BotSimTest {};

TEST_F(WebClientTransportTest, AccountReplyAndFriendListGoThroughTheInterface) {
  Transport& transport = bot().transport();
  EXPECT_EQ(transport.account(), "");
  EXPECT_FALSE(transport.state().given_up);
  ASSERT_TRUE(log_in());
  // The start chose the web client, and that is the context's transport.
  EXPECT_EQ(&bot().transport(), &transport);

  auto status = control().status();
  ASSERT_TRUE(status);
  EXPECT_EQ(transport.account(), std::to_string(status->uin));
  EXPECT_EQ(transport.state().phase, "验证成功..");
  EXPECT_FALSE(transport.state().given_up);

  auto friends = control().friends();
  ASSERT_TRUE(friends && !friends->empty());
  const std::uint64_t sends = control().request_count("/channel/send_buddy_msg2");
  const SendResult sent = transport.send_reply(std::to_string((*friends)[0].uin), "hi");
  EXPECT_EQ(sent.outcome, SendOutcome::kSent) << sent.reason;
  EXPECT_EQ(control().request_count("/channel/send_buddy_msg2"), sends + 1);

  const std::uint64_t lists = control().request_count("/api/get_user_friends2");
  ui().run_on_window_thread([this] { ui().list(ListId::kFriendList).clear(); });
  transport.load_friends();
  EXPECT_EQ(control().request_count("/api/get_user_friends2"), lists + 1);
  EXPECT_EQ(ui().headless_list(ListId::kFriendList).row_count(), static_cast<int>(friends->size()));
}

TEST_F(WebClientTransportTest, AFailedLoginGivesUpWithItsReasonAndANewStartDoesNot) {
  std::thread phone([&] {
    wait_until([&] { return ui().status_text(0) == std::string("等待验证..."); });
    control().expire_qr();
  });
  EXPECT_EQ(run_start(), LoginPhase::kExpired);
  phone.join();
  const TransportState ended = bot().transport().state();
  EXPECT_TRUE(ended.given_up);
  EXPECT_EQ(ended.phase, "二维码已经失效..");

  // Pressed again: the new start is under way, not given up, whatever phase is still shown.
  show_qr_command(bot());
  EXPECT_FALSE(bot().transport().state().given_up);
  ASSERT_TRUE(wait_until([&] { return ui().status_text(0) == std::string("等待验证..."); }));
  EXPECT_FALSE(bot().transport().state().given_up);
}

}  // namespace
}  // namespace tarnwick::test
