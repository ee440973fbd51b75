#pragma once
// The polling worker: long-polls the channel server and answers every received message by
// the rules of word.ini.

#include <string>

#include "core/protocol_responses.h"
#include "core/web_client.h"

namespace tarnwick {

// One cycle: polls once and, when messages came, reads word.ini once and for each message (up
// to the bound per answer) sends its reply (unless the reply is empty) and adds its row to the
// event list. Returns how the poll went, so the worker can slow down while the service fails.
PollOutcome poll_once(WebClient& web);

// The worker's routine, on its own thread. `uin` is the account number copied when the
// worker was started; an empty one ends the worker at once. Runs cycles until the context
// stops its workers, or until the session is over: when the service no longer knows it, the
// worker logs in to the channel once more with the tokens it holds (no new scan), and when
// that fails the status bar says the session ended and every worker of it stops. At most
// config.replies_per_answer messages of one answer are answered; the rest get rows and history
// lines marked as not answered, and the status bar counts them.
void poll_worker(WebClient& web, std::string uin);

}  // namespace tarnwick
