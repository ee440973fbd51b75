#pragma once
// Reads one frame that a OneBot v11 implementation sends over its WebSocket: an event (a
// private or group message, a heartbeat, the connect notice) or the answer to an API call.
// Tolerant: extra members, numbers sent as texts and unknown post types are fine; broken input
// gives kInvalid, never an exception.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onebot/frame_json.h"
#include "onebot/message_text.h"

namespace tarnwick::onebot {

// An account number: a non-negative whole JSON number or a text of decimal digits that fits
// 64 bits. 0 when missing or anything else.
std::uint64_t read_account(const nlohmann::json* value);

// An object's member, or null when it has none of that name.
const nlohmann::json* member(const nlohmann::json& object, const char* name);
// An object's member when it is a text; empty otherwise.
std::string text_member(const nlohmann::json& object, const char* name);

enum class FrameKind {
  kInvalid,         // no JSON object
  kIgnored,         // an event the bot does not act on (own messages, notices, ...)
  kPrivateMessage,  // a friend's private message
  kGroupMessage,    // a member's message in one of the account's groups
  kHeartbeat,
  kLifecycle,
  kApiAnswer,
};

struct PrivateMessage {
  std::uint64_t self_id = 0;
  std::uint64_t user_id = 0;
  // message_id and time as sent (number or text), for recognising a message delivered twice;
  // empty when missing.
  std::string message_id;
  std::string time;
  MessageText text;
};

// A group member's message. Anonymous messages, the group's notices and the account's own
// messages never become one.
struct GroupMessage {
  std::uint64_t self_id = 0;
  std::uint64_t group_id = 0;
  std::uint64_t user_id = 0;
  std::string message_id;
  std::string time;
  // keyword: the text segments only, so a mention is already left out of it.
  MessageText text;
  // The accounts its `at` segments name ("all" and malformed ones are no account).
  std::vector<std::uint64_t> mentions;

  bool mentions_account(std::uint64_t account) const;
};

struct ApiAnswer {
  // The echo value when it is a text; empty otherwise (the bot's echoes are texts).
  std::string echo;
  // retcode 0, or status "ok" when retcode is missing.
  bool ok = false;
  std::int64_t retcode = -1;
  std::string status;
  nlohmann::json data;
};

struct Frame {
  FrameKind kind = FrameKind::kInvalid;
  std::uint64_t self_id = 0;
  PrivateMessage message;        // kPrivateMessage
  GroupMessage group_message;    // kGroupMessage
  std::int64_t interval_ms = 0;  // kHeartbeat: the announced interval; 0 when missing
  ApiAnswer answer;              // kApiAnswer
};

Frame read_frame(std::string_view utf8);

}  // namespace tarnwick::onebot
