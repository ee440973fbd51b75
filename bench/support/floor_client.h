#pragma once
// The floor that the bot's web-client figures stand beside: a client that does only the two
// requests of a reply, poll2 and then one send per message, each a POST on a connection of
// its own, with the bot's own session.

#include <atomic>
#include <string>

#include "core/config.h"
#include "core/web_client.h"

namespace tarnwick::bench {

// Polls, answers every message with "pong" and rests `pause_ms` after each poll answer (0:
// not at all), until `stop`. `resume`: with the TLS set-up kept between requests (the CA
// store and the session resumed, as the bot's engine does); otherwise a full one for each.
void run_floor_client(const Config& config, const LoginSnapshot& login, const std::string& cookies,
                      int pause_ms, const std::atomic<bool>& stop, bool resume = false);

}  // namespace tarnwick::bench
