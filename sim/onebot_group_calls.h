#pragma once
// The group side of the OneBot endpoint's frames: group message events as a test asks for
// them, and the calls get_group_list and send_group_msg.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/onebot_frames.h"

namespace tarnwick::sim {

// Where a group message event mentions someone.
enum class MentionPlace { none, first, middle, last };
std::optional<MentionPlace> mention_place_from_name(const std::string& name);

struct GroupEventSpec {
  std::uint64_t group_id = 0;
  std::uint64_t user_id = 0;
  std::string text;  // UTF-8
  MentionPlace mention = MentionPlace::none;
  // What the mention's qq holds: the bot's account when empty ("all" and others allowed).
  std::string mention_qq;
  bool anonymous = false;
};

// A group message event in `format`: the mention an `at` segment (array) or CQ code
// (string); an anonymous one has sub_type "anonymous" and an `anonymous` object.
nlohmann::json group_message_event(const GroupEventSpec& spec, std::int32_t message_id,
                                   std::uint64_t self_id, MessageFormat format);

nlohmann::json get_group_list_answer(const ApiRequest& request, OneBotState& onebot);
// send_group_msg, and send_msg with message_type "group" (or a group_id and no type).
nlohmann::json send_group_msg_answer(const ApiRequest& request, OneBotState& onebot);

}  // namespace tarnwick::sim
