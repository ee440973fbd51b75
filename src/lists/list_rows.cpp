#include "lists/list_rows.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "lists/report_list.h"

namespace tarnwick {

namespace {
const std::string kNoText;
}

ListRows::ListRows(int column_count) : column_count_(std::max(column_count, 0)) {}

void ListRows::clear() {
  rows_.clear();
  selected_ = -1;
  sorted_ = {};
}

ListRow ListRows::whole_row(std::vector<std::string> cells) const {
  if (cells.size() > static_cast<std::size_t>(column_count_)) {
    cells.resize(static_cast<std::size_t>(column_count_));
  }
  return ListRow{std::move(cells), 0};
}

void ListRows::replace_rows(std::vector<std::vector<std::string>> rows) {
  rows_.clear();
  for (std::vector<std::string>& cells : rows) rows_.push_back(whole_row(std::move(cells)));
  selected_ = -1;
  sorted_ = {};
}

int ListRows::make_room(int position, int count) {
  if (position < 0 || position > row_count()) position = row_count();
  // Rows among the fresh ones at the top leave the ordered rows below them as they were.
  if (sorted_.column >= 0 && position <= sorted_.fresh_rows) {
    sorted_.fresh_rows += count;
  } else {
    sorted_ = {};
  }
  if (selected_ >= position) selected_ += count;
  return position;
}

int ListRows::insert_row(int position, const std::string& text) {
  position = make_room(position, 1);
  ListRow row;
  if (column_count_ > 0) row.cells.push_back(text);
  rows_.insert(rows_.begin() + position, std::move(row));
  return position;
}

int ListRows::insert_rows(int position, std::vector<std::vector<std::string>> rows) {
  if (rows.empty()) return position < 0 || position > row_count() ? row_count() : position;
  position = make_room(position, static_cast<int>(rows.size()));
  std::vector<ListRow> made;
  made.reserve(rows.size());
  for (std::vector<std::string>& cells : rows) made.push_back(whole_row(std::move(cells)));
  rows_.insert(rows_.begin() + position, std::make_move_iterator(made.begin()),
               std::make_move_iterator(made.end()));
  return position;
}

std::pair<int, int> ListRows::remove_rows(int first, int count) {
  const int end = static_cast<int>(
      std::min<long long>(row_count(), static_cast<long long>(first) + std::max(count, 0)));
  first = std::max(first, 0);
  if (first >= end) return {first, 0};
  if (sorted_.column >= 0) {
    // What is left of the fresh rows stays on top and what is left of the ordered rows stays
    // in order below them, so the next sort still needs to read only the fresh ones; but
    // without its last row the ordered part no longer ends at last_key.
    const int fresh_end = sorted_.fresh_rows;
    const int removed_fresh = std::max(0, std::min(end, fresh_end) - first);
    const int removed_ordered = (end - first) - removed_fresh;
    if (removed_ordered > 0 && end == row_count()) {
      sorted_ = {};
    } else {
      sorted_.fresh_rows -= removed_fresh;
      sorted_.ordered_rows -= removed_ordered;
    }
  }
  rows_.erase(rows_.begin() + first, rows_.begin() + end);
  if (selected_ >= end) {
    selected_ -= end - first;
  } else if (selected_ >= first) {
    selected_ = -1;
  }
  return {first, end - first};
}

bool ListRows::set_cell(int row, int column, const std::string& text) {
  if (!has_row(row) || column < 0 || column >= column_count_) return false;
  if (column == sorted_.column && row >= sorted_.fresh_rows) sorted_ = {};
  std::vector<std::string>& cells = rows_[static_cast<std::size_t>(row)].cells;
  if (cells.size() <= static_cast<std::size_t>(column)) {
    if (text.empty()) return true;  // a missing cell already reads as ""
    cells.resize(static_cast<std::size_t>(column) + 1);
  }
  cells[static_cast<std::size_t>(column)] = text;
  return true;
}

const std::string& ListRows::cell(int row, int column) const {
  if (!has_row(row) || column < 0 || column >= column_count_) return kNoText;
  const std::vector<std::string>& cells = rows_[static_cast<std::size_t>(row)].cells;
  if (static_cast<std::size_t>(column) >= cells.size()) return kNoText;
  return cells[static_cast<std::size_t>(column)];
}

std::int32_t ListRows::row_value(int row) const {
  return has_row(row) ? rows_[static_cast<std::size_t>(row)].value : 0;
}

bool ListRows::set_row_value(int row, std::int32_t value) {
  if (!has_row(row)) return false;
  rows_[static_cast<std::size_t>(row)].value = value;
  return true;
}

void ListRows::select_row(int row) {
  selected_ = has_row(row) ? row : -1;
}

std::vector<std::string> ListRows::column_texts(int column) const {
  std::vector<std::string> texts;
  texts.reserve(rows_.size());
  for (int row = 0; row < row_count(); ++row) texts.push_back(cell(row, column));
  return texts;
}

namespace {

// How far `order` turns the rows round: the first `shift` rows go to the bottom, the others
// move up. 0 when it is no such turn.
std::size_t rotation_of(const std::vector<int>& order) {
  const std::size_t n = order.size();
  if (n == 0) return 0;
  const std::size_t shift = static_cast<std::size_t>(order.front());
  for (std::size_t k = 0; k < n; ++k) {
    if (static_cast<std::size_t>(order[k]) != (k + shift) % n) return 0;
  }
  return shift;
}

}  // namespace

bool ListRows::reorder_rows(const std::vector<int>& order) {
  if (!is_row_order(order, row_count())) return false;
  // The event list's sort after a batch sends the new rows from the top to the bottom: a turn
  // of the rows, which moves only those few.
  if (const std::size_t shift = rotation_of(order); shift > 0) {
    for (std::size_t k = 0; k < shift; ++k) {
      rows_.push_back(std::move(rows_.front()));
      rows_.pop_front();
    }
    const int n = row_count();
    if (selected_ >= 0) selected_ = (selected_ - static_cast<int>(shift) + n) % n;
    sorted_ = {};
    return true;
  }
  std::deque<ListRow> moved;
  int selected = -1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] == selected_) selected = static_cast<int>(k);
    moved.push_back(std::move(rows_[static_cast<std::size_t>(order[k])]));
  }
  rows_ = std::move(moved);
  selected_ = selected;
  sorted_ = {};
  return true;
}

void ListRows::set_sorted_state(const SortedState& state) {
  const bool fits = state.column >= 0 && state.column < column_count_ && state.fresh_rows >= 0 &&
                    state.ordered_rows >= 0 && state.fresh_rows + state.ordered_rows == row_count();
  sorted_ = fits ? state : SortedState{};
}

}  // namespace tarnwick
