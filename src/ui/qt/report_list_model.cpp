/*
 * Holds a report list's rows in ListRows and shows them to Qt views as a flat table, with every
 * ReportList call sent through WindowThreadCalls so that rows_, Qt's signals and the selection
 * change only on the window's thread. Each change sits between the matching begin and end or
 * layout signals, so views shift what they show instead of resetting, and a reorder tries one
 * block move before a full layout change. The selection is kept in rows_ and mirrored in
 * selection_: show_selection pushes it out after changes, take_view_selection brings the user's
 * clicks back, and showing_selection_ keeps the two from echoing each other.
 */
#include "ui/qt/report_list_model.h"

#include <algorithm>
#include <utility>

#include "ui/qt/qt_text.h"

namespace tarnwick {
namespace {

// When `order` only takes one block of rows out and puts it back elsewhere (the new event rows
// at the top that the sort sends to the bottom), the block and Qt's destination for
// beginMoveRows: the views then shift what they show instead of laying out every row again.
struct BlockMove {
  // First old row of the block; -1 means no single block move matches and the caller must handle
  // the order another way.
  int source = -1;
  int source_last = -1;
  // An old row number: the block goes before that row, or after the last row when it equals the
  // row count.
  int destination = -1;
};

// order[k] is the old row that ends up at new position k. Example: order {0, 3, 4, 1, 2, 5} gives
// lo 1, hi 4 and first 3; the runs are old rows 3..4 and 1..2, both two long, so the result moves
// old rows 1..2 to before old row 5.
BlockMove block_move(const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  int lo = 0;
  while (lo < n && order[lo] == lo) ++lo;
  // The identity order gives no block; the caller tells it apart from a failed match itself.
  if (lo == n) return {};
  // The scan down stops at lo at the latest, since that row is known to differ.
  int hi = n - 1;
  while (order[hi] == hi) --hi;
  // Between lo and hi the new order is two runs of consecutive old rows: the rows
  // [lo, first) and [first, hi] changed places. Either run is a block move; the shorter one
  // tells the views the least.
  const int first = order[lo];
  if (first <= lo || first > hi) return {};
  for (int k = lo; k <= hi; ++k) {
    // Positions from lo take old rows first..hi in turn; once those run out, they wrap round to
    // old rows lo, lo + 1 and so on.
    const int expected = k - lo + first <= hi ? k - lo + first : k - lo + first - (hi + 1) + lo;
    // Any other row breaks the pattern, as with three blocks trading places.
    if (order[k] != expected) return {};
  }
  const int moved_up = hi - first + 1;  // the old rows [first, hi] now start at lo
  const int moved_down = first - lo;    // the old rows [lo, first) now end at hi
  // The lower run moves down past the upper one; a tie picks this form.
  if (moved_down <= moved_up) return {lo, first - 1, hi + 1};
  // Otherwise the upper run moves up to stand before old row lo.
  return {first, hi, lo};
}

}  // namespace

// rows_ is built from titles_.size() after titles_ has taken the list, which works only because
// titles_ is declared before rows_ in the class; selection_ selects in this model.
ReportListModel::ReportListModel(WindowThreadCalls& calls, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent),
      calls_(calls),
      titles_(std::move(titles)),
      rows_(static_cast<int>(titles_.size())),
      selection_(this) {
  // A click in the view is a selection of the list as the logic sees it.
  connect(&selection_, &QItemSelectionModel::selectionChanged, this,
          [this] { take_view_selection(); });
}

void ReportListModel::clear() {
  calls_.run([this] {
    beginResetModel();
    rows_.clear();
    endResetModel();
    // The reset leaves selection_ empty, so it is set again from the selection kept in rows_.
    show_selection();
  });
}

void ReportListModel::replace_rows(std::vector<std::vector<std::string>> rows) {
  calls_.run([&] {
    beginResetModel();
    rows_.replace_rows(std::move(rows));
    endResetModel();
    show_selection();
  });
}

int ReportListModel::insert_rows(int position, std::vector<std::vector<std::string>> rows) {
  // -1 is the result when close() kept the insert from running.
  return calls_.get(
      [&] {
        // A position below 0 or past the end appends: with 10 rows, -1 and 11 both give 10.
        const int at = position < 0 || position > rows_.row_count() ? rows_.row_count() : position;
        // No rows means no insert signals, since beginInsertRows needs a last row at or after the
        // first; the clamped position is still returned.
        if (rows.empty()) return at;
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
        rows_.insert_rows(at, std::move(rows));
        endInsertRows();
        return at;
      },
      -1);
}

int ReportListModel::insert_row(int position, const std::string& text) {
  return calls_.get(
      [&] {
        const int at = position < 0 || position > rows_.row_count() ? rows_.row_count() : position;
        beginInsertRows(QModelIndex(), at, at);
        // The row returned is the one ListRows reports.
        const int row = rows_.insert_row(at, text);
        endInsertRows();
        return row;
      },
      -1);
}

void ReportListModel::remove_rows(int first, int count) {
  calls_.run([&] {
    const int begin = std::max(first, 0);
    // first + count is summed in long long so a count near INT_MAX cannot overflow; a negative
    // first is cut at row 0, e.g. first -2 and count 5 with 10 rows remove rows 0 to 2.
    const int end = static_cast<int>(
        std::min<long long>(rows_.row_count(), static_cast<long long>(first) + std::max(count, 0)));
    // Nothing is left after clamping, e.g. a count of 0 or a first past the end, and no signals go
    // out.
    if (begin >= end) return;
    beginRemoveRows(QModelIndex(), begin, end - 1);
    rows_.remove_rows(begin, end - begin);
    endRemoveRows();
    // The selection model drops a removed selected row, so the selection from rows_ is shown
    // again.
    show_selection();
  });
}

void ReportListModel::set_cell(int row, int column, const std::string& text) {
  calls_.run([&] {
    // Views hear of the cell only when ListRows reports true.
    if (rows_.set_cell(row, column, text)) {
      const QModelIndex cell = index(row, column);
      emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
  });
}

std::string ReportListModel::get_cell(int row, int column) const {
  return calls_.get([&] { return rows_.get_cell(row, column); });
}

int ReportListModel::row_count() const {
  return calls_.get([&] { return rows_.row_count(); });
}

int ReportListModel::column_count() const {
  return calls_.get([&] { return rows_.column_count(); });
}

std::int32_t ReportListModel::get_row_value(int row) const {
  return calls_.get([&] { return rows_.row_value(row); });
}

void ReportListModel::set_row_value(int row, std::int32_t value) {
  calls_.run([&] { rows_.set_row_value(row, value); });
}

int ReportListModel::selected_row() const {
  return calls_.get([&] { return rows_.selected_row(); }, -1);
}

void ReportListModel::select_row(int row) {
  calls_.run([&] {
    rows_.select_row(row);
    show_selection();
  });
}

void ReportListModel::ensure_visible(int row) {
  calls_.run([&] {
    // Rows out of range are not passed on to the view.
    if (row >= 0 && row < rows_.row_count()) emit visibleRowRequested(row);
  });
}

std::vector<std::string> ReportListModel::column_texts(int column) const {
  return calls_.get([&] { return rows_.column_texts(column); });
}

void ReportListModel::reorder_rows(const std::vector<int>& order) {
  calls_.run([&] { reorder_on_window_thread(order); });
}

SortedState ReportListModel::sorted_state() const {
  return calls_.get([&] { return rows_.sorted_state(); });
}

void ReportListModel::set_sorted_state(const SortedState& state) {
  calls_.run([&] { rows_.set_sorted_state(state); });
}

void ReportListModel::reorder_on_window_thread(const std::vector<int>& order) {
  // Checked before the views are told anything.
  if (!is_row_order(order, rows_.row_count())) return;

  // block_move gives no block for the identity order either, which is handled below.
  const BlockMove move = block_move(order);
  if (move.source >= 0) {
    beginMoveRows(QModelIndex(), move.source, move.source_last, QModelIndex(), move.destination);
    rows_.reorder_rows(order);
    endMoveRows();
    return;
  }
  bool identity = true;
  for (std::size_t k = 0; identity && k < order.size(); ++k)
    identity = order[k] == static_cast<int>(k);
  if (identity) return;

  // new_place inverts order: old row order[k] now sits at k, so order {2, 0, 1} gives new_place
  // {1, 2, 0}.
  std::vector<int> new_place(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    new_place[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Taken after layoutAboutToBeChanged, so persistent indexes the views make in answer to that
  // signal are moved too.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) {
    after.push_back(index(new_place[static_cast<std::size_t>(old.row())], old.column()));
  }
  rows_.reorder_rows(order);
  // Each persistent index follows its row to new_place.
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReportListModel::show_selection() {
  // selectionChanged fires while selection_ changes; the flag makes take_view_selection ignore the
  // change the model makes itself.
  showing_selection_ = true;
  const int row = rows_.selected_row();
  if (row < 0) {
    selection_.clearSelection();
  } else {
    // The row becomes current and wholly selected, replacing any earlier selection.
    selection_.setCurrentIndex(index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  showing_selection_ = false;
}

void ReportListModel::take_view_selection() {
  if (showing_selection_) return;
  const QModelIndexList chosen = selection_.selectedRows();
  // The first selected row, or -1 when nothing is selected.
  rows_.select_row(chosen.isEmpty() ? -1 : chosen.front().row());
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so a valid parent gets 0.
  return parent.isValid() ? 0 : rows_.row_count();
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.column_count();
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return local_to_qstring(rows_.cell(index.row(), index.column()));
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Sections past the titles show no header text.
  if (section < 0 || section >= titles_.size()) return {};
  return titles_[section];
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows can be selected but never edited.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tarnwick
