#pragma once
// The main window: the QR code, the start button, the friend list, the event list, the
// status bar, and the buttons that open the keyword window, the website and the support
// chat. The program lives as long as this window.

#include <QMainWindow>
#include <functional>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class QtWindowOps;

struct MainWindowSettings {
  // Local text.
  std::string support_number;
  std::string website_address;
  std::string support_link;
  std::string group_link;
  // word.ini, for the keyword window.
  std::string rule_path;
  // "显二维码".
  std::function<void()> start_command;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens the group-join link once the window exists.
  MainWindow(QtWindowOps& ops, MainWindowSettings settings, QWidget* parent = nullptr);

 protected:
  // Closing the window ends the program.
  void closeEvent(QCloseEvent* event) override;

 private:
  void show_picture(const QImage& image);
  void show_status_text(int part, const QString& text);

  QtWindowOps& ops_;
  MainWindowSettings settings_;
  QLabel* picture_box_;
  QLabel* status_parts_[2];
};

}  // namespace tarnwick
