#pragma once
// The friend list: the account's friends with nickname, number and online mark.

#include <string>
#include <string_view>
#include <vector>

#include "core/bot_context.h"

namespace tarnwick {

struct FriendRow {
  std::string nick;  // as cut from the answer, escapes not decoded
  std::string uin;
  std::string online_mark;  // "在线" or "不在线"
};

// The friends of a get_user_friends2 answer (local text), in answer order. A friend's online
// mark comes from the vip record of the same number; when there is none, from the vip record
// at the same position; when that is missing too, the friend shows "不在线".
std::vector<FriendRow> read_friend_rows(const std::string& response);

// Empties the friend list and the event list, asks the web API server for the friends and
// fills the friend list, sorted by position.
void load_friend_list(BotContext& ctx);

}  // namespace tarnwick
