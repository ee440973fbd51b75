#pragma once
// The bot's one command, the button "显二维码": from the QR code to a polling worker and a
// filled friend list.

#include "core/bot_context.h"

namespace tarnwick {

// Runs on the window's thread: shows a fresh QR code, runs the login, and after a
// successful one starts a worker with the account number and loads the friend list. A press
// while an earlier press is still in its login is ignored.
void show_qr_command(BotContext& ctx);

}  // namespace tarnwick
