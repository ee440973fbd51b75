/*
 * Builds the function SendLines calls to start one reply's send. A message with no group goes out
 * as send_private_msg to its sender, and any other as send_group_msg into its group. The ids
 * stored as decimal text become numbers for the call's parameters. The call is made on the client,
 * after the given delay when one is asked for. Its answer is turned into a SendResult by
 * send_result_of and handed to `done`, and nothing here waits for it.
 */
#include "core/onebot_sends.h"

#include <utility>

#include "core/onebot_texts.h"
#include "onebot/api_calls.h"

namespace tarnwick {

namespace {

// Builds the number digit by digit: "10086" gives 1, 10, 100, 1008 and then 10086.
std::uint64_t decimal(const std::string& digits) {
  std::uint64_t number = 0;
  for (char c : digits) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  return number;
}

}  // namespace

SendLines::Start onebot_reply_sender(std::shared_ptr<onebot::Client> client, bool mention_sender) {
  return [client = std::move(client), mention_sender](const DecidedReply& reply, int delay_ms,
                                                      std::function<void(SendResult)> done) {
    const IncomingMessage& message = reply.message;
    // Made once: a name this long would be allocated for every reply.
    static const std::string kPrivate = "send_private_msg", kGroup = "send_group_msg";
    const std::string* action = &kPrivate;
    nlohmann::json params;
    if (message.group.empty()) {
      params = onebot::private_text_params(decimal(message.sender), reply.to_send);
    } else {
      action = &kGroup;
      // Without mention_sender the member id passed is 0.
      params = onebot::group_text_params(
          decimal(message.group), mention_sender ? decimal(message.sender) : 0, reply.to_send);
    }
    auto on_answer = [done = std::move(done)](const onebot::CallResult& result) {
      done(send_result_of(result));
    };
    if (delay_ms > 0) {
      client->call_after(delay_ms, *action, params, std::move(on_answer));
    } else {
      client->call(*action, params, std::move(on_answer));
    }
  };
}

}  // namespace tarnwick
