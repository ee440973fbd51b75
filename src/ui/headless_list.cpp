/*
 * Implements the ReportList calls by forwarding each to a ListRows under a recursive mutex, which
 * is shared with the owning window when one is passed and private otherwise. Because the mutex is
 * recursive, a call made on the same thread inside run_on_window_thread can take it again. Besides
 * the lock, only visible_row_ is kept here; all other list state lives in the ListRows.
 */
#include "ui/headless_list.h"

#include <utility>

namespace tarnwick {

using Guard = std::lock_guard<std::recursive_mutex>;

HeadlessReportList::HeadlessReportList(int column_count, std::shared_ptr<std::recursive_mutex> lock)
    : lock_(lock ? std::move(lock) : std::make_shared<std::recursive_mutex>()),
      rows_(column_count) {}

void HeadlessReportList::clear() {
  Guard guard(*lock_);
  rows_.clear();
}

void HeadlessReportList::replace_rows(std::vector<std::vector<std::string>> rows) {
  Guard guard(*lock_);
  rows_.replace_rows(std::move(rows));
}

int HeadlessReportList::insert_rows(int position, std::vector<std::vector<std::string>> rows) {
  Guard guard(*lock_);
  return rows_.insert_rows(position, std::move(rows));
}

int HeadlessReportList::insert_row(int position, const std::string& text) {
  Guard guard(*lock_);
  return rows_.insert_row(position, text);
}

void HeadlessReportList::remove_rows(int first, int count) {
  Guard guard(*lock_);
  rows_.remove_rows(first, count);
  // A remembered row at or past the new end no longer exists, so it falls back to -1; one before
  // the removed rows is kept.
  if (visible_row_ >= rows_.row_count()) visible_row_ = -1;
}

void HeadlessReportList::set_cell(int row, int column, const std::string& text) {
  Guard guard(*lock_);
  rows_.set_cell(row, column, text);
}

std::string HeadlessReportList::get_cell(int row, int column) const {
  Guard guard(*lock_);
  return rows_.get_cell(row, column);
}

int HeadlessReportList::row_count() const {
  Guard guard(*lock_);
  return rows_.row_count();
}

int HeadlessReportList::column_count() const {
  Guard guard(*lock_);
  return rows_.column_count();
}

std::int32_t HeadlessReportList::get_row_value(int row) const {
  Guard guard(*lock_);
  return rows_.row_value(row);
}

void HeadlessReportList::set_row_value(int row, std::int32_t value) {
  Guard guard(*lock_);
  rows_.set_row_value(row, value);
}

int HeadlessReportList::selected_row() const {
  Guard guard(*lock_);
  return rows_.selected_row();
}

void HeadlessReportList::select_row(int row) {
  Guard guard(*lock_);
  rows_.select_row(row);
}

void HeadlessReportList::ensure_visible(int row) {
  Guard guard(*lock_);
  // Rows outside 0..row_count()-1 are ignored and leave the last visible row unchanged.
  if (row >= 0 && row < rows_.row_count()) visible_row_ = row;
}

std::vector<std::string> HeadlessReportList::column_texts(int column) const {
  Guard guard(*lock_);
  return rows_.column_texts(column);
}

void HeadlessReportList::reorder_rows(const std::vector<int>& order) {
  Guard guard(*lock_);
  rows_.reorder_rows(order);
}

SortedState HeadlessReportList::sorted_state() const {
  Guard guard(*lock_);
  return rows_.sorted_state();
}

void HeadlessReportList::set_sorted_state(const SortedState& state) {
  Guard guard(*lock_);
  rows_.set_sorted_state(state);
}

int HeadlessReportList::visible_row() const {
  Guard guard(*lock_);
  return visible_row_;
}

ListRows HeadlessReportList::snapshot() const {
  Guard guard(*lock_);
  // Returned by value, so the caller holds a copy that later calls do not change.
  return rows_;
}

}  // namespace tarnwick
