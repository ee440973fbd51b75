#pragma once
// The polling worker: long-polls the channel server and answers every received message by
// the rules of word.ini.

#include <string>

#include "core/bot_context.h"
#include "core/protocol_responses.h"

namespace tarnwick {

// One cycle: polls once and, when messages came, reads word.ini once and for each message
// sends its reply (unless the reply is empty) and adds its row to the event list. Returns how the
// poll went, so the worker can slow down while the service fails.
PollOutcome poll_once(BotContext& ctx);

// The worker's routine, on its own thread. `uin` is the account number copied when the
// worker was started; an empty one ends the worker at once. Runs cycles until the context
// stops its workers.
void poll_worker(BotContext& ctx, std::string uin);

}  // namespace tarnwick
