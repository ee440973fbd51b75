#pragma once
// The API calls the bot makes, as request frames, and the data of their answers. UTF-8.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwick::onebot {

// {"action":..., "params":..., "echo":...}; params left out when null.
std::string request_frame(const std::string& action, const nlohmann::json& params,
                          const std::string& echo);

// send_private_msg's params: the text as an array of one text segment, so nothing in it can
// be read as a CQ code.
nlohmann::json private_text_params(std::uint64_t user_id, const std::string& text);

// send_group_msg's params: an `at` segment of `at` first when it is not 0, then the text
// as one text segment.
nlohmann::json group_text_params(std::uint64_t group_id, std::uint64_t at, const std::string& text);

struct LoginInfo {
  std::uint64_t user_id = 0;  // 0 when the answer held none
  std::string nickname;
};
LoginInfo read_login_info(const nlohmann::json& data);

struct FriendEntry {
  std::uint64_t user_id = 0;
  // The remark where one is set, else the nickname.
  std::string name;
};
// Entries without an account number are skipped.
std::vector<FriendEntry> read_friend_list(const nlohmann::json& data);

struct GroupEntry {
  std::uint64_t group_id = 0;
  std::string name;
};
// get_group_list's data; entries without a group number are skipped.
std::vector<GroupEntry> read_group_list(const nlohmann::json& data);

}  // namespace tarnwick::onebot
