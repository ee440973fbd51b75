#include "ui/qt/keyword_config_window.h"

#include <QActionGroup>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/keyword_window.h"
#include "ui/qt/list_columns.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

QColor to_qcolor(std::uint32_t rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Focus that the window gets back when it is activated again, or that a pop-up hands back,
// may be the box's own focus returning rather than the user moving into the box: acting on
// it would wipe what the box holds.
bool may_be_returning(const QEvent* event) {
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

KeywordConfigWindow::KeywordConfigWindow(QtWindowOps& ops, std::string rule_path,
                                         std::string website_address, QWidget* parent)
    : QDialog(parent), ops_(ops), window_{std::move(rule_path)} {
  setObjectName(QStringLiteral("keyword_config_window"));
  setWindowTitle(ui_text(u8"配置关键词和回复内容 By：Morvath"));
  QFont small = font();
  small.setPixelSize(12);
  setFont(small);
  setFixedSize(380, 212);

  // Created in tab order: the keyword box takes the first focus, not the reply box.
  keyword_caption_ = new QLabel(ui_text(u8"关键词"), this);
  keyword_caption_->setObjectName(ui_text(u8"透明标签1"));
  keyword_caption_->setGeometry(8, 8, 40, 20);

  keyword_box_ = new QLineEdit(this);
  keyword_box_->setObjectName(ui_text(u8"编辑框1"));
  keyword_box_->setGeometry(56, 8, 112, 20);
  keyword_box_->installEventFilter(this);

  add_button_ = new QPushButton(ui_text(u8"加入"), this);
  add_button_->setObjectName(ui_text(u8"按钮1"));
  add_button_->setGeometry(176, 8, 40, 20);
  add_button_->setAutoDefault(false);

  status_label_ = new QLabel(this);
  status_label_->setObjectName(ui_text(u8"透明标签2"));
  status_label_->setGeometry(232, 8, 136, 20);

  reply_box_ = new QPlainTextEdit(this);
  reply_box_->setObjectName(ui_text(u8"编辑框2"));
  reply_box_->setGeometry(8, 32, 216, 144);
  reply_box_->installEventFilter(this);

  keyword_list_ = new ReportListView(this);
  keyword_list_->setObjectName(ui_text(u8"超级列表框1"));
  keyword_list_->setGeometry(232, 32, 136, 144);
  show_report_list(*keyword_list_, ops_.model(ListId::kKeywordList), kKeywordListColumns);
  // Every control that can take the focus tells the reply box that it has gone elsewhere.
  add_button_->installEventFilter(this);
  keyword_list_->installEventFilter(this);

  // The menu "操作" only pops up over the list; the window has no menu bar.
  menu_ = new QMenu(ui_text(u8"操作"), this);
  QAction* view_reply = menu_->addAction(ui_text(u8"查看回复内容"));
  connect(view_reply, &QAction::triggered, this, [this] { view_reply_command(ops_, window_); });
  add_rule_keys_menu();
  QAction* delete_rule = menu_->addAction(ui_text(u8"删除此规则"));
  connect(delete_rule, &QAction::triggered, this, [this] { delete_rule_command(ops_, window_); });
  keyword_list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(keyword_list_, &QWidget::customContextMenuRequested, this,
          [this] { menu_->popup(QCursor::pos() + QPoint(3, 3)); });
  connect(keyword_list_, &QAbstractItemView::doubleClicked, this,
          [this] { view_reply_command(ops_, window_); });

  connect(add_button_, &QPushButton::clicked, this, [this] { add_rule_command(ops_, window_); });
  connect(keyword_box_, &QLineEdit::textEdited, this,
          [this] { keyword_box_edited(ops_, window_); });

  ops_.attach_keyword_window(this);
  keyword_window_created(ops_, window_, website_address);
}

void KeywordConfigWindow::add_rule_keys_menu() {
  QMenu* modes = menu_->addMenu(local_to_qstring(kMatchModeMenu));
  auto* group = new QActionGroup(modes);
  group->setExclusive(true);
  for (MatchMode mode : kAllMatchModes) {
    QAction* action = modes->addAction(local_to_qstring(std::string(match_mode_name(mode))));
    action->setCheckable(true);
    action->setData(static_cast<int>(mode));
    group->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, mode] { set_match_mode_command(ops_, window_, mode); });
  }
  QAction* random = menu_->addAction(local_to_qstring(kRandomReplyMenu));
  random->setCheckable(true);
  connect(random, &QAction::triggered, this,
          [this](bool checked) { set_random_reply_command(ops_, window_, checked); });
  // The marks show the selected rule as the file holds it when the menu opens.
  connect(menu_, &QMenu::aboutToShow, this, [this, modes, random] {
    const std::optional<RuleOptions> options = selected_rule_options(ops_, window_);
    modes->setEnabled(options.has_value());
    random->setEnabled(options.has_value());
    for (QAction* action : modes->actions()) {
      action->setChecked(options && action->data().toInt() == static_cast<int>(options->mode));
    }
    random->setChecked(options && options->random);
  });
}

KeywordConfigWindow::~KeywordConfigWindow() {
  ops_.attach_keyword_window(nullptr);
}

void KeywordConfigWindow::open_modal(QtWindowOps& ops, const std::string& rule_path,
                                     const std::string& website_address, QWidget* parent) {
  KeywordConfigWindow window(ops, rule_path, website_address, parent);
  window.setWindowModality(Qt::WindowModal);
  window.exec();
}

bool KeywordConfigWindow::eventFilter(QObject* watched, QEvent* event) {
  const bool focus_in = event->type() == QEvent::FocusIn;
  const bool focus_out = event->type() == QEvent::FocusOut;
  if (!focus_in && !focus_out) return QDialog::eventFilter(watched, event);
  const bool returning = may_be_returning(event);
  if (watched == reply_box_) {
    if (focus_out) {
      // Deactivation or a pop-up: the box keeps what it holds for when the focus returns.
      reply_focus_kept_ = returning;
      if (!returning) reply_box_focus_out(ops_, window_);
    } else {
      // Any focus that is not the box's own coming back was given by the user, with a click
      // or Tab, also a click that arrived before the window was active (then Qt reports the
      // focus with the window's activation).
      if (!(returning && reply_focus_kept_)) reply_box_focus_in(ops_, window_);
      reply_focus_kept_ = false;
    }
  } else if (focus_in) {
    reply_focus_kept_ = false;
    if (watched == keyword_box_ && !returning) keyword_box_focus_in(ops_);
  }
  return QDialog::eventFilter(watched, event);
}

QWidget* KeywordConfigWindow::widget_for(TextId id) const {
  switch (id) {
    case TextId::kKeywordBox:
      return keyword_box_;
    case TextId::kReplyBox:
      return reply_box_;
    case TextId::kKeywordStatus:
      break;
  }
  return status_label_;
}

std::string KeywordConfigWindow::text(TextId id) const {
  switch (id) {
    case TextId::kKeywordBox:
      return qstring_to_local(keyword_box_->text());
    case TextId::kReplyBox:
      return qstring_to_local_lines(reply_box_->toPlainText());
    case TextId::kKeywordStatus:
      break;
  }
  return qstring_to_local(status_label_->text());
}

void KeywordConfigWindow::set_text(TextId id, const std::string& text) {
  switch (id) {
    case TextId::kKeywordBox:
      keyword_box_->setText(local_to_qstring(text));
      return;
    case TextId::kReplyBox:
      reply_box_->setPlainText(local_lines_to_qstring(text));
      return;
    case TextId::kKeywordStatus:
      status_label_->setText(local_to_qstring(text));
      return;
  }
}

void KeywordConfigWindow::set_text_colour(TextId id, std::uint32_t rgb) {
  QWidget* widget = widget_for(id);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Text, to_qcolor(rgb));
  palette.setColor(QPalette::WindowText, to_qcolor(rgb));
  widget->setPalette(palette);
}

std::uint32_t KeywordConfigWindow::text_colour(TextId id) const {
  const QWidget* widget = widget_for(id);
  const QColor colour =
      widget->palette().color(id == TextId::kKeywordStatus ? QPalette::WindowText : QPalette::Text);
  return static_cast<std::uint32_t>(colour.rgb() & 0xFFFFFF);
}

}  // namespace tarnwick
