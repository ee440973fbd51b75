/*
 * Keeps a list's rows in memory: each row holds its cells, which may be fewer than the columns,
 * and one integer value, and at most one row index is selected (-1 for none). Inserts and reorders
 * carry the selection along with its row, so it keeps naming the same row. Rows or columns out of
 * range read as empty or 0, and writes to them are refused.
 */
#include "ui/list_rows.h"

#include <algorithm>
#include <utility>

#include "ui/report_list.h"

namespace tarnwick {

namespace {
// One empty string that outlives every call, so that cell can return a reference even for a
// missing row, column or cell.
const std::string kNoText;
}

// A negative column count becomes 0, and then set_cell and cell refuse every column.
ListRows::ListRows(int column_count) : column_count_(std::max(column_count, 0)) {}

void ListRows::clear() {
  rows_.clear();
  selected_ = -1;
}

int ListRows::insert_row(int position, const std::string& text) {
  if (position < 0 || position > row_count()) position = row_count();
  ListRow row;
  // A list without columns still gets a row, but with no cells.
  if (column_count_ > 0) row.cells.push_back(text);
  rows_.insert(rows_.begin() + position, std::move(row));
  // Keeps the selection on its row: with row 2 selected, an insert at 1 moves it to 3. The
  // position is never negative here, so -1 stays -1.
  if (selected_ >= position) ++selected_;
  return position;
}

bool ListRows::set_cell(int row, int column, const std::string& text) {
  if (!has_row(row) || column < 0 || column >= column_count_) return false;
  std::vector<std::string>& cells = rows_[static_cast<std::size_t>(row)].cells;
  if (cells.size() <= static_cast<std::size_t>(column)) {
    // Writing "" past the stored cells would change nothing that cell reads, so the row is not
    // grown.
    if (text.empty()) return true;  // a missing cell already reads as ""
    cells.resize(static_cast<std::size_t>(column) + 1);
  }
  cells[static_cast<std::size_t>(column)] = text;
  return true;
}

// The reference stays valid only until the rows change.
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

bool ListRows::reorder_rows(const std::vector<int>& order) {
  if (!is_row_order(order, row_count())) return false;
  std::vector<ListRow> moved;
  moved.reserve(rows_.size());
  int selected = -1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // order[k] is the old index of the row that lands at k. With order {2,0,1} and row 0 selected,
    // the selection becomes 1. A list with no selection stays at -1.
    if (order[k] == selected_) selected = static_cast<int>(k);
    moved.push_back(std::move(rows_[static_cast<std::size_t>(order[k])]));
  }
  rows_ = std::move(moved);
  selected_ = selected;
  return true;
}

}  // namespace tarnwick
