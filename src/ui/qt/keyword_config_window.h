#pragma once
// The keyword configuration window: lists the rule file's keywords, shows a rule's reply and
// adds rules. Its commands are the free functions of ui/keyword_window.h, run through the
// QtWindowOps that this window attaches to while it exists.

#include <QDialog>
#include <cstdint>
#include <string>

#include "ui/keyword_window.h"
#include "ui/window_ops.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick {

class QtWindowOps;
class ReportListView;

class KeywordConfigWindow : public QDialog {
  Q_OBJECT

 public:
  KeywordConfigWindow(QtWindowOps& ops, std::string rule_path, std::string website_address,
                      QWidget* parent = nullptr);
  ~KeywordConfigWindow() override;

  // Opens the window modally over `parent` and returns when it has been closed.
  static void open_modal(QtWindowOps& ops, const std::string& rule_path,
                         const std::string& website_address, QWidget* parent);

  // The boxes and the status line, as QtWindowOps reaches them (local text).
  std::string text(TextId id) const;
  void set_text(TextId id, const std::string& text);
  void set_text_colour(TextId id, std::uint32_t rgb);
  std::uint32_t text_colour(TextId id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_for(TextId id) const;
  // "匹配方式" with the four modes and "随机回复", checked as the selected rule is.
  void add_rule_keys_menu();

  QtWindowOps& ops_;
  KeywordWindow window_;
  // The reply box lost the focus to the window's deactivation or to a pop-up and has not
  // handed it to another control since: its next focus with those reasons is the same one
  // coming back, not the user entering it.
  bool reply_focus_kept_ = false;
  QLabel* keyword_caption_;
  QLineEdit* keyword_box_;
  QPushButton* add_button_;
  QLabel* status_label_;
  QPlainTextEdit* reply_box_;
  ReportListView* keyword_list_;
  QMenu* menu_;
};

}  // namespace tarnwick
