/*
 * Computes, for numeric and text keys, the exact order that inserting keys one by one at a
 * bisection-chosen place would give, taking the cheapest route the keys allow. Every route starts
 * from a stable natural merge sort. Keys that are all further apart than kSortTolerance return
 * that sorted order as it stands. Keys whose close neighbours are exactly equal are numbered by
 * group and handed to insertion_order_groups. Only keys that are close but unequal replay the
 * insertions in a treap. true_false_order needs no comparison and is built in two passes.
 */
#include "lists/sort_order.h"

#include "lists/group_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>

namespace tarnwick {

namespace {

// Indexes 0..n-1 in ascending key order, equal keys in index order. Runs that are already in
// order are merged, not sorted again, so the event list (one new row on top of a sorted list)
// costs O(n).
template <typename Less>
std::vector<int> natural_merge_sort(int n, Less less) {
  // Starts as the identity, so each run found below holds its indexes in ascending order and the
  // first range of every merge holds the lower indexes.
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  if (n < 2) return order;
  // bounds holds the start of each ascending run plus n at the end; a new run starts wherever a
  // key is less than the one before it. Example: keys 5, 1, 2, 3 give bounds {0, 1, 4}, which is
  // two runs and one merge pass.
  std::vector<std::size_t> bounds{0};
  for (int i = 1; i < n; ++i) {
    if (less(i, i - 1)) bounds.push_back(static_cast<std::size_t>(i));
  }
  bounds.push_back(static_cast<std::size_t>(n));
  std::vector<int> buffer(order.size());
  // Each pass merges runs pairwise and so halves their number, until one run from 0 to n remains.
  // On ties std::merge takes from the first range, which keeps equal keys in index order.
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const std::size_t begin = bounds[r];
      const std::size_t middle = bounds[r + 1];
      // With an odd number of runs the last one merges with an empty range, which copies it into
      // buffer so that the swap below does not lose it.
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

// The general case for numbers: keys closer than the tolerance without being equal make
// "equal" intransitive, so the keys placed so far are kept in an implicit treap and the
// bisection reads them by position.
class KeyTreap {
 public:
  // One node per item plus the sentinel; nodes are only ever added, by insert.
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

  // The root's subtree size; the sentinel has size 0, so an empty treap reports 0.
  int size() const { return size_[static_cast<std::size_t>(root_)]; }

  // The item at 1-based position `pos`.
  int at(int pos) const {
    // Requires 1 <= pos <= size(). Descends by left-subtree sizes, taking about log n steps
    // expected.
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
    // The new node's index is the vectors' current length. It starts as a one-item tree with a
    // random priority and is then spliced between the first pos - 1 items and the rest.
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
    // In-order walk with an explicit stack, which yields the items in position order.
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
  // Keeps size_ equal to the node count of the subtree; split and merge call it after relinking a
  // node.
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
      // Passes the node's own child link by reference, so the recursion rewrites that link in
      // place.
      split(left(node), count, a, left_[static_cast<std::size_t>(node)]);
      b = node;
    } else {
      split(right(node), count - left_size - 1, right_[static_cast<std::size_t>(node)], b);
      a = node;
    }
    update(node);
  }
  int merge(int a, int b) {
    // Higher priority goes on top. The sentinel's priority is never compared, because an empty
    // side returns at once.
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
  // A fixed seed makes the tree shape, and so the running time, repeat from run to run. Positions
  // do not depend on the shape.
  std::minstd_rand random_{12345};
};

// Replays the insertions: each key, in index order, is placed among the keys placed so far. Each
// position read costs O(log n), so the whole replay is about n log² n.
std::vector<int> insertion_order_treap(const std::vector<double>& keys) {
  const double e = kSortTolerance;
  KeyTreap placed(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double x = keys[i];
    const int c = placed.size();
    auto d = [&](int pos) { return x - keys[static_cast<std::size_t>(placed.at(pos))]; };
    int p;
    // A key that is not below the last placed key by more than the tolerance goes last. This is
    // tested before the front, so a key close to both ends is appended.
    if (c == 0 || d(c) >= -e) {
      p = c + 1;
    } else if (d(1) <= e) {
      p = 1;
    } else {
      // Here d(lo) > e and d(hi) < -e. The loop narrows the interval until lo and hi are adjacent
      // or a key within tolerance turns up, and the new key goes right after lo. Example: with 1,
      // 2, 3, 4 placed and x = 2.5, mid 2 gives d = 0.5 (lo = 2), then mid 3 gives d = -0.5 (hi =
      // 3), so p = 3.
      int lo = 1;
      int hi = c;
      while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        const double dm = d(mid);
        // A near-equal key ends the search at once, so the new key goes after that key rather than
        // after all its equals. Example: with 1, 2, 2, 2, 5 placed and x = 2, the search stops at
        // mid 3 and gives p = 4.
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
  // Starting at -1 makes the first key open group 0; groups then rise with the keys, and an empty
  // input gives group_count 0.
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
    // Sorted gaps are never negative, so a gap not above the tolerance marks a close pair.
    // groups_apart survives only while every close pair is exactly equal; equality then stays
    // transitive, and the group method can stand in for the replay.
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
  // Close but unequal keys, such as 1 and 1.00000005, need the literal replay.
  return insertion_order_treap(keys);
}

std::vector<int> insertion_order_texts(const std::vector<std::string>& keys) {
  const int n = static_cast<int>(keys.size());
  auto key = [&](int i) -> const std::string& { return keys[static_cast<std::size_t>(i)]; };
  // Texts have no tolerance, so equality is exact and transitive, and duplicates always go through
  // insertion_order_groups.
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
  // The first pass takes the keys other than "假" from the last index down; the second takes the
  // "假" keys from the first index up. Example: keys a, 假, b, 假 give 2, 0, 1, 3.
  for (int i = static_cast<int>(keys.size()) - 1; i >= 0; --i) {
    if (keys[static_cast<std::size_t>(i)] != kFalse) order.push_back(i);
  }
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    if (keys[static_cast<std::size_t>(i)] == kFalse) order.push_back(i);
  }
  return order;
}

}  // namespace tarnwick
