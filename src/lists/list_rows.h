#pragma once
// The plain data behind a report list: rows of text cells, one 32-bit value per row, a column
// count and a single selection. Both the headless list and the Qt model keep their rows here,
// so a list behaves the same whichever window toolkit shows it. Not thread-safe: the owner
// serialises the calls (the headless window's lock, or the Qt window's thread).

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "lists/report_list.h"

namespace tarnwick {

struct ListRow {
  // May be shorter than the column count: missing cells read as "".
  std::vector<std::string> cells;
  std::int32_t value = 0;
};

class ListRows {
 public:
  explicit ListRows(int column_count = 0);

  int column_count() const { return column_count_; }
  int row_count() const { return static_cast<int>(rows_.size()); }

  // No rows remain and nothing is selected; the columns stay.
  void clear();
  // New row before `position` (0 = top, negative or past the end = end), `text` in column 0,
  // the other cells empty, value 0. Returns its index. A selected row keeps its selection.
  int insert_row(int position, const std::string& text);
  // Removes `count` rows from `first` on, clipped to the rows that exist. Returns the range
  // actually removed as {first, count} (count 0: nothing). The selection stays with its row,
  // or goes when its row goes. The SortedState is kept unless the last ordered row goes.
  std::pair<int, int> remove_rows(int first, int count);

  // Returns false (and changes nothing) for a row or column that does not exist.
  bool set_cell(int row, int column, const std::string& text);
  // "" for a row or column that does not exist. The reference stays valid until the next
  // change of the list.
  const std::string& cell(int row, int column) const;
  std::string get_cell(int row, int column) const { return cell(row, column); }

  // 0 for a row that does not exist.
  std::int32_t row_value(int row) const;
  // Returns false for a row that does not exist.
  bool set_row_value(int row, std::int32_t value);

  // The selected row or -1.
  int selected_row() const { return selected_; }
  // Out of range (or -1) selects nothing.
  void select_row(int row);

  std::vector<std::string> column_texts(int column) const;
  // New row k is old row order[k], moved whole (no cell is copied); the selection stays with
  // its row. When `order` is not a permutation of 0..row_count()-1 (the list changed since
  // the caller looked), nothing changes and the result is false.
  bool reorder_rows(const std::vector<int>& order);
  // Every row replaced by `rows` (cells beyond the column count dropped, values 0); nothing
  // selected.
  void replace_rows(std::vector<std::vector<std::string>> rows);
  // `rows` inserted before `position` as insert_row places one (cells beyond the column
  // count dropped, values 0), keeping the selection and the SortedState as that would.
  // Returns the index of the first.
  int insert_rows(int position, std::vector<std::vector<std::string>> rows);

  // See SortedState: kept through insertions among the fresh rows at the top and changes of
  // cells outside the sorted column or in fresh rows; forgotten on every other change.
  const SortedState& sorted_state() const { return sorted_; }
  void set_sorted_state(const SortedState& state);

 private:
  bool has_row(int row) const { return row >= 0 && row < row_count(); }
  // A row of `cells`, cut to the column count.
  ListRow whole_row(std::vector<std::string> cells) const;
  // Where `count` rows inserted at `position` go (past the end: at the end), with the
  // selection and the SortedState moved as they will.
  int make_room(int position, int count);

  int column_count_ = 0;
  // A deque: the event list takes its new rows at the top and drops its oldest there, which a
  // vector would pay for with a move of every row.
  std::deque<ListRow> rows_;
  int selected_ = -1;
  SortedState sorted_;
};

}  // namespace tarnwick
