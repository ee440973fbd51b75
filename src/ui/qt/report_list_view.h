#pragma once
// Puts a report list model into a tree view laid out as a report list: a header with the
// given column titles and widths, whole rows selected one at a time, no tree decoration.

#include <span>

#include "ui/qt/list_columns.h"

class QTreeView;

namespace tarnwick {

class ReportListModel;

void show_report_list(QTreeView& view, ReportListModel& model, std::span<const ListColumn> columns);

}  // namespace tarnwick
