#pragma once
// The friend list: the account's friends with nickname, number and online mark.

#include <string>
#include <string_view>
#include <vector>

#include "core/web_client.h"

namespace tarnwick {

// The largest get_user_friends2 answer read. An answer for the most friends the list shows
// (10,000) takes about 1.5 MB with short nicknames and a few MB with long escaped ones; a
// larger one is refused unread, and the status bar says so, rather than held and searched.
inline constexpr std::size_t kFriendAnswerLimitBytes = 16u << 20;

struct FriendRow {
  std::string nick;  // as cut from the answer, escapes not decoded
  std::string uin;
  std::string online_mark;  // "在线" or "不在线"
};

// The friends of a get_user_friends2 answer (local text), in answer order; a record whose
// members are not face, flag, nick, uin in this order gives no row. A friend's online mark
// comes from the vip record at the same position; a friend past the last vip record takes
// the vip record of its own number, and without one shows "不在线".
std::vector<FriendRow> read_friend_rows(std::string_view response);
// The same for at most `limit` friends (the first ones of the answer); `total` receives how
// many the answer holds.
std::vector<FriendRow> read_friend_rows(std::string_view response, std::size_t limit,
                                        std::size_t& total);

// True when `response` is no answer of the service (nothing, an error page, garbage): it lacks
// the "retcode":0 that an answer holds even for an account without friends.
bool friend_answer_failed(std::string_view response);

// Asks the web API server for the friends and replaces the friend list with them, numbered by
// position, in one call to the window: at most config.friend_rows_limit rows, the status bar
// counting the others. Runs off the window's thread; an answer without friends empties the
// list. A fetch that failed is noted in the status bar and tried again on a worker of its
// own, after pauses that grow (friend_list_pause.h), while the login lasts; the note goes
// when the list is in. An answer past kFriendAnswerLimitBytes is not tried again: the status
// bar says it was too large.
void load_friend_list(WebClient& web);

}  // namespace tarnwick
