// The fast orders against the row-by-row insertion sort, on lists large enough to take every
// path: all keys apart, exact ties only, ties within the tolerance.

#include "lists/sort_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference_sort.h"
#include "ui/headless_list.h"
#include "lists/sort_report_list.h"

namespace tarnwick {
namespace {

// The source row of each new row after `sort` of a list holding `keys`.
template <typename Sort>
std::vector<int> order_after(const std::vector<std::string>& keys, Sort sort) {
  HeadlessReportList list(1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    list.insert_row(-1, keys[i]);
    list.set_row_value(static_cast<int>(i), static_cast<std::int32_t>(i));
  }
  sort(list);
  std::vector<int> order;
  for (int row = 0; row < list.row_count(); ++row) order.push_back(list.get_row_value(row));
  return order;
}

std::vector<int> reference_order(const std::vector<std::string>& keys, int mode,
                                 bool case_sensitive = true) {
  return order_after(
      keys, [&](ReportList& list) { reference::sort_report_list(list, 0, mode, case_sensitive); });
}

std::vector<int> fast_order(const std::vector<std::string>& keys, int mode,
                            bool case_sensitive = true) {
  return order_after(keys,
                     [&](ReportList& list) { sort_report_list(list, 0, mode, case_sensitive); });
}

TEST(SortOrderTest, NumbersMatchTheInsertionSortOnEveryPath) {
  std::mt19937 random(7);
  struct Shape {
    const char* name;
    int distinct;   // how many different base values
    double jitter;  // added in steps below the tolerance
    int rows;
  };
  const Shape shapes[] = {
      {"all apart", 1 << 30, 0, 2000},
      {"few values, exact ties", 5, 0, 2000},
      {"many values, exact ties", 300, 0, 2000},
      {"ties within the tolerance", 20, 0.00000004, 1500},
      {"chains of near values", 1, 0.00000006, 800},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int round = 0; round < 4; ++round) {
      std::vector<std::string> keys;
      for (int i = 0; i < shape.rows; ++i) {
        const double base = static_cast<double>(random() % static_cast<unsigned>(shape.distinct));
        const double value = base + shape.jitter * static_cast<double>(random() % 5);
        char text[64];
        std::snprintf(text, sizeof text, "%.10f", value);
        keys.emplace_back(text);
      }
      ASSERT_EQ(fast_order(keys, kSortNumeric), reference_order(keys, kSortNumeric));
    }
  }
}

TEST(SortOrderTest, EventListShapesMatchTheInsertionSort) {
  // One new number on top of a sorted list, with and without a duplicated number (two
  // workers that counted the rows at the same moment).
  for (bool duplicate : {false, true}) {
    std::vector<std::string> keys{"501"};
    for (int n = 1; n <= 500; ++n) keys.push_back(std::to_string(n));
    if (duplicate) keys[0] = "250";
    EXPECT_EQ(fast_order(keys, kSortNumeric), reference_order(keys, kSortNumeric));
  }
}

TEST(SortOrderTest, TextsMatchTheInsertionSortWithAndWithoutCase) {
  std::mt19937 random(11);
  const std::vector<std::string> letters{"a",        "A",        "b", "B", "中",
                                         "\x81\x41", "\x81\x61", "[", "~"};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1200; ++i) {
      std::string key;
      for (unsigned n = random() % 3; n > 0; --n) key += letters[random() % letters.size()];
      keys.push_back(key);
    }
    for (bool case_sensitive : {true, false}) {
      ASSERT_EQ(fast_order(keys, kSortText, case_sensitive),
                reference_order(keys, kSortText, case_sensitive));
    }
  }
}

TEST(SortOrderTest, TrueFalseKeepsTheDocumentedOrder) {
  EXPECT_EQ(true_false_order({"真", "假", "x", "假", ""}), (std::vector<int>{4, 2, 0, 1, 3}));
  EXPECT_EQ(true_false_order({}), std::vector<int>{});
}

}  // namespace
}  // namespace tarnwick
