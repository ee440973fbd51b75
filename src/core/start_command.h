#pragma once
// The bot's one command, the button "显二维码": from the QR code to a polling worker and a
// filled friend list.

#include "core/bot_context.h"

namespace tarnwick {

// Starts the bot and returns at once; callable from any thread, with or without a window.
// tarnwick.ini is read again to choose the transport (BotContext::choose_transport), which
// starts: over OneBot a connection to the implementation; over the web client a start thread (one
// of ctx.workers) shows a fresh QR code, runs the login and, after a successful one, starts a
// polling worker with the account number and loads the friend list; the status bar tells each step
// and how the start ended (web_client_status.h). A press while an earlier start is still under way
// starts over with a new code: the earlier start ends at its next step without a status text of its
// own.
void show_qr_command(BotContext& ctx);

}  // namespace tarnwick
