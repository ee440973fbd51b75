// Sends that do not wait for each other: the test holds every send open and answers each
// when it chooses, so the order of sends, the retry policy and the bounds can be seen.

#include "core/send_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

// Records every send started and keeps its completion for the test to call.
struct HeldSends {
  struct Send {
    std::string to;
    std::string text;
    int delay_ms;
    std::function<void(SendResult)> done;
  };
  std::vector<Send> sends;
  std::vector<DecidedReply> finished;
  std::shared_ptr<SendLines> lines = std::make_shared<SendLines>(
      [this](const DecidedReply& reply, int delay_ms, std::function<void(SendResult)> done) {
        sends.push_back(
            {conversation_key(reply.message), reply.to_send, delay_ms, std::move(done)});
      },
      [this](DecidedReply reply) { finished.push_back(std::move(reply)); });

  // Answers send number `i` (in start order).
  void answer(std::size_t i, SendResult result) {
    std::exchange(sends.at(i).done, nullptr)(result);
  }
  std::vector<std::string> finished_columns() const {
    std::vector<std::string> columns;
    for (const DecidedReply& reply : finished) columns.push_back(reply.column);
    return columns;
  }
};

DecidedReply reply(const std::string& from, const std::string& text, std::string group = {}) {
  DecidedReply r;
  r.message.sender = from;
  r.message.content = "m";
  r.message.group = std::move(group);
  r.to_send = text;
  return r;
}

DecidedReply muted(const std::string& from) {
  DecidedReply r = reply(from, "");
  r.column = "";
  return r;
}

const SendResult kSent{SendOutcome::kSent, {}};

TEST(SendLinesTest, EachConversationWaitsOnlyForItsOwnEarlierReply) {
  HeldSends held;
  held.lines->submit({reply("1", "a1"), reply("2", "b1"), reply("1", "a2"), muted("1"),
                      reply("1", "a3", "77"), muted("2")});
  // Friend 1, friend 2 and the group each have one send out; 1's next waits.
  ASSERT_EQ(held.sends.size(), 3u);
  EXPECT_EQ(held.sends[0].to, "u1");
  EXPECT_EQ(held.sends[1].to, "u2");
  EXPECT_EQ(held.sends[2].to, "g77");
  // 2's muted message finishes right after 2's answer, not before it.
  EXPECT_TRUE(held.finished.empty());
  held.answer(1, kSent);
  EXPECT_EQ(held.finished_columns(), (std::vector<std::string>{"b1", ""}));

  // 1's first comes back unknown: marked, never repeated, and 1's next goes out after it;
  // the muted one behind waits for that one in turn.
  held.answer(0, {SendOutcome::kUnknown, {}});
  ASSERT_EQ(held.sends.size(), 4u);
  EXPECT_EQ(held.sends[3].text, "a2");
  EXPECT_EQ(held.finished.back().column, "[未确认] a1");
  held.answer(3, kSent);
  EXPECT_EQ(held.finished_columns(), (std::vector<std::string>{"b1", "", "[未确认] a1", "a2", ""}));
  held.answer(2, kSent);
  EXPECT_EQ(held.lines->waiting(), 0u);
  EXPECT_EQ(held.sends.size(), 4u);
}

TEST(SendLinesTest, OnlyASendThatCertainlyFailedIsTriedOnceMoreAfterThePause) {
  struct Case {
    SendResult first;
    bool retried;
    std::string column_after_second_failure;
  };
  const std::vector<Case> cases = {
      {{SendOutcome::kNotSent, "连接断开"}, true, "[发送失败：返回码100] x"},
      {{SendOutcome::kRefused, "返回码100"}, true, "[发送失败：返回码100] x"},
      {{SendOutcome::kUnknown, {}}, false, "[未确认] x"},
  };
  for (const Case& c : cases) {
    HeldSends held;
    held.lines->submit({reply("1", "x"), reply("1", "y")});
    ASSERT_EQ(held.sends.size(), 1u);
    held.answer(0, c.first);
    if (!c.retried) {
      EXPECT_EQ(held.finished_columns(), std::vector<std::string>{c.column_after_second_failure});
      ASSERT_EQ(held.sends.size(), 2u);
      EXPECT_EQ(held.sends[1].text, "y");
      continue;
    }
    // The second try, after the pause; the message behind still waits.
    ASSERT_EQ(held.sends.size(), 2u);
    EXPECT_EQ(held.sends[1].text, "x");
    EXPECT_EQ(held.sends[1].delay_ms, kSendRetryPauseMs);
    EXPECT_TRUE(held.finished.empty());
    // A second failure is final: no third try.
    held.answer(1, {SendOutcome::kRefused, "返回码100"});
    EXPECT_EQ(held.finished_columns(), std::vector<std::string>{c.column_after_second_failure});
    ASSERT_EQ(held.sends.size(), 3u);
    EXPECT_EQ(held.sends[2].text, "y");
  }
}

TEST(SendLinesTest, SendsAtOnceAndRepliesWaitingAreBounded) {
  HeldSends held;
  std::vector<DecidedReply> many;
  for (std::size_t i = 0; i < SendLines::kMaxWaiting + 5; ++i) {
    many.push_back(reply(std::to_string(i), "r"));
  }
  held.lines->submit(std::move(many));
  // Only so many out at once; the rest wait their turn, and beyond the bound a reply is not
  // sent and says so.
  EXPECT_EQ(held.sends.size(), SendLines::kMaxInFlight);
  EXPECT_EQ(held.lines->waiting(), SendLines::kMaxWaiting);
  EXPECT_EQ(held.finished_columns(), std::vector<std::string>(5, "[发送失败：发送队列已满] r"));
  // A slot freed goes to the line that waited longest.
  held.answer(0, kSent);
  ASSERT_EQ(held.sends.size(), SendLines::kMaxInFlight + 1);
  EXPECT_EQ(held.sends.back().to, "u" + std::to_string(SendLines::kMaxInFlight));
}

TEST(SendLinesTest, ASendThatEndsAtOnceLetsTheLineGoOn) {
  // As a stopped transport answers: every send fails before start returns.
  std::vector<DecidedReply> finished;
  int starts = 0;
  auto lines = std::make_shared<SendLines>(
      [&starts](const DecidedReply&, int, std::function<void(SendResult)> done) {
        ++starts;
        done({SendOutcome::kNotSent, "已停止"});
      },
      [&finished](DecidedReply r) { finished.push_back(std::move(r)); });
  lines->submit({reply("1", "a"), muted("1"), reply("1", "b")});
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[0].column, "[发送失败：已停止] a");
  EXPECT_EQ(finished[1].column, "");
  EXPECT_EQ(finished[2].column, "[发送失败：已停止] b");
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(lines->waiting(), 0u);
}

}  // namespace
}  // namespace tarnwick
