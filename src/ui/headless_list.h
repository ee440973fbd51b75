#pragma once
// A report list without a window: ListRows behind a lock, so that calls from any thread run one
// at a time. Lists of one HeadlessWindowOps share its lock, so a group of calls inside
// run_on_window_thread() sees no other thread's change.

#include <memory>
#include <mutex>

#include "lists/list_rows.h"
#include "lists/report_list.h"

namespace tarnwick {

class HeadlessReportList : public ReportList {
 public:
  // `lock` is shared with the owning window; a list of its own gets its own lock.
  explicit HeadlessReportList(int column_count,
                              std::shared_ptr<std::recursive_mutex> lock = nullptr);

  void clear() override;
  int insert_row(int position, const std::string& text) override;
  void remove_rows(int first, int count) override;
  void set_cell(int row, int column, const std::string& text) override;
  std::string get_cell(int row, int column) const override;
  int row_count() const override;
  int column_count() const override;
  std::int32_t get_row_value(int row) const override;
  void set_row_value(int row, std::int32_t value) override;
  int selected_row() const override;
  void select_row(int row) override;
  void ensure_visible(int row) override;
  std::vector<std::string> column_texts(int column) const override;
  void reorder_rows(const std::vector<int>& order) override;
  void replace_rows(std::vector<std::vector<std::string>> rows) override;
  int insert_rows(int position, std::vector<std::vector<std::string>> rows) override;
  SortedState sorted_state() const override;
  void set_sorted_state(const SortedState& state) override;

  // The row last scrolled into view by ensure_visible (-1: none yet).
  int visible_row() const;
  // A copy of the rows, taken under the lock.
  ListRows snapshot() const;

 private:
  std::shared_ptr<std::recursive_mutex> lock_;
  ListRows rows_;
  int visible_row_ = -1;
};

}  // namespace tarnwick
