/*
 * Keeps the account's groups and the sends made into them under one mutex, so sends recorded on
 * the server's thread can be read from another thread. A condition variable wakes anyone waiting
 * for new sends.
 */
#include "sim/onebot_groups.h"

#include <algorithm>

namespace tarnwick::sim {

std::vector<SimGroup> default_groups() {
  // In C++20 u8 literals are char8_t, so the cast hands plain UTF-8 bytes to the std::string
  // constructor.
  return {{700001, reinterpret_cast<const char*>(u8"测试群一")},
          {700002, reinterpret_cast<const char*>(u8"测试群二")},
          {700003, reinterpret_cast<const char*>(u8"测试群三")}};
}

GroupBook::GroupBook() : groups_(default_groups()) {}

std::vector<SimGroup> GroupBook::groups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

void GroupBook::set_groups(std::vector<SimGroup> groups) {
  std::lock_guard lock(mutex_);
  groups_ = std::move(groups);
}

bool GroupBook::has_group(std::uint64_t group_id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(groups_.begin(), groups_.end(),
                     [group_id](const SimGroup& g) { return g.group_id == group_id; });
}

void GroupBook::record_send(GroupSend send) {
  {
    std::lock_guard lock(mutex_);
    sends_.push_back(std::move(send));
  }
  sent_.notify_all();
}

std::vector<GroupSend> GroupBook::sends(std::size_t since, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  // For example, since 2 with three sends returns the third at once, while since 3 waits up to
  // wait and then returns empty.
  sent_.wait_for(lock, wait, [&] { return since < sends_.size(); });
  if (since >= sends_.size()) return {};
  return {sends_.begin() + static_cast<std::ptrdiff_t>(since), sends_.end()};
}

void GroupBook::reset() {
  std::lock_guard lock(mutex_);
  groups_ = default_groups();
  sends_.clear();
}

}  // namespace tarnwick::sim
