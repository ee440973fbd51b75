#pragma once
// A get_user_friends2 answer as the web client receives it (after conversion to local
// text): friends, categories, vipinfo and info arrays, members in the service's order.

#include <string>
#include <vector>

namespace tarnwick::testing {

struct FriendRecord {
  std::string nick;  // local text, as it stands in the JSON (escapes not decoded)
  long long uin = 0;
  int face = 0;
  int flag = 0;
  int vip_level = 0;
};

inline std::string friend_list_answer(const std::vector<FriendRecord>& friends) {
  std::string out = "{\"retcode\":0,\"result\":{\"friends\":[";
  for (size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"flag\":" + std::to_string(friends[i].flag) +
           ",\"uin\":" + std::to_string(friends[i].uin) + ",\"categories\":0}";
  }
  out +=
      "],\"marknames\":[],\"categories\":[{\"index\":0,\"sort\":0,\"name\":\"我的好友\"}],"
      "\"vipinfo\":[";
  for (size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"vip_level\":" + std::to_string(friends[i].vip_level) +
           ",\"u\":" + std::to_string(friends[i].uin) +
           ",\"is_vip\":" + (friends[i].vip_level ? "1" : "0") + "}";
  }
  out += "],\"info\":[";
  for (size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"face\":" + std::to_string(friends[i].face) +
           ",\"flag\":" + std::to_string(friends[i].flag) + ",\"nick\":\"" + friends[i].nick +
           "\",\"uin\":" + std::to_string(friends[i].uin) + "}";
  }
  return out + "]}}";
}

// n friends with Chinese, mixed and escaped nicknames, for the larger runs.
inline std::vector<FriendRecord> many_friends(int n) {
  static const char* const nicks[] = {"小明",
                                      "张三丰",
                                      "Alice",
                                      "夜雨\\u2605听风",
                                      "路人甲 乙",
                                      "王小二(工作)",
                                      "一二三四五六七八九十",
                                      "Bob_李"};
  std::vector<FriendRecord> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    out.push_back({nicks[i % 8], 100000000LL + i * 7919LL, 500 + i % 100, (i % 3) * 8388608,
                   i % 4 == 3 ? 0 : 1 + i % 6});
  }
  return out;
}

}  // namespace tarnwick::testing
