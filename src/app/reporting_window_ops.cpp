#include "app/reporting_window_ops.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <utility>

namespace tarnwick {

namespace {

// Column 0 of the event list: the running number.
long long row_number(const std::string& text) {
  long long number = -1;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

ShownEvent shown_event(const ReportList& list, int row) {
  return {list.get_cell(row, 0), list.get_cell(row, 1), list.get_cell(row, 2),
          list.get_cell(row, 3), list.get_cell(row, 4)};
}

}  // namespace

// Passes every call on and notes what changed the list since the last look.
class ReportingWindowOps::WatchedList : public ReportList {
 public:
  explicit WatchedList(ReportList& inner) : inner_(inner) {}

  void clear() override {
    inner_.clear();
    touched_ = true;
    cleared_ = true;
    last_was_clear_ = true;
  }
  int insert_row(int position, const std::string& text) override {
    changed();
    return inner_.insert_row(position, text);
  }
  void set_cell(int row, int column, const std::string& text) override {
    changed();
    inner_.set_cell(row, column, text);
  }
  std::string get_cell(int row, int column) const override {
    used();
    return inner_.get_cell(row, column);
  }
  int row_count() const override {
    used();
    return inner_.row_count();
  }
  int column_count() const override {
    used();
    return inner_.column_count();
  }
  std::int32_t get_row_value(int row) const override {
    used();
    return inner_.get_row_value(row);
  }
  void set_row_value(int row, std::int32_t value) override {
    changed();
    inner_.set_row_value(row, value);
  }
  int selected_row() const override {
    used();
    return inner_.selected_row();
  }
  void select_row(int row) override {
    used();
    inner_.select_row(row);
  }
  void ensure_visible(int row) override {
    used();
    inner_.ensure_visible(row);
  }
  std::vector<std::string> column_texts(int column) const override {
    used();
    return inner_.column_texts(column);
  }
  void remove_rows(int first, int count) override {
    changed();
    inner_.remove_rows(first, count);
  }
  void reorder_rows(const std::vector<int>& order) override {
    changed();
    inner_.reorder_rows(order);
  }
  // The batches go on whole: the inner list takes them as one change (one lock, one update of
  // a window), and a reader on another thread never sees a row without its cells.
  int insert_rows(int position, std::vector<std::vector<std::string>> rows) override {
    changed();
    return inner_.insert_rows(position, std::move(rows));
  }
  void replace_rows(std::vector<std::vector<std::string>> rows) override {
    // As an emptying followed by the rows' insertion: only emptied when no row came.
    const bool none = rows.empty();
    inner_.replace_rows(std::move(rows));
    touched_ = true;
    cleared_ = true;
    last_was_clear_ = none;
  }

  SortedState sorted_state() const override {
    used();
    return inner_.sorted_state();
  }
  void set_sorted_state(const SortedState& state) override {
    used();
    inner_.set_sorted_state(state);
  }

  // The list itself, for reading without counting as a use.
  const ReportList& inner() const { return inner_; }

  // What happened since the last call: used at all (a fill of no rows still sorts, reading
  // the list), emptied, and whether the last change was the emptying (a list that was only
  // emptied has not been filled yet).
  struct Changes {
    bool touched = false;
    bool cleared = false;
    bool last_was_clear = false;
  };
  Changes take_changes() {
    return {touched_.exchange(false), cleared_.exchange(false), last_was_clear_.exchange(false)};
  }

 private:
  void used() const { touched_ = true; }
  void changed() {
    touched_ = true;
    last_was_clear_ = false;
  }

  ReportList& inner_;
  // Atomic: a list call outside a hop may come from any thread.
  mutable std::atomic<bool> touched_{false};
  std::atomic<bool> cleared_{false};
  std::atomic<bool> last_was_clear_{false};
};

ReportingWindowOps::ReportingWindowOps(WindowOps& inner, WindowWatcher& watcher)
    : inner_(inner),
      watcher_(watcher),
      friend_list_(std::make_unique<WatchedList>(inner.list(ListId::kFriendList))),
      event_list_(std::make_unique<WatchedList>(inner.list(ListId::kEventList))),
      keyword_list_(std::make_unique<WatchedList>(inner.list(ListId::kKeywordList))) {}

ReportingWindowOps::~ReportingWindowOps() = default;

void ReportingWindowOps::set_status_text(int part, const std::string& text) {
  inner_.set_status_text(part, text);
  {
    std::lock_guard lock(status_mutex_);
    auto [it, added] = shown_status_.try_emplace(part, text);
    // The login writes its waiting text once a second; a reader wants each change once.
    if (!added && it->second == text) return;
    it->second = text;
  }
  watcher_.status_changed(part, text);
}

std::string ReportingWindowOps::status_text(int part) const {
  return inner_.status_text(part);
}

void ReportingWindowOps::set_picture(const ImageBytes& image) {
  inner_.set_picture(image);
  watcher_.picture_shown(image);
}

ReportList& ReportingWindowOps::list(ListId id) {
  switch (id) {
    case ListId::kFriendList:
      return *friend_list_;
    case ListId::kEventList:
      return *event_list_;
    case ListId::kKeywordList:
      break;
  }
  return *keyword_list_;
}

std::string ReportingWindowOps::get_text(TextId id) const {
  return inner_.get_text(id);
}

void ReportingWindowOps::set_text(TextId id, const std::string& text) {
  inner_.set_text(id, text);
}

void ReportingWindowOps::set_text_colour(TextId id, std::uint32_t rgb) {
  inner_.set_text_colour(id, rgb);
}

void ReportingWindowOps::message_box(const std::string& text) {
  watcher_.message_box_shown(text);
  inner_.message_box(text);
}

bool ReportingWindowOps::ask_yes_no(const std::string& text) {
  return inner_.ask_yes_no(text);
}

void ReportingWindowOps::shell_open(const std::string& address) {
  inner_.shell_open(address);
  watcher_.address_opened(address);
}

void ReportingWindowOps::process_events() {
  inner_.process_events();
}

void ReportingWindowOps::wait_with_events(int ms) {
  if (ms <= 0) return;
  inner_.process_events();
  std::unique_lock lock(wait_mutex_);
  wait_wake_.wait_for(lock, std::chrono::milliseconds(ms) + std::chrono::microseconds(50),
                      [this] { return waits_ended_; });
}

void ReportingWindowOps::end_waits() {
  {
    std::lock_guard lock(wait_mutex_);
    waits_ended_ = true;
  }
  wait_wake_.notify_all();
}

void ReportingWindowOps::run_on_window_thread(const std::function<void()>& fn) {
  inner_.run_on_window_thread([&] {
    if (fn) fn();
    report_hop();
  });
}

void ReportingWindowOps::end_program() {
  inner_.end_program();
}

void ReportingWindowOps::report_hop() {
  // Friend list: reported once it has been filled, not when it was only emptied (a reload
  // empties it in one hop and fills it in the next).
  const WatchedList::Changes friends = friend_list_->take_changes();
  if (friends.touched && !friends.last_was_clear) {
    watcher_.friends_loaded(friend_list_->inner().row_count());
  }

  // Event list: rows are numbered in arrival order and kept sorted by that number, so the
  // new ones are those numbered past the last one reported: the bottom rows. The oldest rows
  // may have gone from the top (a bounded list), and the numbers go on past them; a list
  // that was emptied numbers from 1 again.
  const WatchedList::Changes events = event_list_->take_changes();
  if (events.cleared) reported_number_ = 0;
  if (!events.touched) return;
  const ReportList& list = event_list_->inner();
  const int rows = list.row_count();
  if (rows == 0) {
    reported_number_ = 0;
    return;
  }
  std::vector<std::pair<long long, int>> fresh;  // number, row
  bool ordered = true;
  for (int row = rows - 1; row >= 0; --row) {
    const long long number = row_number(list.get_cell(row, 0));
    if (number <= reported_number_) break;
    ordered = fresh.empty() || number < fresh.back().first;
    if (!ordered) break;
    fresh.emplace_back(number, row);
  }
  if (!ordered || (fresh.empty() && row_number(list.get_cell(0, 0)) > reported_number_)) {
    // Another order (a sort the other way round): look every row's number up.
    fresh.clear();
    const std::vector<std::string> numbers = list.column_texts(0);
    for (int row = 0; row < rows; ++row) {
      const long long number = row_number(numbers[static_cast<std::size_t>(row)]);
      if (number > reported_number_) fresh.emplace_back(number, row);
    }
  }
  if (fresh.empty()) return;
  std::sort(fresh.begin(), fresh.end());
  std::vector<ShownEvent> added;
  added.reserve(fresh.size());
  for (const auto& [number, row] : fresh) added.push_back(shown_event(list, row));
  reported_number_ = fresh.back().first;
  watcher_.events_added(added);
}

}  // namespace tarnwick
