// The report list's view on screen: after a batch of rows, only what shows something new is
// painted again (the rows, not the scroll bars or the frames under them), and what the screen
// then shows is what a full repaint shows: no part is left with stale pixels, whether rows come,
// go, fill the list past the limit of what it keeps, or the bars move, appear and go.

#include "ui/qt/report_list_view.h"

#include <gtest/gtest.h>

#include <QAbstractListModel>
#include <QGroupBox>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qt_wait.h"
#include "ui/qt/list_columns.h"
#include "ui/qt/report_list_model.h"

namespace tarnwick {
namespace {

// Counts the paint events every widget of the application gets.
class PaintCounter : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;

  int of(const QWidget* widget) const {
    auto found = counts_.find(widget);
    return found == counts_.end() ? 0 : found->second;
  }
  int total() const { return total_; }
  void reset() { counts_.clear(); }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++counts_[object];
      ++total_;
    }
    return false;
  }

 private:
  std::map<const QObject*, int> counts_;
  int total_ = 0;
};

class ReportListViewTest : public ::testing::Test {
 protected:
  ReportListViewTest() : model(calls, column_titles(kEventListColumns)) {
    // As in the main window: the event list in a group box, whose frame lies under the bars.
    window.resize(580, 160);
    frame = new QGroupBox(QStringLiteral("events"), &window);
    frame->setGeometry(8, 8, 560, 136);
    view = new ReportListView(frame);
    view->setGeometry(64, 21, 488, 107);
    show_report_list(*view, model, kEventListColumns);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void append(int rows) {
    std::vector<std::vector<std::string>> cells;
    for (int n = 0; n < rows; ++n) {
      cells.push_back({std::to_string(++last_), "message " + std::to_string(last_), "10001",
                       "12:00:00", "reply"});
    }
    model.insert_rows(-1, std::move(cells));
  }

  // What the screen shows of the window now.
  QImage on_screen() const { return window.screen()->grabWindow(window.winId()).toImage(); }

  // Once the pending layout and painting are done, a full repaint changes nothing the screen
  // shows.
  void expect_screen_current(const char* step) {
    settle();
    const QImage before = on_screen();
    window.repaint();
    EXPECT_FALSE(before.isNull()) << step;
    EXPECT_TRUE(before == on_screen()) << step;
  }

  // Handles the events due now until a few rounds in a row paint nothing: the view's delayed
  // layout, its queued calls and the repaints they ask for.
  void settle() {
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 3; ++round) {
      const int before = paints.total();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents();
      quiet = paints.total() == before ? quiet + 1 : 0;
    }
  }

  QWidget* vertical_container() const { return view->verticalScrollBar()->parentWidget(); }
  QWidget* horizontal_container() const { return view->horizontalScrollBar()->parentWidget(); }

  WindowThreadCalls calls;
  ReportListModel model;
  QWidget window;
  QGroupBox* frame = nullptr;
  ReportListView* view = nullptr;
  PaintCounter paints;
  int last_ = 0;
};

TEST_F(ReportListViewTest, ABatchOfRowsRepaintsTheRowsNotTheBarsOrTheFrameUnderThem) {
  append(2000);
  ASSERT_TRUE(wait_until([&] { return view->verticalScrollBar()->maximum() > 0; }));
  ASSERT_TRUE(view->horizontalScrollBar()->isVisible());  // both bars show
  expect_screen_current("filled");

  // New rows at the bottom while the view shows the top; then a full list that takes in as many
  // rows as it lets go at the top, which changes the rows shown but not the bars.
  const struct {
    const char* name;
    int removed;
  } batches[] = {{"rows added below", 0}, {"rows added, as many removed at the top", 10}};
  for (const auto& batch : batches) {
    settle();
    paints.reset();
    const int maximum = view->verticalScrollBar()->maximum();
    append(10);
    if (batch.removed > 0) model.remove_rows(0, batch.removed);
    const int expected = maximum + 10 - batch.removed;
    ASSERT_TRUE(wait_until([&] { return paints.of(view->viewport()) > 0; })) << batch.name;
    ASSERT_TRUE(wait_until([&] { return view->verticalScrollBar()->maximum() == expected; }))
        << batch.name;
    settle();
    EXPECT_EQ(paints.of(view->verticalScrollBar()), 0) << batch.name;
    EXPECT_EQ(paints.of(view->horizontalScrollBar()), 0) << batch.name;
    EXPECT_EQ(paints.of(vertical_container()), 0) << batch.name;
    EXPECT_EQ(paints.of(view), 0) << batch.name;
    EXPECT_EQ(paints.of(frame), 0) << batch.name;
    expect_screen_current(batch.name);
  }
}

TEST_F(ReportListViewTest, BarsThatMoveAppearOrGoArePaintedAgain) {
  append(3);  // the rows fit: no vertical bar
  expect_screen_current("few rows");
  EXPECT_FALSE(view->verticalScrollBar()->isVisible());

  append(400);
  ASSERT_TRUE(wait_until([&] { return view->verticalScrollBar()->isVisible(); }));
  expect_screen_current("vertical bar appears");

  view->scroll_to_row(402);
  expect_screen_current("handle moves to the end");

  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  expect_screen_current("columns scrolled");

  view->setColumnWidth(1, 40);  // the columns fit: no horizontal bar
  ASSERT_TRUE(wait_until([&] { return !view->horizontalScrollBar()->isVisible(); }));
  expect_screen_current("horizontal bar goes");

  model.clear();
  ASSERT_TRUE(wait_until([&] { return !view->verticalScrollBar()->isVisible(); }));
  expect_screen_current("list emptied");
}

// The view's own bars replace Qt's; moving one still scrolls the rows and reaches the view's
// own handling of its bar (a model that can give more rows is asked for them at the end).
class GrowingModel : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
  }
  bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid(); }
  void fetchMore(const QModelIndex&) override { ++asked; }
  int rows = 300;
  int asked = 0;
};

TEST_F(ReportListViewTest, ItsScrollBarsScrollTheRowsAndTellTheView) {
  GrowingModel growing;
  view->setModel(&growing);
  ASSERT_TRUE(wait_until([&] { return view->verticalScrollBar()->maximum() > 0; }));
  growing.asked = 0;
  QScrollBar* bar = view->verticalScrollBar();
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_GT(view->rowAt(0), 0);
  bar->setValue(bar->maximum());
  EXPECT_EQ(view->rowAt(view->viewport()->height() - 1), growing.rows - 1);
  EXPECT_GE(growing.asked, 1);
}

}  // namespace
}  // namespace tarnwick
