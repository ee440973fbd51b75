#pragma once
// A report list's view: a table with a header of column titles and widths, whole rows selected
// one at a time, no grid and no row header. A table, not a tree: every row has the same fixed
// height, so the view finds a row by its number and a batch of new or removed rows costs it
// one shift of its row heights; a tree view lays out every one of its rows again after each
// change, 100,000 of them in a full event list. The keys move as in a list: Home and End go
// to the first and the last row, the arrows left and right scroll the columns.

#include <QTableView>
#include <span>

#include "ui/qt/list_columns.h"

namespace tarnwick {

class ReportListModel;

class ReportListView : public QTableView {
 public:
  explicit ReportListView(QWidget* parent = nullptr);

  // The height every row gets: what the item delegate asks for a line of text in the view's
  // font, as a list view with rows of one height measures its first row.
  int row_height() const;
  // Scrolls the row into view, also right after rows came in, before the view has taken in
  // its new length.
  void scroll_to_row(int row);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void changeEvent(QEvent* event) override;
  // Both hold the bars' containers' own repaints while the table lays itself out: see
  // held_bar_repaints.h.
  void updateGeometries() override;
  bool event(QEvent* event) override;

 private:
  // Bars that repaint only when they look different: see steady_scroll_bar.h.
  void use_steady_scroll_bars();
  void fit_rows_to_font();
};

void show_report_list(ReportListView& view, ReportListModel& model,
                      std::span<const ListColumn> columns);

}  // namespace tarnwick
