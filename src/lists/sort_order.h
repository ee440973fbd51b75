#pragma once
// The order that placing rows one at a time gives: each key, in row order, is inserted into
// the ordered keys seen so far at the place a bisection finds for it. Among keys that are not
// equal the result is the sorted order; where keys are equal the bisection's path decides. The
// functions give that exact order without the quadratic cost of inserting into an array.

#include <string>
#include <vector>

namespace tarnwick {

// Numbers closer than this count as equal.
inline constexpr double kSortTolerance = 0.0000001;

// For each new position k (ascending), the index of the key that goes there.
std::vector<int> insertion_order_numbers(const std::vector<double>& keys);
// Byte-wise comparison (a double-byte character compares as one code, which byte order keeps).
std::vector<int> insertion_order_texts(const std::vector<std::string>& keys);
// Keys that are not "假" first, latest first; then the "假" keys in their order.
std::vector<int> true_false_order(const std::vector<std::string>& keys);

}  // namespace tarnwick
