#pragma once
// How the OneBot transport sends a reply: the API call for a decided reply, made without
// waiting for its answer.

#include <memory>

#include "core/send_lines.h"
#include "onebot/client.h"

namespace tarnwick {

// Sends over `client`: send_private_msg to a friend, send_group_msg into a group (the member
// mentioned first when `mention_sender`); the answer, a time-out or the connection's end
// gives the outcome (send_result_of).
SendLines::Start onebot_reply_sender(std::shared_ptr<onebot::Client> client, bool mention_sender);

}  // namespace tarnwick
