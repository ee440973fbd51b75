/*
 * Sorts a report list's rows by the texts of one column and keeps the selected row selected.
 * ascending_order trims the blanks from each cell and turns it into a key by the mode: true/false
 * text, text lowered for ASCII unless case-sensitive, a date-time number or a leading number. It
 * returns the ascending row order. sort_report_list reverses that order for a descending sort,
 * applies it with reorder_rows, finds the selected row again by its row value and returns the
 * milliseconds taken.
 */
#include "ui/sort_report_list.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text_blanks.h"
#include "ui/sort_keys.h"
#include "ui/sort_order.h"

namespace tarnwick {

namespace {

std::vector<int> ascending_order(const std::vector<std::string>& cells, int mode,
                                 bool case_sensitive) {
  const std::size_t n = cells.size();
  if (mode == kSortTrueFalse) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (const std::string& cell : cells) keys.emplace_back(trim_blanks(cell));
    return true_false_order(keys);
  }
  if (mode == kSortText) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (const std::string& cell : cells) {
      std::string_view key = trim_blanks(cell);
      keys.push_back(case_sensitive ? std::string(key) : ascii_lower(key));
    }
    return insertion_order_texts(keys);
  }
  // Each key becomes a number once per call.
  std::vector<double> keys;
  keys.reserve(n);
  for (const std::string& cell : cells) {
    std::string_view key = trim_blanks(cell);
    keys.push_back(mode == kSortDateTime ? date_time_number(key) : leading_number(key));
  }
  return insertion_order_numbers(keys);
}

}  // namespace

int sort_report_list(ReportList& list, int column, int mode, bool case_sensitive, bool ascending) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // Any mode outside kSortNumeric..kSortTrueFalse is sorted as text.
  if (mode < kSortNumeric || mode > kSortTrueFalse) mode = kSortText;

  std::int32_t marker = 0;
  const int selected = list.selected_row();
  // The selected row is tagged through its row value so it can be found after the reorder. Since 0
  // counts as no tag, a value of 0 is first replaced by 1. After sorting, the first row holding
  // the tag is selected and scrolled into view.
  if (selected >= 0) {
    if (list.get_row_value(selected) == 0) list.set_row_value(selected, 1);
    marker = list.get_row_value(selected);
  }

  // With no columns the rows keep their order and only the reselection runs.
  if (list.column_count() > 0) {
    std::vector<int> order = ascending_order(list.column_texts(column), mode, case_sensitive);
    if (!ascending) std::reverse(order.begin(), order.end());
    list.reorder_rows(order);
  }

  if (marker != 0) {
    const int rows = list.row_count();
    for (int row = 0; row < rows; ++row) {
      if (list.get_row_value(row) == marker) {
        list.select_row(row);
        list.ensure_visible(row);
        break;
      }
    }
  }
  // Whole milliseconds, truncated, measured on the steady clock from the call's start.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace tarnwick
