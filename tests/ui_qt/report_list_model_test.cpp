// The Qt report list: the shared conformance suite with Qt's model checker watching every
// signal, then what only a model with views has: the view's selection and scrolling, and
// the signals that a reorder sends.

#include "ui/qt/report_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "report_list_conformance.h"
#include "ui/qt/list_columns.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

QStringList titles(int columns) {
  QStringList out;
  for (int c = 0; c < columns; ++c) out << QString::number(c);
  return out;
}

struct ModelUnderTest {
  explicit ModelUnderTest(int columns) : model(calls, titles(columns)) {}
  WindowThreadCalls calls;
  ReportListModel model;
  // Fails the test on any inconsistent signal or answer of the model.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

INSTANTIATE_TEST_SUITE_P(Qt, ReportListConformance,
                         ::testing::Values(ReportListFactory{
                             "qt_model",
                             [](int columns) -> std::shared_ptr<ReportList> {
                               auto holder = std::make_shared<ModelUnderTest>(columns);
                               return {holder, &holder->model};
                             }}),
                         report_list_factory_name);

class ReportListModelTest : public ::testing::Test {
 protected:
  ReportListModelTest() : model(calls, column_titles(kEventListColumns)) {
    show_report_list(view, model, kEventListColumns);
    view.resize(488, 107);
    view.show();
  }

  void fill(int rows) {
    for (int row = 0; row < rows; ++row) {
      model.insert_row(-1, std::to_string(row + 1));
      model.set_cell(row, 1, "text " + std::to_string(row));
    }
  }

  WindowThreadCalls calls;
  ReportListModel model;
  ReportListView view;
};

TEST_F(ReportListModelTest, ViewShowsTitlesWidthsAndLocalText) {
  EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QString::fromUtf8(u8"回复内容"));
  EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 60);
  EXPECT_EQ(view.horizontalHeader()->sectionSize(4), 130);
  model.insert_row(0, "1");
  model.set_cell(0, 1, "你好");  // local text (GBK) in, Unicode on the screen
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString::fromUtf8(u8"你好"));
  EXPECT_EQ(model.get_cell(0, 1), "你好");
}

TEST_F(ReportListModelTest, SelectionIsSharedBetweenViewAndLogic) {
  fill(5);
  // The user clicks row 3.
  view.selectionModel()->setCurrentIndex(
      model.index(3, 2), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(model.selected_row(), 3);
  // The logic selects row 1: the view shows it.
  model.select_row(1);
  ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 1);
  // Inserting above moves both along.
  model.insert_row(0, "0");
  EXPECT_EQ(model.selected_row(), 2);
  EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 2);
  model.select_row(-1);
  EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(model.selected_row(), -1);
}

TEST_F(ReportListModelTest, ReorderTellsViewsAMoveOrALayoutChangeNeverAReset) {
  fill(6);
  model.select_row(0);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);

  // The event list's usual case: the new top row goes to the bottom.
  model.reorder_rows({1, 2, 3, 4, 5, 0});
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(model.get_cell(5, 0), "1");
  EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 5);
  // The bottom row to the top.
  model.reorder_rows({5, 0, 1, 2, 3, 4});
  EXPECT_EQ(moved.count(), 2);
  EXPECT_EQ(model.get_cell(0, 0), "1");
  EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 0);
  // Anything else.
  model.reorder_rows({5, 4, 3, 2, 1, 0});
  EXPECT_EQ(layout.count(), 1);
  EXPECT_EQ(model.get_cell(5, 0), "1");
  EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 5);
  EXPECT_EQ(model.selected_row(), 5);
  // Nothing to do.
  model.reorder_rows({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(moved.count(), 2);
  EXPECT_EQ(layout.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(cells.count(), 0);
}

TEST_F(ReportListModelTest, EnsureVisibleScrollsTheViewToTheRow) {
  fill(500);
  ASSERT_EQ(view.verticalScrollBar()->value(), 0);
  for (int row : {420, 3, 499}) {
    model.ensure_visible(row);
    const QRect cell = view.visualRect(model.index(row, 0));
    EXPECT_TRUE(view.viewport()->rect().contains(cell)) << row;
  }
}

// The view is a table, but it moves and looks like a list: Home and End go to the first and
// the last row, left and right only scroll, Tab leaves the list, and every row is one line
// high, at 100,000 rows as at 10.
TEST_F(ReportListModelTest, KeysMoveByRowsAndRowsAreOneLineHigh) {
  fill(200);
  view.setFocus();
  model.select_row(50);
  const struct {
    Qt::Key key;
    int row;
  } keys[] = {{Qt::Key_End, 199}, {Qt::Key_Home, 0},  {Qt::Key_Down, 1}, {Qt::Key_Right, 1},
              {Qt::Key_Left, 1},  {Qt::Key_End, 199}, {Qt::Key_Up, 198}};
  for (const auto& k : keys) {
    QTest::keyClick(&view, k.key);
    EXPECT_EQ(model.selected_row(), k.row) << k.key;
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), k.row) << k.key;
  }
  EXPECT_FALSE(view.tabKeyNavigation());

  const int line = view.fontMetrics().height();
  EXPECT_GE(view.row_height(), line);
  EXPECT_LT(view.row_height(), 2 * line);
  for (int row : {0, 7, 199}) EXPECT_EQ(view.rowHeight(row), view.row_height()) << row;
  model.replace_rows(std::vector<std::vector<std::string>>(100000, {"1", "x"}));
  EXPECT_EQ(view.rowHeight(99999), view.row_height());
  EXPECT_EQ(view.rowViewportPosition(99999) - view.rowViewportPosition(0),
            99999 * view.row_height());
}

}  // namespace
}  // namespace tarnwick
