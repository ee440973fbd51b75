// The program: the main window over the bot core. Closing the window ends the process.

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program_paths.h"
#include "app/screenshot_mode.h"
#include "core/bot_context.h"
#include "core/config.h"
#include "core/start_command.h"
#include "ui/main_window_links.h"
#include "ui/maker_settings.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/rule_file.h"

namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The exit cleanup: the tokens and cookies of the login do not outlive the window.
void forget_login(tarnwick::BotContext& ctx) {
  {
    std::lock_guard lock(ctx.login.mutex);
    ctx.login.ptwebqq.clear();
    ctx.login.psessionid.clear();
    ctx.login.uin.clear();
    ctx.login.vfwebqq.clear();
  }
  ctx.login.client_cookies.set_text({});
  ctx.cookie_jar.set_text({});
}

// Prints one line when the window has been painted for the first time: the benchmark's
// "start-up done" mark (TARNWICK_REPORT_SHOWN).
class FirstPaintReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      std::printf("TARNWICK_SHOWN\n");
      std::fflush(stdout);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick"));

  Config config = config_from_environment(executable_folder());
  if (environment("TARNWICK_LINK_HOST") == nullptr) config.link_host = maker::kDefaultLinkHost;
  const std::string support_link =
      support_chat_link(config.base_url(false, config.link_host), maker::kSupportNumber);

  QtWindowOps ops;
  BotContext ctx(config, ops);
  ops.set_exit_cleanup([&ctx] { forget_login(ctx); });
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
  settings.rule_path = rule_file_path(ctx.config.home);
  settings.start_command = [&ctx] { show_qr_command(ctx); };
  MainWindow window(ops, settings);
  FirstPaintReporter paint_reporter;
  if (environment("TARNWICK_REPORT_SHOWN") != nullptr) window.installEventFilter(&paint_reporter);
  window.show();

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
