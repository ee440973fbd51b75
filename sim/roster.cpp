/*
 * Makes the simulator's bot account and its friend list from a seed, so the same seed gives the
 * same numbers, nicks, faces and VIP levels. The account and the roster draw from separate
 * generators, each seeded from the same seed.
 */
#include "sim/roster.h"

#include <algorithm>
#include <random>
#include <unordered_set>
#include <utility>

namespace tarnwick::sim {
namespace {

const char* const kNicks[] = {
    "小明",         "王小红",         "李雷",   "韩梅梅",     "张伟",        "老陈",     "阿飞",
    "Lucy",         "小猫咪",         "风清扬", "程序员老王", "Tom & Jerry", "快乐的鱼", "晴天",
    "月光\"宝盒\"", "夜空中最亮的星", "阿珍",   "大熊",       "茶叶蛋",      "路人甲",
};

// Remarks by place in the roster; one holds the characters CQ codes escape.
const std::pair<int, const char*> kRemarks[] = {{1, "红红"}, {4, "伟哥 [同事]"}, {11, "猫&鼠"}};

}  // namespace

Account make_account(std::uint64_t seed) {
  std::mt19937_64 rng(seed ^ 0x5eed0ac0u);
  Account account;
  // The account number lies in 1000000000 to 3999999999.
  account.uin = 1000000000ull + rng() % 3000000000ull;
  account.nick = "影子机器人";
  return account;
}

std::vector<Friend> make_roster(int count, std::uint64_t seed, std::uint64_t account_uin) {
  count = std::clamp(count, 0, kMaxFriends);
  std::mt19937_64 rng(seed ^ 0xf41e7d5u);
  std::unordered_set<std::uint64_t> used{account_uin};
  std::vector<Friend> out;
  out.reserve(static_cast<std::size_t>(count));
  const int named = static_cast<int>(std::size(kNicks));
  for (int i = 0; i < count; ++i) {
    Friend f;
    do {
      f.uin = 100000000ull + rng() % 3900000000ull;
    } while (!used.insert(f.uin).second);
    f.nick = i < named ? std::string(kNicks[i]) : "好友" + std::to_string(i + 1);
    f.face = static_cast<int>((i * 3) % 600);
    // Every fifth friend, counting from the first, gets flag 4.
    f.flag = (i % 5 == 0) ? 4 : 0;
    // Example: i = 2 gives vip_level 3; i = 3 gives 0, so every fourth friend is non-VIP.
    f.vip_level = (i % 4 == 3) ? 0 : 1 + i % 6;
    f.is_vip = f.vip_level > 0 ? 1 : 0;
    // The pair's first value is the roster index; for example, the friend at index 4 gets "伟哥
    // [同事]".
    for (const auto& [place, remark] : kRemarks)
      if (place == i) f.remark = remark;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarnwick::sim
