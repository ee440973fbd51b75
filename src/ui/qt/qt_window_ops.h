#pragma once
// WindowOps over the Qt windows. Create it on the window's thread after the QApplication;
// the main window and the keyword window attach themselves to it. Status texts and the
// picture live here and the main window shows them; the three lists are models here and the
// windows' views show them.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "ui/qt/report_list_model.h"
#include "ui/qt/window_thread_calls.h"
#include "ui/window_ops.h"

class QMessageBox;

namespace tarnwick {

class KeywordConfigWindow;

class QtWindowOps : public QObject, public WindowOps {
  Q_OBJECT

 public:
  QtWindowOps();
  ~QtWindowOps() override;

  void set_status_text(int part, const std::string& text) override;
  std::string status_text(int part) const override;
  void set_picture(const ImageBytes& image) override;
  ReportList& list(ListId id) override;
  std::string get_text(TextId id) const override;
  void set_text(TextId id, const std::string& text) override;
  void set_text_colour(TextId id, std::uint32_t rgb) override;
  void message_box(const std::string& text) override;
  bool ask_yes_no(const std::string& text) override;
  void shell_open(const std::string& address) override;
  void process_events() override;
  void wait_with_events(int ms) override;
  void run_on_window_thread(const std::function<void()>& fn) override;
  void end_program() override;

  ReportListModel& model(ListId id);
  // The picture box's image (null when empty).
  QImage picture() const;

  // The keyword window whose boxes get_text/set_text reach (null: none open).
  void attach_keyword_window(KeywordConfigWindow* window);

  // Releases workers that wait for the window's thread and makes their later window calls
  // no-ops; for an orderly shutdown (tests) before the workers are joined.
  void release_waiting_workers();

  // Test hooks. shell_open hands the address to `hook` instead of the desktop. The message
  // box hook runs once the box is up (a message box or a yes/no question), and should close it.
  void set_shell_open_hook(std::function<void(const std::string&)> hook);
  void set_message_box_hook(std::function<void(QMessageBox&)> hook);
  // end_program runs `cleanup` first, then ends the process with exit code 0, or, with a
  // handler set (tests), calls the handler instead of ending the process.
  void set_exit_cleanup(std::function<void()> cleanup);
  void set_end_program_handler(std::function<void()> handler);

 signals:
  void statusTextChanged(int part, const QString& text);
  void pictureChanged(const QImage& image);

 private:
  mutable WindowThreadCalls calls_;
  std::unique_ptr<ReportListModel> friend_list_;
  std::unique_ptr<ReportListModel> event_list_;
  std::unique_ptr<ReportListModel> keyword_list_;
  std::array<std::string, 2> status_;
  QImage picture_;
  QPointer<KeywordConfigWindow> keyword_window_;
  std::function<void(const std::string&)> shell_open_hook_;
  std::function<void(QMessageBox&)> message_box_hook_;
  std::function<void()> exit_cleanup_;
  std::function<void()> end_program_handler_;
};

}  // namespace tarnwick
