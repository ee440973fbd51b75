#pragma once
// The order that placing keys one at a time by bisection gives when the keys fall into groups
// of equal keys (see sort_order.h): the comparisons are known from counts alone, and only the
// order inside each group has to be worked out.

#include <vector>

namespace tarnwick {

// Keys in groups of equal keys, groups strictly ordered (0 = lowest); `sorted` lists the keys
// by group, each group's keys in index order. For each new position (ascending), the index of
// the key that goes there.
std::vector<int> insertion_order_groups(const std::vector<int>& sorted,
                                        const std::vector<int>& group, int group_count);

}  // namespace tarnwick
