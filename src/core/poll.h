#pragma once
// The polling worker: long-polls the channel server and answers every received message by
// the rules of word.ini.

#include <string>

#include "core/bot_context.h"
#include "core/protocol_responses.h"

namespace tarnwick {

// One cycle: reads word.ini once, polls once, and for each received message sends its
// reply (unless the reply is empty) and adds its row to the event list. Returns how the
// poll went, so the worker can slow down while the service fails.
PollOutcome poll_once(BotContext& ctx);

// The reply for one received text from a rule text read once for the cycle: the reply of
// the section named exactly `content`, else that of "未知命令"; "" when neither has one.
std::string reply_for(const std::string& rule_text, const std::string& content);

// How long the worker pauses after `failures` failed polls in a row (0: the last poll
// succeeded): the configured pause, stretched step by step up to the back-off limit.
int poll_pause_ms(const Config& config, int failures);

// The worker's routine, on its own thread. `uin` is the account number copied when the
// worker was started; an empty one ends the worker at once. Runs cycles until the context
// stops its workers.
void poll_worker(BotContext& ctx, std::string uin);

}  // namespace tarnwick
