#include "lists/sort_report_list.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text_blanks.h"
#include "lists/sort_keys.h"
#include "lists/sort_order.h"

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

// The numeric keys of the rows in `rows` order, and whether each rises above the one before by
// more than the tolerance (so that no two rows tie and the sorted order is the only one).
bool strictly_rising(const std::vector<double>& keys) {
  for (std::size_t k = 1; k < keys.size(); ++k) {
    if (!(keys[k] - keys[k - 1] > kSortTolerance)) return false;
  }
  return true;
}

// The order of a numeric ascending sort when the list's SortedState proves it without reading
// the ordered rows: every fresh row's key lies above the ordered rows' last key, and no two
// fresh keys tie. Then no two keys of the whole list are equal, so the insertion order is the
// plain sorted order: the ordered rows as they stand, then the fresh rows by key. Empty when
// the state proves nothing; `state` then also gets the new SortedState to record.
std::vector<int> order_from_state(ReportList& list, int column, SortedState& state) {
  state = list.sorted_state();
  const int rows = list.row_count();
  if (state.column != column || state.fresh_rows + state.ordered_rows != rows) return {};
  std::vector<std::pair<double, int>> fresh;
  fresh.reserve(static_cast<std::size_t>(state.fresh_rows));
  for (int row = 0; row < state.fresh_rows; ++row) {
    fresh.emplace_back(leading_number(trim_blanks(list.get_cell(row, column))), row);
  }
  std::sort(fresh.begin(), fresh.end());
  double previous = state.last_key;
  bool above = state.ordered_rows == 0;
  for (const auto& [key, row] : fresh) {
    if (!above && !(key - previous > kSortTolerance)) return {};
    above = false;
    previous = key;
  }
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(rows));
  for (int row = state.fresh_rows; row < rows; ++row) order.push_back(row);
  for (const auto& [key, row] : fresh) order.push_back(row);
  if (!fresh.empty()) state.last_key = previous;
  state.ordered_rows = rows;
  state.fresh_rows = 0;
  return order;
}

// Sorts numerically ascending, skipping the rows that the list knows to be in order, and
// records what the next sort may skip.
std::vector<int> numeric_ascending_order(ReportList& list, int column, SortedState& state) {
  std::vector<int> order = order_from_state(list, column, state);
  if (!order.empty()) return order;
  if (list.row_count() == 0) {
    state = {column, 0, 0, 0.0};
    return order;
  }
  std::vector<std::string> cells = list.column_texts(column);
  std::vector<double> keys;
  keys.reserve(cells.size());
  for (const std::string& cell : cells) keys.push_back(leading_number(trim_blanks(cell)));
  order = insertion_order_numbers(keys);
  std::vector<double> sorted;
  sorted.reserve(keys.size());
  for (int row : order) sorted.push_back(keys[static_cast<std::size_t>(row)]);
  state = {};
  if (strictly_rising(sorted)) {
    state = {column, 0, static_cast<int>(sorted.size()), sorted.empty() ? 0.0 : sorted.back()};
  }
  return order;
}

}  // namespace

int sort_report_list(ReportList& list, int column, int mode, bool case_sensitive, bool ascending) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (mode < kSortNumeric || mode > kSortTrueFalse) mode = kSortText;

  std::int32_t marker = 0;
  const int selected = list.selected_row();
  if (selected >= 0) {
    if (list.get_row_value(selected) == 0) list.set_row_value(selected, 1);
    marker = list.get_row_value(selected);
  }

  if (list.column_count() > 0) {
    if (mode == kSortNumeric && ascending) {
      // The event list's sort after every batch of rows: only the new rows are read.
      SortedState state;
      const int fresh = list.sorted_state().fresh_rows;
      std::vector<int> order = numeric_ascending_order(list, column, state);
      // Nothing new and nothing out of place: leave the rows (and the views) alone.
      const bool unchanged = fresh == 0 && state.column == column && state.fresh_rows == 0 &&
                             std::is_sorted(order.begin(), order.end());
      if (!unchanged) list.reorder_rows(order);
      list.set_sorted_state(state);
    } else {
      std::vector<int> order = ascending_order(list.column_texts(column), mode, case_sensitive);
      if (!ascending) std::reverse(order.begin(), order.end());
      list.reorder_rows(order);
    }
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
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace tarnwick
