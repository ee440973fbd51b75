#pragma once
// The JSON frames of the OneBot v11 endpoint: the events it pushes (lifecycle, heartbeat,
// a friend's private message), the answers to API calls, and the garbage of the fault.
// Every event carries time (seconds), self_id (the bot account) and post_type.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/onebot_state.h"
#include "sim/sim_state.h"

namespace tarnwick::sim {

// retcodes beside 0 (ok): the HTTP-like errors of the WebSocket API and the one for a call
// the service turns down.
inline constexpr int kObBadRequest = 1400;
inline constexpr int kObUnknownAction = 1404;
inline constexpr int kObRefused = 100;

nlohmann::json lifecycle_event(std::uint64_t self_id);
// status is get_status's answer: {"online":true,"good":true}.
nlohmann::json heartbeat_event(std::uint64_t self_id, int interval_ms);
// sender_nick may be empty (a sender not among the friends).
nlohmann::json private_message_event(const IncomingMessage& message, const std::string& sender_nick,
                                     std::uint64_t self_id, MessageFormat format);

// A frame's text, as the wire carries it (UTF-8; invalid bytes replaced).
std::string frame_text(const nlohmann::json& frame);

struct ApiRequest {
  std::string action;
  nlohmann::json params = nlohmann::json::object();
  std::optional<nlohmann::json> echo;
};

// A request frame, or the answer that refuses it (retcode 1400, with the echo when one
// could be read).
struct ParsedRequest {
  std::optional<ApiRequest> request;
  nlohmann::json refusal;
};
ParsedRequest parse_api_request(std::string_view frame);

// {"status":"ok","retcode":0,"data":data} with the request's echo.
nlohmann::json ok_answer(nlohmann::json data, const std::optional<nlohmann::json>& echo);

// {"status":"failed","retcode":R,"data":null,"message":why} with the request's echo.
nlohmann::json failed_answer(int retcode, const std::string& why,
                             const std::optional<nlohmann::json>& echo);

// Carries out a call: get_login_info, get_friend_list, send_private_msg (an accepted send is
// recorded in the conversation log as a OneBot send, its text decoded to plain text),
// get_group_list, send_group_msg (recorded among the group sends) and send_msg (either);
// anything else fails with 1404.
nlohmann::json perform_api_call(const ApiRequest& request, SimState& state, OneBotState& onebot);

// Frames a hostile peer might send, in turn: invalid JSON, a binary frame, an event with
// numbers beyond 64 bits, nesting a hundred thousand deep, a megabyte of junk text.
struct RawFrame {
  std::string payload;
  bool binary = false;
};
inline constexpr int kGarbageKinds = 5;
RawFrame garbage_frame(int index, std::uint64_t self_id);

}  // namespace tarnwick::sim
