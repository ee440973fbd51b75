/*
 * Default bulk operations of ReportList, each built from the single-cell virtual calls so that any
 * list gets them, plus the permutation check that guards reordering. reorder_rows copies every
 * cell and row value out through get_cell and get_row_value before writing any back, because the
 * writes go into the same rows it reads.
 */
#include "lists/report_list.h"

#include <cstddef>

namespace tarnwick {

std::vector<std::string> ReportList::column_texts(int column) const {
  std::vector<std::string> texts;
  const int rows = row_count();
  texts.reserve(static_cast<std::size_t>(rows > 0 ? rows : 0));
  for (int row = 0; row < rows; ++row) texts.push_back(get_cell(row, column));
  return texts;
}

// A size mismatch fails before any scan, and a duplicate or out-of-range source fails at once:
// with rows 2, {1, 1} fails on the second 1.
bool is_row_order(const std::vector<int>& order, int rows) {
  if (rows < 0 || order.size() != static_cast<std::size_t>(rows)) return false;
  std::vector<char> seen(order.size(), 0);
  for (int source : order) {
    if (source < 0 || source >= rows || seen[static_cast<std::size_t>(source)]) return false;
    seen[static_cast<std::size_t>(source)] = 1;
  }
  return true;
}

void ReportList::replace_rows(std::vector<std::vector<std::string>> rows) {
  clear();
  for (std::vector<std::string>& cells : rows) {
    // An empty row still gets one empty cell, so cells[0] exists and the row is inserted.
    if (cells.empty()) cells.emplace_back();
    const int row = insert_row(-1, cells[0]);
    for (std::size_t column = 1; column < cells.size(); ++column) {
      set_cell(row, static_cast<int>(column), cells[column]);
    }
  }
}

int ReportList::insert_rows(int position, std::vector<std::vector<std::string>> rows) {
  const int count = row_count();
  const int first = position < 0 || position > count ? count : position;
  // Each row goes in after the previous new one, so the batch keeps its given order.
  int at = first;
  for (std::vector<std::string>& cells : rows) {
    const int row = insert_row(at++, cells.empty() ? std::string() : cells[0]);
    for (std::size_t column = 1; column < cells.size(); ++column) {
      set_cell(row, static_cast<int>(column), cells[column]);
    }
  }
  return first;
}

void ReportList::reorder_rows(const std::vector<int>& order) {
  const int rows = row_count();
  if (!is_row_order(order, rows)) return;
  // Read every cell first, then write: the rows are overwritten in place.
  const int columns = column_count();
  std::vector<std::string> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  std::vector<std::int32_t> values;
  values.reserve(order.size());
  for (int source : order) {
    for (int column = 0; column < columns; ++column) cells.push_back(get_cell(source, column));
    values.push_back(get_row_value(source));
  }
  const int selected = selected_row();
  std::size_t next = 0;
  int new_selected = -1;
  for (int k = 0; k < rows; ++k) {
    for (int column = 0; column < columns; ++column) set_cell(k, column, cells[next++]);
    set_row_value(k, values[static_cast<std::size_t>(k)]);
    // The selection follows its row: if old row 3 was selected and order[0] is 3, row 0 is
    // selected afterwards.
    if (order[static_cast<std::size_t>(k)] == selected) new_selected = k;
  }
  if (selected >= 0) select_row(new_selected);
}

}  // namespace tarnwick
