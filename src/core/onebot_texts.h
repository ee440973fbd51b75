#pragma once
// What the OneBot transport shows (local text): its status-bar texts and the reasons a reply
// was not sent.

#include <string>

#include "core/send_result.h"
#include "onebot/client.h"

namespace tarnwick {

// The status text of a connection state. `account` (decimal, may be empty) goes with
// kConnected.
std::string onebot_status_text(const onebot::LinkStatus& status, const std::string& account = {});

// The URL setting is no ws:// or wss:// URL.
std::string onebot_bad_url_text();

// The note for an address whose path is one of the two halves of a OneBot implementation's
// endpoint: "/api" takes calls but sends no events (no message ever arrives), "/event" sends
// events but takes no calls (no reply can go out). "" for any other path.
std::string onebot_half_endpoint_note(const std::string& target);

// What became of a send_private_msg call: a call that went out and got no answer, or lost
// its connection before the answer, may have been carried out.
SendResult send_result_of(const onebot::CallResult& result);

}  // namespace tarnwick
