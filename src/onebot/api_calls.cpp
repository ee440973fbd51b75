/*
 * Builds the JSON text of outgoing API requests and their message parameters, and reads answer
 * data into plain structs. The readers return an empty result for data of the wrong JSON type. In
 * the lists they skip items that are not objects or whose number reads as 0.
 */
#include "onebot/api_calls.h"

#include "onebot/event_reader.h"

namespace tarnwick::onebot {

std::string request_frame(const std::string& action, const nlohmann::json& params,
                          const std::string& echo) {
  // Written in place rather than as one object: the parameters (the reply's text among them)
  // are not copied into a frame object on their way out.
  // Replacing broken UTF-8 keeps the call from throwing; our texts come from the converter
  // and are valid anyway.
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  // The members always come in the order action, params, echo. dump(-1, ...) writes them compact,
  // and ensure_ascii false leaves non-ASCII text as UTF-8.
  std::string frame = R"({"action":)";
  frame += nlohmann::json(action).dump(-1, ' ', false, kReplace);
  if (!params.is_null()) {
    frame += R"(,"params":)";
    frame += params.dump(-1, ' ', false, kReplace);
  }
  frame += R"(,"echo":)";
  frame += nlohmann::json(echo).dump(-1, ' ', false, kReplace);
  frame += '}';
  return frame;
}

nlohmann::json private_text_params(std::uint64_t user_id, const std::string& text) {
  return {{"user_id", user_id},
          {"message", nlohmann::json::array({{{"type", "text"}, {"data", {{"text", text}}}}})}};
}

nlohmann::json group_text_params(std::uint64_t group_id, std::uint64_t at,
                                 const std::string& text) {
  nlohmann::json message = nlohmann::json::array();
  // The account goes into qq as decimal text, and the text then gets a leading space that sets it
  // apart from the mention. Example: at 10001 with text "hi" gives an at segment with qq "10001"
  // and a text segment " hi".
  if (at != 0) message.push_back({{"type", "at"}, {"data", {{"qq", std::to_string(at)}}}});
  message.push_back({{"type", "text"}, {"data", {{"text", at != 0 ? " " + text : text}}}});
  return {{"group_id", group_id}, {"message", std::move(message)}};
}

LoginInfo read_login_info(const nlohmann::json& data) {
  LoginInfo info;
  // Data that is not an object gives user_id 0 and an empty nickname.
  if (!data.is_object()) return info;
  info.user_id = read_account(member(data, "user_id"));
  info.nickname = text_member(data, "nickname");
  return info;
}

std::vector<FriendEntry> read_friend_list(const nlohmann::json& data) {
  std::vector<FriendEntry> friends;
  if (!data.is_array()) return friends;
  friends.reserve(data.size());
  for (const nlohmann::json& item : data) {
    if (!item.is_object()) continue;
    FriendEntry entry;
    entry.user_id = read_account(member(item, "user_id"));
    // A zero account counts as missing, and the item is dropped.
    if (entry.user_id == 0) continue;
    entry.name = text_member(item, "remark");
    // An empty remark counts as unset.
    if (entry.name.empty()) entry.name = text_member(item, "nickname");
    friends.push_back(std::move(entry));
  }
  return friends;
}

std::vector<GroupEntry> read_group_list(const nlohmann::json& data) {
  std::vector<GroupEntry> groups;
  if (!data.is_array()) return groups;
  for (const nlohmann::json& item : data) {
    if (!item.is_object()) continue;
    GroupEntry entry;
    entry.group_id = read_account(member(item, "group_id"));
    if (entry.group_id == 0) continue;
    entry.name = text_member(item, "group_name");
    groups.push_back(std::move(entry));
  }
  return groups;
}

}  // namespace tarnwick::onebot
