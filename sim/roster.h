#pragma once
// The bot account and its friends, made from the seed so a run can be repeated.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::sim {

struct Friend {
  std::uint64_t uin = 0;
  std::string nick;  // UTF-8
  int face = 0;
  int flag = 0;
  int vip_level = 0;  // 0 doubles as "offline" in the web client's list
  int is_vip = 0;
  std::string remark;  // UTF-8; the bot account's own name for the friend, mostly empty
};

struct Account {
  std::uint64_t uin = 0;
  std::string nick;  // UTF-8, carried in the login callback
};

inline constexpr int kMaxFriends = 10000;

Account make_account(std::uint64_t seed);

// `count` friends (clamped to 0..kMaxFriends) with distinct numbers that differ from the
// account's. The first names are Chinese, one holds a double quote; later ones are numbered.
// A few of the first friends carry a remark.
std::vector<Friend> make_roster(int count, std::uint64_t seed, std::uint64_t account_uin);

}  // namespace tarnwick::sim
