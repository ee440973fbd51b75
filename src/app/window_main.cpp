// The windows of the program, in a module of their own (window_module.h): the main window
// over the bot core. Closing the window ends the process.

#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/measure_hooks.h"
#include "app/screenshot_mode.h"
#include "app/stop_signals.h"
#include "app/window_font.h"
#include "core/bot_context.h"
#include "core/config.h"
#include "core/start_command.h"
#include "core/status_model.h"
#include "rules/rule_file.h"
#include "ui/main_window_links.h"
#include "ui/maker_settings.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"

namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A stop signal (a desktop logout sends SIGTERM) closes the main window as its close button
// does, so the program ends the same way, with code 0. The signal may come before the
// window exists: it is then closed as soon as it does.
class StopClosesWindow {
 public:
  StopClosesWindow() : signals_([this](const std::string&) { stop(); }) {}
  void window_shown(QWidget* window) {
    window_ = window;
    if (asked_) close_once();
  }

 private:
  void stop() {
    asked_ = true;
    if (window_ != nullptr) close_once();
  }
  void close_once() {
    if (posted_.exchange(true)) return;
    QWidget* window = window_;
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
  }

  std::atomic<bool> asked_{false};
  std::atomic<bool> posted_{false};
  std::atomic<QWidget*> window_{nullptr};
  // Last: its thread calls stop() and must not outlive the fields above.
  tarnwick::StopSignals signals_;
};

// Watches the main window for its first paint. It prints one line then when asked (the
// benchmark's "start-up done" mark, TARNWICK_REPORT_SHOWN), and runs `after` from the event
// loop once that paint is done.
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(bool report, std::function<void()> after)
      : report_(report), after_(std::move(after)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      if (report_) {
        std::printf("TARNWICK_SHOWN\n");
        std::fflush(stdout);
      }
      QTimer::singleShot(0, this, after_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool report_;
  std::function<void()> after_;
  bool seen_ = false;
};

// While Qt opens the display, its messages are held back: a display that is named but cannot
// be reached makes Qt end the process with abort() and a page about platform plugins. The
// guard turns that into the program's own one-line reason and exit code 1; when the display
// opens, the held messages go on to Qt's own handler as if nothing had been held.
class DisplayOpenGuard {
 public:
  DisplayOpenGuard() { qInstallMessageHandler(&DisplayOpenGuard::hold); }
  ~DisplayOpenGuard() { opened(); }
  DisplayOpenGuard(const DisplayOpenGuard&) = delete;
  DisplayOpenGuard& operator=(const DisplayOpenGuard&) = delete;

  void opened() {
    if (!holding_) return;
    holding_ = false;
    qInstallMessageHandler(nullptr);
    for (const Held& message : held()) {
      qt_message_output(message.type, QMessageLogContext(), message.text);
    }
    held().clear();
  }

 private:
  struct Held {
    QtMsgType type;
    QString text;
  };

  // A message handler is a plain function, so what it holds lives at namespace scope; only
  // the window's thread runs before the display is open.
  static std::vector<Held>& held() {
    static std::vector<Held> messages;
    return messages;
  }

  static void hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
      held().push_back({type, text});
      return;
    }
    // Qt's first warning names what failed ("could not connect to display :9"); its fatal
    // message is the page about plugins.
    QString reason = held().empty() ? text : held().front().text;
    reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "tarnwick: cannot open the display%s%s (%s); to run the bot without a window: "
                 "tarnwick --headless\n",
                 display != nullptr && *display != '\0' ? " " : "",
                 display != nullptr ? display : "", reason.toLocal8Bit().constData());
    std::fflush(stdout);
    ::_exit(1);
  }

  bool holding_ = true;
};

}  // namespace

// The module's one exported symbol; everything else in it stays private to it.
extern "C" __attribute__((visibility("default"))) int tarnwick_run_windows(int argc, char** argv,
                                                                           const char* home) {
  using namespace tarnwick;
  // Before QApplication, whose threads must inherit the blocked stop signals.
  StopClosesWindow stop_closes_window;
  DisplayOpenGuard display_guard;
  QApplication app(argc, argv);
  display_guard.opened();
  QApplication::setApplicationName(QStringLiteral("tarnwick"));
  use_cjk_window_font();

  Config config = config_from_environment(home);
  if (environment("TARNWICK_LINK_HOST") == nullptr) config.link_host = maker::kDefaultLinkHost;
  const std::string support_link =
      support_chat_link(config.base_url(false, config.link_host), maker::kSupportNumber);

  QtWindowOps ops;
  // The status bar's one writer: it says things before the bot's context exists.
  StatusModel status(ops);
  // The bot's context is made once the window has been painted, or at the first press of
  // the start button if that comes sooner. Its HTTP engine loads libcurl on a thread of its
  // own from the moment it exists, and that load holds the dynamic loader's lock for several
  // milliseconds: every module the window loads meanwhile (code pages, Qt plugins) would
  // wait for it.
  std::optional<BotContext> ctx;
  const auto context = [&]() -> BotContext& {
    if (!ctx) ctx.emplace(config, ops, status);
    return *ctx;
  };
  ops.set_exit_cleanup([&ctx] {
    if (ctx) forget_login(*ctx);
  });
  // Runs without a desktop (the demo under Xvfb, the screenshots) print the addresses that
  // would have been opened.
  if (environment("TARNWICK_NO_DESKTOP_OPEN") != nullptr) {
    ops.set_shell_open_hook([](const std::string& address) {
      std::printf("tarnwick: would open %s\n", address.c_str());
      std::fflush(stdout);
    });
  }

  MainWindowSettings settings;
  settings.support_number = maker::kSupportNumber;
  settings.website_address = maker::kWebsiteAddress;
  settings.support_link = support_link;
  settings.group_link = group_join_link(maker::kGroupNumber, maker::kGroupLinkTime);
  settings.rule_path = rule_file_path(config.home);
  settings.start_command = [&context] { show_qr_command(context()); };
  MainWindow window(ops, settings);
  // Until a rule is added nothing gets a reply: say so before the user wonders why.
  if (rule_file_stamp(settings.rule_path).state == RuleFileState::kMissing) {
    status.set_note(StatusNote::kNoRuleFile, kNoRuleFileNote);
  }
  FirstPaintWatch first_paint(environment("TARNWICK_REPORT_SHOWN") != nullptr,
                              [&context] { context(); });
  window.installEventFilter(&first_paint);
  start_measure_hooks(ops);
  window.show();
  stop_closes_window.window_shown(&window);

  // Runs without a person in front of the screen (the demo under Xvfb, the screenshots)
  // press "显二维码" themselves.
  if (environment("TARNWICK_AUTOSTART") != nullptr ||
      environment("TARNWICK_SCREENSHOTS") != nullptr) {
    QTimer::singleShot(500, &window, [&window] {
      if (auto* start = window.findChild<QPushButton*>(ui_text(u8"按钮1"))) start->click();
    });
  }

  if (const char* folder = environment("TARNWICK_SCREENSHOTS")) {
    ScreenshotPlan plan;
    plan.folder = folder;
    plan.rule_path = settings.rule_path;
    plan.website_address = settings.website_address;
    start_screenshots(ops, window, plan);
  }

  const int code = app.exec();
  // Only reached when the loop ends some other way than by closing the window: let the
  // workers go before they are joined.
  ops.release_waiting_workers();
  return code;
}
