// The main window without the bot behind it: its controls, its links, the picture box and
// the end of the program.

#include "ui/qt/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "qt_controls.h"
#include "qt_wait.h"
#include "ui/main_window_links.h"
#include "ui/qt/keyword_config_window.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

// The fixture replaces side effects with recorders. Shell opens are appended to `opened`, and the
// start, end-program and cleanup calls only bump counters.
class MainWindowTest : public ::testing::Test {
 protected:
  // The hooks are set in the constructor because the window opens the group link while it is being
  // constructed in create().
  MainWindowTest() {
    ops.set_shell_open_hook([this](const std::string& address) { opened.push_back(address); });
    ops.set_end_program_handler([this] { ++ended; });
    ops.set_exit_cleanup([this] { ++cleaned; });
    settings.support_number = "10000";
    settings.website_address = "https://example.org/tarnwick";
    settings.support_link = support_chat_link("http://wpa.qq.com", "10000");
    settings.group_link = group_join_link("123", "456");
    settings.start_command = [this] { ++starts; };
  }

  // Each test builds the window once. It is shown so geometry, modality and close behave as for a
  // visible window.
  void create() {
    window = std::make_unique<MainWindow>(ops, settings);
    window->show();
  }

  template <class W>
  W* control(const char8_t* name) {
    return find_control<W>(window.get(), name);
  }

  QtWindowOps ops;
  MainWindowSettings settings;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> opened;
  int starts = 0;
  int ended = 0;
  int cleaned = 0;
};

TEST_F(MainWindowTest, ControlsStandWhereTheWindowPlacesThem) {
  create();
  EXPECT_EQ(window->windowTitle(), q(u8"Tarnwick      By：Morvath"));
  EXPECT_EQ(window->size(), QSize(580, 436));
  EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
  // In each row, a null parent means the central widget, the rectangle is in parent coordinates,
  // and a null text skips the text check (the list controls).
  const struct {
    const char8_t* name;
    const char8_t* parent;
    QRect place;
    const char8_t* text;
  } controls[] = {
      {u8"分组框1", nullptr, {8, 8, 216, 240}, u8"请用手机登录影子QQ然后扫描二维码"},
      {u8"图片框1", u8"分组框1", {25, 24, 165, 165}, u8""},
      {u8"按钮1", u8"分组框1", {4, 198, 64, 32}, u8"显二维码"},
      {u8"按钮3", nullptr, {82, 206, 64, 32}, u8"访问官网"},
      {u8"按钮4", nullptr, {154, 206, 64, 32}, u8"联系客服"},
      {u8"超级列表框1", nullptr, {232, 16, 336, 232}, nullptr},
      {u8"分组框2", nullptr, {8, 248, 560, 136}, u8"影子设置"},
      {u8"透明标签2", u8"分组框2", {10, 20, 48, 20}, u8"事件列表"},
      {u8"按钮2", u8"分组框2", {8, 40, 48, 88}, u8"配置关键词和回复内容"},
      {u8"超级列表框2", u8"分组框2", {64, 21, 488, 107}, nullptr},
  };
  for (const auto& c : controls) {
    const std::string name = QString::fromUtf8(c.name).toStdString();
    QWidget* widget = control<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.place) << name;
    QWidget* parent = c.parent ? control<QWidget>(c.parent) : window->centralWidget();
    EXPECT_EQ(widget->parentWidget(), parent) << name;
    if (c.text == nullptr) continue;
    QString text;
    // The text comes from whichever of the three widget types the control is. The picture box is
    // none of them, so its text stays empty, matching its empty expectation.
    if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    EXPECT_EQ(text, q(c.text)) << name;
  }
  // The three buttons stand in one row at the foot of the QR frame.
  const auto* start = control<QPushButton>(u8"按钮1");
  // The start button lies inside group box 1, so its origin is mapped to central-widget
  // coordinates. Its y of 8 + 198 = 206 equals button 3's y of 206.
  EXPECT_EQ(start->mapTo(window->centralWidget(), QPoint(0, 0)).y(),
            control<QPushButton>(u8"按钮3")->y());
}

TEST_F(MainWindowTest, ListsStartEmptyWithTheirColumns) {
  create();
  const struct {
    const char8_t* name;
    std::vector<std::pair<const char8_t*, int>> columns;
  } lists[] = {
      {u8"超级列表框1", {{u8"序号", 50}, {u8"昵称", 100}, {u8"uin", 100}, {u8"是否在线", 80}}},
      {u8"超级列表框2",
       {{u8"事件序号", 60},
        {u8"收到内容", 120},
        {u8"来自uin", 90},
        {u8"时间", 80},
        {u8"回复内容", 130}}},
  };
  for (const auto& l : lists) {
    auto* view = control<ReportListView>(l.name);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 0);
    ASSERT_EQ(view->model()->columnCount(), static_cast<int>(l.columns.size()));
    for (int c = 0; c < static_cast<int>(l.columns.size()); ++c) {
      EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(), q(l.columns[c].first));
      EXPECT_EQ(view->columnWidth(c), l.columns[c].second);
    }
  }
  // The event list view uses the very model the ops expose for kEventList, so writes through the
  // ops show up in this view.
  EXPECT_EQ(control<ReportListView>(u8"超级列表框2")->model(), &ops.model(ListId::kEventList));
}

TEST_F(MainWindowTest, StatusBarShowsSupportNumberAndGrowsForLongTexts) {
  create();
  auto labels = control<QStatusBar>(u8"状态条1")->findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 2);
  QLabel* part0 = labels[0];
  QLabel* part1 = labels[1];
  EXPECT_EQ(part1->text(), q(u8"QQ：10000"));
  EXPECT_EQ(part1->toolTip(), q(u8"QQ：10000"));
  EXPECT_EQ(ops.status_text(1), "QQ：10000");
  EXPECT_EQ(part0->text(), "");
  // Empty, part 0 still keeps at least 50 pixels of width.
  EXPECT_GE(part0->width(), 50);

  ops.set_status_text(0, "二维码未失效，请扫描");
  // The label widens after events are handled, not at once, so the test waits until its width
  // reaches the size hint.
  ASSERT_TRUE(wait_until([&] { return part0->width() >= part0->sizeHint().width(); }));
  EXPECT_EQ(part0->text(), q(u8"二维码未失效，请扫描"));
  EXPECT_GE(part0->width(), part0->fontMetrics().horizontalAdvance(part0->text()));
}

TEST_F(MainWindowTest, GroupLinkOpensOnceAtCreationAndButtonsOpenTheirAddresses) {
  create();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], group_join_link("123", "456"));

  control<QPushButton>(u8"按钮3")->click();
  control<QPushButton>(u8"按钮4")->click();
  // The start button runs start_command and opens no address. The expected order is the
  // creation-time group link, then the website, then the support chat link.
  control<QPushButton>(u8"按钮1")->click();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(opened,
            (std::vector<std::string>{group_join_link("123", "456"), "https://example.org/tarnwick",
                                      "http://wpa.qq.com/msgrd?v=3&uin=10000&site=qq&menu=yes"}));
}

TEST_F(MainWindowTest, PictureBoxShowsAnImageAndEmptiesForBytesThatHoldNone) {
  create();
  auto* box = control<QLabel>(u8"图片框1");
  QImage qr(300, 300, QImage::Format_RGB32);
  qr.fill(Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  qr.save(&buffer, "PNG");

  ops.set_picture(png.toStdString());
  ASSERT_FALSE(box->pixmap().isNull());
  // Scaled into the box, keeping its shape.
  EXPECT_EQ(box->pixmap().size(), QSize(165, 165));
  EXPECT_EQ(ops.picture().size(), QSize(300, 300));

  // Bytes that decode to no image clear both the box and the stored picture.
  ops.set_picture("<html>not an image</html>");
  EXPECT_TRUE(box->pixmap().isNull());
  EXPECT_TRUE(ops.picture().isNull());
}

TEST_F(MainWindowTest, KeywordButtonOpensTheKeywordWindowModally) {
  create();
  bool seen = false;
  bool modal = false;
  bool main_blocked = false;
  // Every 20 ms the probe looks for the keyword window as the active modal widget, records its
  // state and closes it, which lets the modal click return.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, window.get(), [&] {
    auto* dialog = qobject_cast<KeywordConfigWindow*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    seen = true;
    modal = dialog->isModal();
    // The main window counts as blocked when the modal widget is not the main window and the
    // dialog's parent is the main window.
    main_blocked =
        QApplication::activeModalWidget() != window.get() && dialog->parentWidget() == window.get();
    dialog->close();
  });
  probe.start(20);
  // A 5-second fallback closes any modal widget, so the click cannot hang if the probe never finds
  // the dialog.
  QTimer::singleShot(5000, window.get(), [] {
    if (auto* w = QApplication::activeModalWidget()) w->close();
  });
  control<QPushButton>(u8"按钮2")->click();  // returns when the window has closed
  EXPECT_TRUE(seen);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(main_blocked);
  // Opening the keyword window opens no address; only the creation-time group link is recorded.
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheCleanupAndEndsTheProgram) {
  create();
  // Closing runs the exit cleanup and the end-program handler exactly once each.
  window->close();
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace tarnwick
