#pragma once
// The account's groups on the OneBot endpoint: the groups get_group_list answers with, and
// the replies that send_group_msg and send_msg put into a group, kept for the control API to
// read back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwick::sim {

struct SimGroup {
  std::uint64_t group_id = 0;
  std::string name;  // UTF-8
};

// One accepted send into a group.
struct GroupSend {
  std::uint64_t group_id = 0;
  // The account its first `at` segment names; 0 when it has none.
  std::uint64_t at = 0;
  // The text segments joined (UTF-8).
  std::string text;
  // The message as sent, in array form.
  nlohmann::json message;
  std::int32_t message_id = 0;
};

class GroupBook {
 public:
  GroupBook();
  std::vector<SimGroup> groups() const;
  void set_groups(std::vector<SimGroup> groups);
  bool has_group(std::uint64_t group_id) const;
  void record_send(GroupSend send);
  // The sends from number `since` on (0: all), oldest first; when there are none yet, waits
  // up to `wait` for the first of them.
  std::vector<GroupSend> sends(std::size_t since,
                               std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // The default groups, no sends.
  void reset();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable sent_;
  std::vector<SimGroup> groups_;
  std::vector<GroupSend> sends_;
};

// The groups the account is in until told otherwise.
std::vector<SimGroup> default_groups();

}  // namespace tarnwick::sim
