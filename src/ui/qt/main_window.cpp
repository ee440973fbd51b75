/*
 * Builds the fixed-size main window from absolutely placed widgets and hooks its two list views to
 * the models held by QtWindowOps. The status texts and the picture live in that object: the window
 * reads them once and then follows them through its signals. Button clicks run the start command
 * from the settings or open addresses through the same object, and closing the window hands the
 * end of the process to it.
 */
#include "ui/qt/main_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "ui/qt/keyword_config_window.h"
#include "ui/qt/list_columns.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

// A button whose caption wraps onto several lines: "配置关键词和回复内容" stands in a
// button 48 pixels wide.
class WrappingButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  // The style draws the button frame with its caption blanked, and the caption is then drawn
  // separately, word-wrapped inside a 4-pixel inset, because a push button's own caption stays on
  // one line.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text());
  }
};

// Sets the object name and the geometry, then returns the widget with its own type, so callers
// keep the subclass; x and y are in the parent's coordinates.
template <class Widget>
Widget* place(Widget* widget, const char8_t* name, int x, int y, int width, int height) {
  widget->setObjectName(ui_text(name));
  widget->setGeometry(x, y, width, height);
  return widget;
}

}  // namespace

MainWindow::MainWindow(QtWindowOps& ops, MainWindowSettings settings, QWidget* parent)
    : QMainWindow(parent), ops_(ops), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("main_window"));
  setWindowTitle(ui_text(u8"Tarnwick      By：Morvath"));
  QFont small = font();
  small.setPixelSize(12);
  setFont(small);
  move(50, 50);

  // Every control is a child of this central widget or of one of its group boxes, so each position
  // below is relative to that parent, not to the window frame.
  auto* client = new QWidget(this);
  setCentralWidget(client);

  auto* qr_frame = place(new QGroupBox(ui_text(u8"请用手机登录影子QQ然后扫描二维码"), client),
                         u8"分组框1", 8, 8, 216, 240);
  picture_box_ = place(new QLabel(qr_frame), u8"图片框1", 25, 24, 165, 165);
  picture_box_->setAlignment(Qt::AlignCenter);
  auto* start_button =
      place(new QPushButton(ui_text(u8"显二维码"), qr_frame), u8"按钮1", 4, 198, 64, 32);
  auto* website_button =
      place(new QPushButton(ui_text(u8"访问官网"), client), u8"按钮3", 82, 206, 64, 32);
  auto* support_button =
      place(new QPushButton(ui_text(u8"联系客服"), client), u8"按钮4", 154, 206, 64, 32);

  auto* friend_list = place(new ReportListView(client), u8"超级列表框1", 232, 16, 336, 232);
  show_report_list(*friend_list, ops_.model(ListId::kFriendList), kFriendListColumns);

  auto* events_frame =
      place(new QGroupBox(ui_text(u8"影子设置"), client), u8"分组框2", 8, 248, 560, 136);
  place(new QLabel(ui_text(u8"事件列表"), events_frame), u8"透明标签2", 10, 20, 48, 20);
  auto* keywords_button = place(new WrappingButton(ui_text(u8"配置关键词和回复内容"), events_frame),
                                u8"按钮2", 8, 40, 48, 88);
  auto* event_list = place(new ReportListView(events_frame), u8"超级列表框2", 64, 21, 488, 107);
  show_report_list(*event_list, ops_.model(ListId::kEventList), kEventListColumns);

  QStatusBar* bar = statusBar();
  bar->setObjectName(ui_text(u8"状态条1"));
  bar->setSizeGripEnabled(false);
  // Part 0 keeps at least 50 pixels; part 1 is added with stretch 1 and takes the rest of the
  // bar's width.
  status_parts_[0] = new QLabel(bar);
  status_parts_[0]->setMinimumWidth(50);
  status_parts_[1] = new QLabel(bar);
  bar->addWidget(status_parts_[0]);
  bar->addWidget(status_parts_[1], 1);

  // The window's client area is the designed size; nothing in it moves or stretches.
  setFixedSize(580, 436);

  // The signals are connected first and the current values are read afterwards, so the labels show
  // what was set before this window existed.
  connect(&ops_, &QtWindowOps::statusTextChanged, this, &MainWindow::show_status_text);
  connect(&ops_, &QtWindowOps::pictureChanged, this, &MainWindow::show_picture);
  for (int part = 0; part < 2; ++part)
    show_status_text(part, local_to_qstring(ops_.status_text(part)));
  show_picture(ops_.picture());
  // This goes through ops_ rather than the label, so the text is stored there and reaches the
  // label by statusTextChanged.
  ops_.set_status_text(1, "QQ：" + settings_.support_number);

  // An empty start command makes the button do nothing.
  connect(start_button, &QPushButton::clicked, this, [this] {
    if (settings_.start_command) settings_.start_command();
  });
  // open_modal blocks in exec until the keyword window closes; passing this window as parent makes
  // the dialog modal to it.
  connect(keywords_button, &QPushButton::clicked, this, [this] {
    KeywordConfigWindow::open_modal(ops_, settings_.rule_path, settings_.website_address, this);
  });
  connect(website_button, &QPushButton::clicked, this,
          [this] { ops_.shell_open(settings_.website_address); });
  connect(support_button, &QPushButton::clicked, this,
          [this] { ops_.shell_open(settings_.support_link); });

  // Runs once, when the window is constructed.
  ops_.shell_open(settings_.group_link);
}

// Without an end-program handler, end_program does not return, because it ends the process.
void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  ops_.end_program();
}

// A null image empties the box. An image larger than the box in either direction is scaled down to
// fit and keeps its aspect ratio: 330x200 becomes 165x100. A smaller image is shown at its own
// size, centred by the label's alignment.
void MainWindow::show_picture(const QImage& image) {
  if (image.isNull()) {
    picture_box_->clear();
    return;
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  if (pixmap.width() > picture_box_->width() || pixmap.height() > picture_box_->height()) {
    pixmap = pixmap.scaled(picture_box_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture_box_->setPixmap(pixmap);
}

// Parts other than 0 and 1 are ignored; part 1 also puts its text into the tooltip.
void MainWindow::show_status_text(int part, const QString& text) {
  if (part < 0 || part > 1) return;
  status_parts_[part]->setText(text);
  if (part == 1) status_parts_[part]->setToolTip(text);
}

}  // namespace tarnwick
