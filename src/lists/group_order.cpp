#include "lists/group_order.h"

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

// Counts over positions 1..n with prefix sums and "k-th one" search.
class Fenwick {
 public:
  explicit Fenwick(int n) : tree_(static_cast<std::size_t>(n) + 1, 0) {
    while ((top_ << 1) <= n) top_ <<= 1;
  }
  void add(int pos, int delta) {
    for (; pos < static_cast<int>(tree_.size()); pos += pos & -pos) tree_[pos] += delta;
  }
  int prefix(int pos) const {
    int sum = 0;
    for (; pos > 0; pos -= pos & -pos) sum += tree_[pos];
    return sum;
  }
  // Smallest pos with prefix(pos) >= k (k >= 1 and at most the total).
  int kth(int k) const {
    int pos = 0;
    for (int step = top_; step > 0; step >>= 1) {
      int next = pos + step;
      if (next < static_cast<int>(tree_.size()) && tree_[next] < k) {
        pos = next;
        k -= tree_[next];
      }
    }
    return pos + 1;
  }

 private:
  std::vector<int> tree_;
  int top_ = 1;
};

// The final order of a list built by inserting element i at 1-based position positions[i]
// (among the i elements before it). Resolved backwards: the last element inserted keeps its
// place, each earlier one takes the positions[i]-th of the slots still free.
std::vector<int> resolve_insertions(const std::vector<int>& positions) {
  const int n = static_cast<int>(positions.size());
  std::vector<int> order(positions.size());
  Fenwick free_slots(n);
  for (int pos = 1; pos <= n; ++pos) free_slots.add(pos, 1);
  for (int i = n - 1; i >= 0; --i) {
    int slot = free_slots.kth(positions[static_cast<std::size_t>(i)]);
    free_slots.add(slot, -1);
    order[static_cast<std::size_t>(slot - 1)] = i;
  }
  return order;
}

// Keys placed so far below group g: counted by a scan while such questions are few (the event
// list with one duplicated number asks one or two), by a Fenwick tree after that.
class PlacedBelow {
 public:
  PlacedBelow(const std::vector<int>& group, int group_count)
      : group_(group), group_count_(group_count) {}

  // Of the keys 0..i-1, how many are in a group below g.
  int count(int i, int g) {
    if (!tree_ && scans_ < kScansBeforeTree) {
      ++scans_;
      int count = 0;
      for (int j = 0; j < i; ++j) count += group_[static_cast<std::size_t>(j)] < g;
      return count;
    }
    if (!tree_) {
      tree_.emplace(group_count_);
      for (int j = 0; j < i; ++j) tree_->add(group_[static_cast<std::size_t>(j)] + 1, 1);
    }
    return tree_->prefix(g);
  }
  // Key i (of group g) has been placed.
  void placed(int g) {
    if (tree_) tree_->add(g + 1, 1);
  }

 private:
  static constexpr int kScansBeforeTree = 32;
  const std::vector<int>& group_;
  int group_count_;
  int scans_ = 0;
  std::optional<Fenwick> tree_;
};

// Where the bisection over `c` placed keys puts a key whose equals fill the positions a..b:
// its offset inside that block.
int bisection_offset(int a, int b, int c) {
  int lo = 1;
  int hi = c;
  while (lo < hi - 1) {
    const int mid = (lo + hi) / 2;
    if (mid >= a && mid <= b) {
      lo = mid;
      break;
    }
    if (mid < a) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + 1 - a;
}

// The keys in `sorted` order, each group of equal keys in the order that the offsets at
// which its keys went into their block give.
std::vector<int> order_from_offsets(const std::vector<int>& sorted, const std::vector<int>& group,
                                    const std::vector<int>& total, const std::vector<int>& offset) {
  std::vector<int> order;
  order.reserve(sorted.size());
  std::vector<int> positions;
  for (std::size_t k = 0; k < sorted.size();) {
    const int g = group[static_cast<std::size_t>(sorted[k])];
    const std::size_t members = static_cast<std::size_t>(total[static_cast<std::size_t>(g)]);
    if (members == 1) {
      order.push_back(sorted[k]);
    } else {
      positions.clear();
      for (std::size_t m = 0; m < members; ++m) {
        positions.push_back(offset[static_cast<std::size_t>(sorted[k + m])] + 1);
      }
      for (int m : resolve_insertions(positions))
        order.push_back(sorted[k + static_cast<std::size_t>(m)]);
    }
    k += members;
  }
  return order;
}

}  // namespace

// Keys in groups of equal keys, groups strictly ordered (0 = lowest); `sorted` lists the keys
// by group, each group's keys in index order. In a list ordered by group, group g fills the
// positions a..b, so the bisection's every comparison is known from counts alone, and only the
// order inside each group of equal keys has to be worked out: from the offsets at which its
// keys went into their block.
std::vector<int> insertion_order_groups(const std::vector<int>& sorted,
                                        const std::vector<int>& group, int group_count) {
  const int n = static_cast<int>(group.size());
  std::vector<int> total(static_cast<std::size_t>(group_count), 0);
  for (int g : group) ++total[static_cast<std::size_t>(g)];

  PlacedBelow below(group, group_count);
  std::vector<int> offset(group.size(), 0);  // place inside the group's block when inserted
  std::vector<int> size(static_cast<std::size_t>(group_count), 0);
  int lowest = group_count;
  int highest = -1;
  for (int i = 0; i < n; ++i) {
    const int g = group[static_cast<std::size_t>(i)];
    const int c = i;  // keys placed so far
    int& in_block = size[static_cast<std::size_t>(g)];
    if (total[static_cast<std::size_t>(g)] > 1) {
      int& off = offset[static_cast<std::size_t>(i)];
      if (c == 0 || g >= highest) {
        off = in_block;  // after the last key
      } else if (g <= lowest) {
        off = 0;  // before the first key
      } else {
        const int a = below.count(i, g) + 1;
        off = bisection_offset(a, a + in_block - 1, c);
      }
    }
    ++in_block;
    below.placed(g);
    lowest = std::min(lowest, g);
    highest = std::max(highest, g);
  }
  return order_from_offsets(sorted, group, total, offset);
}

}  // namespace tarnwick
