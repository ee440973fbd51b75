#include "ui/qt/report_list_view.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "ui/qt/held_bar_repaints.h"
#include "ui/qt/report_list_model.h"
#include "ui/qt/steady_scroll_bar.h"

namespace tarnwick {

ReportListView::ReportListView(QWidget* parent) : QTableView(parent) {
  use_steady_scroll_bars();
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Tab moves on to the next control, as it leaves any list.
  setTabKeyNavigation(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  // Columns scroll by the pixel, rows by the row.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  fit_rows_to_font();

  QHeaderView* columns = horizontalHeader();
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setSectionsMovable(false);
  columns->setStretchLastSection(false);
  columns->setSectionResizeMode(QHeaderView::Interactive);
}

void ReportListView::use_steady_scroll_bars() {
  auto* vertical = new SteadyScrollBar(Qt::Vertical, this);
  auto* horizontal = new SteadyScrollBar(Qt::Horizontal, this);
  setVerticalScrollBar(vertical);
  setHorizontalScrollBar(horizontal);
  // The scroll area moves its own connections to a new bar, the item view's stay with the
  // one it replaced.
  connect(vertical, &QScrollBar::actionTriggered, this, &ReportListView::verticalScrollbarAction,
          Qt::UniqueConnection);
  connect(horizontal, &QScrollBar::actionTriggered, this,
          &ReportListView::horizontalScrollbarAction, Qt::UniqueConnection);
  connect(vertical, &QScrollBar::valueChanged, this, &ReportListView::verticalScrollbarValueChanged,
          Qt::UniqueConnection);
  connect(horizontal, &QScrollBar::valueChanged, this,
          &ReportListView::horizontalScrollbarValueChanged, Qt::UniqueConnection);
}

int ReportListView::row_height() const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = QStringLiteral("0");
  return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

void ReportListView::fit_rows_to_font() {
  QHeaderView* rows = verticalHeader();
  const int height = row_height();
  rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
  rows->setDefaultSectionSize(height);
}

void ReportListView::scroll_to_row(int row) {
  // A table sets its scroll range on its next turn; the range has to fit the row now.
  updateGeometries();
  scrollTo(model()->index(row, 0));
}

void ReportListView::updateGeometries() {
  HeldBarRepaints held(*this);
  QTableView::updateGeometries();
}

bool ReportListView::event(QEvent* event) {
  // A bar's new range lays the area out again in a queued call.
  if (event->type() == QEvent::MetaCall) {
    HeldBarRepaints held(*this);
    return QTableView::event(event);
  }
  return QTableView::event(event);
}

void ReportListView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    fit_rows_to_font();
  }
  QTableView::changeEvent(event);
}

QModelIndex ReportListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  switch (action) {
    case MoveHome:
    case MoveEnd:
      // A table goes to the first or last cell of the row, a list to its first or last row.
      return QTableView::moveCursor(action, modifiers | Qt::ControlModifier);
    case MoveLeft:
    case MoveRight: {
      QScrollBar* bar = horizontalScrollBar();
      bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
      return currentIndex();
    }
    default:
      return QTableView::moveCursor(action, modifiers);
  }
}

void show_report_list(ReportListView& view, ReportListModel& model,
                      std::span<const ListColumn> columns) {
  QItemSelectionModel* own_selection = view.selectionModel();
  view.setModel(&model);
  // The list's selection is the model's, so the logic sees what the user clicked.
  QItemSelectionModel* created = view.selectionModel();
  view.setSelectionModel(model.selection_model());
  if (created != own_selection && created != model.selection_model()) delete created;

  for (std::size_t i = 0; i < columns.size(); ++i) {
    view.setColumnWidth(static_cast<int>(i), columns[i].width);
  }

  QObject::connect(&model, &ReportListModel::visibleRowRequested, &view,
                   [&view](int row) { view.scroll_to_row(row); });
}

}  // namespace tarnwick
