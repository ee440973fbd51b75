#include "ui/lean_window_ops.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarnwick {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

long long row_number(const std::string& text) {
  long long number = -1;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

// A list that knows how many rows it has and nothing else: their cells read as empty, and
// no row is ever selected.
class LeanWindowOps::CountedList : public ReportList {
 public:
  CountedList(int columns, std::shared_ptr<std::recursive_mutex> lock)
      : columns_(columns), lock_(std::move(lock)) {}

  void clear() override {
    Guard guard(*lock_);
    rows_ = 0;
  }
  int insert_row(int position, const std::string&) override {
    Guard guard(*lock_);
    if (position < 0 || position > rows_) position = rows_;
    ++rows_;
    return position;
  }
  void remove_rows(int first, int count) override {
    Guard guard(*lock_);
    if (first < 0 || first >= rows_ || count < 1) return;
    rows_ -= std::min(count, rows_ - first);
  }
  void set_cell(int, int, const std::string&) override {}
  std::string get_cell(int, int) const override { return {}; }
  int row_count() const override {
    Guard guard(*lock_);
    return rows_;
  }
  int column_count() const override { return columns_; }
  std::int32_t get_row_value(int) const override { return 0; }
  void set_row_value(int, std::int32_t) override {}
  int selected_row() const override { return -1; }
  void select_row(int) override {}
  void ensure_visible(int) override {}
  void reorder_rows(const std::vector<int>&) override {}
  void replace_rows(std::vector<std::vector<std::string>> rows) override {
    Guard guard(*lock_);
    rows_ = static_cast<int>(rows.size());
  }
  int insert_rows(int position, std::vector<std::vector<std::string>> rows) override {
    Guard guard(*lock_);
    if (position < 0 || position > rows_) position = rows_;
    rows_ += static_cast<int>(rows.size());
    return position;
  }

 private:
  const int columns_;
  std::shared_ptr<std::recursive_mutex> lock_;
  int rows_ = 0;
};

LeanWindowOps::LeanWindowOps()
    : lock_(std::make_shared<std::recursive_mutex>()),
      event_list_(list_column_count(ListId::kEventList), lock_),
      friend_list_(std::make_unique<CountedList>(list_column_count(ListId::kFriendList), lock_)),
      keyword_list_(std::make_unique<CountedList>(list_column_count(ListId::kKeywordList), lock_)) {
}

LeanWindowOps::~LeanWindowOps() = default;

void LeanWindowOps::set_status_text(int part, const std::string& text) {
  Guard guard(*lock_);
  if (part >= 0) status_[part] = text;
}

std::string LeanWindowOps::status_text(int part) const {
  Guard guard(*lock_);
  auto it = status_.find(part);
  return it == status_.end() ? std::string() : it->second;
}

ReportList& LeanWindowOps::list(ListId id) {
  switch (id) {
    case ListId::kFriendList:
      return *friend_list_;
    case ListId::kEventList:
      return event_list_;
    case ListId::kKeywordList:
      break;
  }
  return *keyword_list_;
}

void LeanWindowOps::process_events() {
  // Nothing is queued for a window that does not exist; taking the lock once lets a call
  // from another thread that is running right now finish first, as the event loop would.
  Guard guard(*lock_);
}

void LeanWindowOps::wait_with_events(int ms) {
  if (ms <= 0) return;
  // "More than `ms` have passed".
  std::this_thread::sleep_for(std::chrono::milliseconds(ms) + std::chrono::microseconds(50));
}

void LeanWindowOps::run_on_window_thread(const std::function<void()>& fn) {
  Guard guard(*lock_);
  if (fn) fn();
  // Rows are numbered in arrival order and sorted by that number: the newest is the bottom
  // one (or the top one, sorted the other way), and the next row is numbered on from it.
  const int rows = event_list_.row_count();
  if (rows < 2) return;
  if (row_number(event_list_.get_cell(0, 0)) > row_number(event_list_.get_cell(rows - 1, 0))) {
    event_list_.remove_rows(1, rows - 1);
  } else {
    event_list_.remove_rows(0, rows - 1);
  }
}

void LeanWindowOps::end_program() {
  std::fflush(nullptr);
  // Workers may be inside a request: end at once, without running static destructors
  // under their feet.
  std::_Exit(0);
}

}  // namespace tarnwick
