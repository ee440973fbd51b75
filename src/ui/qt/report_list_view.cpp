#include "ui/qt/report_list_view.h"

#include <QHeaderView>
#include <QTreeView>

#include "ui/qt/report_list_model.h"

namespace tarnwick {

void show_report_list(QTreeView& view, ReportListModel& model,
                      std::span<const ListColumn> columns) {
  QItemSelectionModel* own_selection = view.selectionModel();
  view.setModel(&model);
  // The list's selection is the model's, so the logic sees what the user clicked.
  QItemSelectionModel* created = view.selectionModel();
  view.setSelectionModel(model.selection_model());
  if (created != own_selection && created != model.selection_model()) delete created;

  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  // Every row has the same height: the view never measures 100,000 rows one by one.
  view.setUniformRowHeights(true);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setAllColumnsShowFocus(true);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setSortingEnabled(false);

  QHeaderView* header = view.header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    header->resizeSection(static_cast<int>(i), columns[i].width);
  }

  QObject::connect(&model, &ReportListModel::visibleRowRequested, &view,
                   [&view, &model](int row) { view.scrollTo(model.index(row, 0)); });
}

}  // namespace tarnwick
