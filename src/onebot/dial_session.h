#pragma once
// The connection the bot dials to an implementation's forward WebSocket server: name lookup,
// connect, TLS for wss://, the WebSocket handshake with the token, then frames both ways.

#include <memory>

#include "onebot/link_session.h"

namespace tarnwick::onebot {

// A new attempt to the owner's endpoint; nothing happens before its run().
std::shared_ptr<SessionBase> make_dial_session(SessionOwner& owner);

}  // namespace tarnwick::onebot
