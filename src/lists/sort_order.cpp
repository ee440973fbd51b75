#include "lists/sort_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

namespace tarnwick {

namespace {

// Indexes 0..n-1 in ascending key order, equal keys in index order. Runs that are already in
// order are merged, not sorted again, so the event list (one new row on top of a sorted list)
// costs O(n).
template <typename Less>
std::vector<int> natural_merge_sort(int n, Less less) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  if (n < 2) return order;
  std::vector<std::size_t> bounds{0};
  for (int i = 1; i < n; ++i) {
    if (less(i, i - 1)) bounds.push_back(static_cast<std::size_t>(i));
  }
  bounds.push_back(static_cast<std::size_t>(n));
  std::vector<int> buffer(order.size());
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const std::size_t begin = bounds[r];
      const std::size_t middle = bounds[r + 1];
      const std::size_t end = r + 2 < bounds.size() ? bounds[r + 2] : middle;
      std::merge(order.begin() + begin, order.begin() + middle, order.begin() + middle,
                 order.begin() + end, buffer.begin() + begin, less);
      merged.push_back(end);
    }
    order.swap(buffer);
    bounds.swap(merged);
  }
  return order;
}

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

  // Keys placed so far below group g: counted by a scan while such questions are few (the
  // event list with one duplicated number asks one or two), by a Fenwick tree after that.
  constexpr int kScansBeforeTree = 32;
  int scans = 0;
  std::optional<Fenwick> below;
  auto placed_below = [&](int i, int g) {
    if (!below && scans < kScansBeforeTree) {
      ++scans;
      int count = 0;
      for (int j = 0; j < i; ++j) count += group[static_cast<std::size_t>(j)] < g;
      return count;
    }
    if (!below) {
      below.emplace(group_count);
      for (int j = 0; j < i; ++j) below->add(group[static_cast<std::size_t>(j)] + 1, 1);
    }
    return below->prefix(g);
  };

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
        const int a = placed_below(i, g) + 1;
        const int b = a + in_block - 1;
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
        off = lo + 1 - a;
      }
    }
    ++in_block;
    if (below) below->add(g + 1, 1);
    lowest = std::min(lowest, g);
    highest = std::max(highest, g);
  }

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

// The general case for numbers: keys closer than the tolerance without being equal make
// "equal" intransitive, so the keys placed so far are kept in an implicit treap and the
// bisection reads them by position.
class KeyTreap {
 public:
  explicit KeyTreap(std::size_t capacity) {
    left_.reserve(capacity + 1);
    right_.reserve(capacity + 1);
    size_.reserve(capacity + 1);
    priority_.reserve(capacity + 1);
    item_.reserve(capacity + 1);
    // Node 0 is the empty tree.
    left_.push_back(0);
    right_.push_back(0);
    size_.push_back(0);
    priority_.push_back(0);
    item_.push_back(-1);
  }

  int size() const { return size_[static_cast<std::size_t>(root_)]; }

  // The item at 1-based position `pos`.
  int at(int pos) const {
    int node = root_;
    while (true) {
      const int left_size = size_[static_cast<std::size_t>(left(node))];
      if (pos <= left_size) {
        node = left(node);
      } else if (pos == left_size + 1) {
        return item_[static_cast<std::size_t>(node)];
      } else {
        pos -= left_size + 1;
        node = right(node);
      }
    }
  }

  // Inserts `item` so that it stands at 1-based position `pos`.
  void insert(int pos, int item) {
    const int node = static_cast<int>(item_.size());
    left_.push_back(0);
    right_.push_back(0);
    size_.push_back(1);
    priority_.push_back(random_());
    item_.push_back(item);
    int a = 0;
    int b = 0;
    split(root_, pos - 1, a, b);
    root_ = merge(merge(a, node), b);
  }

  std::vector<int> items() const {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(size()));
    std::vector<int> stack;
    int node = root_;
    while (node != 0 || !stack.empty()) {
      while (node != 0) {
        stack.push_back(node);
        node = left(node);
      }
      node = stack.back();
      stack.pop_back();
      out.push_back(item_[static_cast<std::size_t>(node)]);
      node = right(node);
    }
    return out;
  }

 private:
  int left(int node) const { return left_[static_cast<std::size_t>(node)]; }
  int right(int node) const { return right_[static_cast<std::size_t>(node)]; }
  void update(int node) {
    size_[static_cast<std::size_t>(node)] = size_[static_cast<std::size_t>(left(node))] +
                                            size_[static_cast<std::size_t>(right(node))] + 1;
  }
  // The first `count` items go to `a`, the rest to `b`.
  void split(int node, int count, int& a, int& b) {
    if (node == 0) {
      a = b = 0;
      return;
    }
    const int left_size = size_[static_cast<std::size_t>(left(node))];
    if (count <= left_size) {
      split(left(node), count, a, left_[static_cast<std::size_t>(node)]);
      b = node;
    } else {
      split(right(node), count - left_size - 1, right_[static_cast<std::size_t>(node)], b);
      a = node;
    }
    update(node);
  }
  int merge(int a, int b) {
    if (a == 0 || b == 0) return a != 0 ? a : b;
    if (priority_[static_cast<std::size_t>(a)] > priority_[static_cast<std::size_t>(b)]) {
      right_[static_cast<std::size_t>(a)] = merge(right(a), b);
      update(a);
      return a;
    }
    left_[static_cast<std::size_t>(b)] = merge(a, left(b));
    update(b);
    return b;
  }

  std::vector<int> left_, right_, size_;
  std::vector<std::uint32_t> priority_;
  std::vector<int> item_;
  int root_ = 0;
  std::minstd_rand random_{12345};
};

std::vector<int> insertion_order_treap(const std::vector<double>& keys) {
  const double e = kSortTolerance;
  KeyTreap placed(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double x = keys[i];
    const int c = placed.size();
    auto d = [&](int pos) { return x - keys[static_cast<std::size_t>(placed.at(pos))]; };
    int p;
    if (c == 0 || d(c) >= -e) {
      p = c + 1;
    } else if (d(1) <= e) {
      p = 1;
    } else {
      int lo = 1;
      int hi = c;
      while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        const double dm = d(mid);
        if (std::fabs(dm) <= e) {
          lo = mid;
          break;
        }
        if (dm > e) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      p = lo + 1;
    }
    placed.insert(p, static_cast<int>(i));
  }
  return placed.items();
}

// Numbers each key by its group of equal keys, given the keys' ascending order.
template <typename Equal>
std::vector<int> group_numbers(const std::vector<int>& sorted, Equal equal, int& group_count) {
  std::vector<int> group(sorted.size());
  int g = -1;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (k == 0 || !equal(sorted[k - 1], sorted[k])) ++g;
    group[static_cast<std::size_t>(sorted[k])] = g;
  }
  group_count = g + 1;
  return group;
}

}  // namespace

std::vector<int> insertion_order_numbers(const std::vector<double>& keys) {
  const int n = static_cast<int>(keys.size());
  auto key = [&](int i) { return keys[static_cast<std::size_t>(i)]; };
  std::vector<int> sorted = natural_merge_sort(n, [&](int a, int b) { return key(a) < key(b); });
  // Keys further apart than the tolerance compare as a strict order, and the bisection
  // then places every key at its sorted place.
  bool distinct = true;
  bool groups_apart = true;
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    const double gap = key(sorted[k]) - key(sorted[k - 1]);
    if (gap <= kSortTolerance) {
      distinct = false;
      if (gap != 0) groups_apart = false;
    }
  }
  if (distinct) return sorted;
  if (groups_apart) {
    int group_count = 0;
    std::vector<int> group = group_numbers(
        sorted, [&](int a, int b) { return key(a) == key(b); }, group_count);
    return insertion_order_groups(sorted, group, group_count);
  }
  return insertion_order_treap(keys);
}

std::vector<int> insertion_order_texts(const std::vector<std::string>& keys) {
  const int n = static_cast<int>(keys.size());
  auto key = [&](int i) -> const std::string& { return keys[static_cast<std::size_t>(i)]; };
  std::vector<int> sorted = natural_merge_sort(n, [&](int a, int b) { return key(a) < key(b); });
  bool distinct = true;
  for (std::size_t k = 1; k < sorted.size() && distinct; ++k) {
    distinct = key(sorted[k - 1]) != key(sorted[k]);
  }
  if (distinct) return sorted;
  int group_count = 0;
  std::vector<int> group = group_numbers(
      sorted, [&](int a, int b) { return key(a) == key(b); }, group_count);
  return insertion_order_groups(sorted, group, group_count);
}

std::vector<int> true_false_order(const std::vector<std::string>& keys) {
  static const std::string_view kFalse = "假";
  std::vector<int> order;
  order.reserve(keys.size());
  for (int i = static_cast<int>(keys.size()) - 1; i >= 0; --i) {
    if (keys[static_cast<std::size_t>(i)] != kFalse) order.push_back(i);
  }
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    if (keys[static_cast<std::size_t>(i)] == kFalse) order.push_back(i);
  }
  return order;
}

}  // namespace tarnwick
