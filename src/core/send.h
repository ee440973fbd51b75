#pragma once
// Sending one text message to a friend.

#include <string>

#include "core/bot_context.h"

namespace tarnwick {

// Sends `text` (local text) from the logged-in account to the friend numbered `to` (decimal
// text) through send_buddy_msg2. True when the service reports success.
bool send_message(BotContext& ctx, const std::string& to, const std::string& text);

}  // namespace tarnwick
