#pragma once
// A report list on Qt's model/view: ListRows behind a QAbstractTableModel, with the
// selection in a QItemSelectionModel that the list's view shares. Every ReportList call runs
// on the window's thread (WindowThreadCalls), whichever thread makes it.

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QStringList>

#include "lists/list_rows.h"
#include "lists/report_list.h"
#include "ui/qt/window_thread_calls.h"

namespace tarnwick {

class ReportListModel : public QAbstractTableModel, public ReportList {
  Q_OBJECT

 public:
  ReportListModel(WindowThreadCalls& calls, QStringList titles, QObject* parent = nullptr);

  // The view shows this selection (QAbstractItemView::setSelectionModel).
  QItemSelectionModel* selection_model() { return &selection_; }

  // ReportList.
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

  // QAbstractTableModel.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The view scrolls the row into view.
  void visibleRowRequested(int row);

 private:
  void show_selection();
  void take_view_selection();
  void reorder_on_window_thread(const std::vector<int>& order);

  WindowThreadCalls& calls_;
  QStringList titles_;
  ListRows rows_;
  QItemSelectionModel selection_;
  // Set while the model itself changes the view's selection.
  bool showing_selection_ = false;
};

}  // namespace tarnwick
