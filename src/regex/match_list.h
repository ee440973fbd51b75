#pragma once
// The matches of one search: for each match, the code-unit span of the whole match and of
// every capture group, in the order found.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

struct UnitSpan {
  size_t begin = 0;
  size_t end = 0;
};

struct MatchList {
  size_t group_count = 0;
  // Per match, group_count + 1 spans; group 0 is the whole match. A group that took no part
  // in its match holds kUnset.
  std::vector<UnitSpan> spans;

  static constexpr size_t kUnset = static_cast<size_t>(-1);

  size_t size() const { return spans.size() / (group_count + 1); }
  // 0-based match and group; nothing for an index out of range or an unset group.
  std::optional<UnitSpan> span(size_t match, size_t group) const {
    if (match >= size() || group > group_count) return std::nullopt;
    const UnitSpan s = spans[match * (group_count + 1) + group];
    if (s.begin == kUnset) return std::nullopt;
    return s;
  }
};

}  // namespace tarnwick
