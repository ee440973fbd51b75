#pragma once
// A report-style list: rows of text cells plus one 32-bit integer per row, and a selection.
// The bot logic and sort_report_list work only through this interface; the Qt model and the
// headless list implement it. Rows and columns count from 0; texts are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// What a list knows of its own order since its last numeric sort, so that the next sort of
// the same column can leave the rows it already ordered alone. Only the rows at the top that
// were inserted since (the fresh ones) can be out of order; below them, `ordered_rows` rows
// hold keys that rise by more than the sort's tolerance from each row to the next, the last
// being `last_key`.
struct SortedState {
  int column = -1;  // -1: nothing known
  int fresh_rows = 0;
  int ordered_rows = 0;
  double last_key = 0;
};

class ReportList {
 public:
  virtual ~ReportList() = default;

  // No rows remain (columns stay).
  virtual void clear() = 0;
  // New row before `position` (0 = top, negative or past the end = end) with `text` in
  // column 0, the other cells empty and row value 0. Returns its index.
  virtual int insert_row(int position, const std::string& text) = 0;
  // Removes `count` rows from `first` on (clipped to the rows that exist; nothing for a
  // count below 1). The selection stays with its row, or goes when its row goes.
  virtual void remove_rows(int first, int count) = 0;
  // On a row or column that does not exist, set does nothing and get yields "".
  virtual void set_cell(int row, int column, const std::string& text) = 0;
  virtual std::string get_cell(int row, int column) const = 0;
  virtual int row_count() const = 0;
  virtual int column_count() const = 0;
  virtual std::int32_t get_row_value(int row) const = 0;
  virtual void set_row_value(int row, std::int32_t value) = 0;
  // The selected row, or -1.
  virtual int selected_row() const = 0;
  // That row becomes the selected one (-1 or out of range: none).
  virtual void select_row(int row) = 0;
  virtual void ensure_visible(int row) = 0;

  // Bulk operations for sorting, so that a sort of n rows costs one pass, not n*columns
  // calls. The defaults go through the single-cell operations above.
  //
  // The texts of one column, row by row.
  virtual std::vector<std::string> column_texts(int column) const;
  // Puts the rows in a new order, each row whole (cells and row value): new row k is the
  // old row order[k]. `order` is a permutation of 0..row_count()-1. The selection stays with
  // its row. An `order` that is no permutation of the current rows (another thread changed
  // the list meanwhile) changes nothing.
  virtual void reorder_rows(const std::vector<int>& order);
  // Replaces every row by `rows` (each row's cells from column 0; row values 0, nothing
  // selected) as one change, so a long list made elsewhere costs the window one update.
  virtual void replace_rows(std::vector<std::vector<std::string>> rows);
  // New rows before `position` (as insert_row places one), in the order given, each row's
  // cells from column 0 (cells beyond the column count dropped, row values 0), as one change:
  // a window lays out its rows once for the batch, not once per row and cell. Returns the
  // index of the first new row.
  virtual int insert_rows(int position, std::vector<std::vector<std::string>> rows);

  // The list's SortedState (a list that keeps none: column -1). A list keeps it valid
  // through insertions at the top and changes of the fresh rows, and forgets it on any other
  // change of the rows or of that column; reorder_rows forgets it too, so a sort records it
  // afterwards.
  virtual SortedState sorted_state() const { return {}; }
  virtual void set_sorted_state(const SortedState& state) {}
};

// Whether `order` is a permutation of 0..rows-1, the only order reorder_rows acts on.
bool is_row_order(const std::vector<int>& order, int rows);

}  // namespace tarnwick
