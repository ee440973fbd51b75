/*
 * Polls every 200 ms until the event list holds plan.wanted_events rows or plan.time_limit_ms has
 * passed. It then grabs the main window, and a keyword window opened over it, as PNG files in
 * plan.folder and ends the process at once. The exit code is 0 only when both files were written
 * and enough events came.
 */
#include "app/screenshot_mode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "ui/qt/keyword_config_window.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"

namespace tarnwick {
namespace {

// Builds folder/name and reports each save on standard error, whether it worked or not.
bool save_grab(QWidget& widget, const std::string& folder, const char* name) {
  const QString path = QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(name);
  const bool saved = widget.grab().save(path, "PNG");
  std::fprintf(stderr, "tarnwick: %s %s\n", saved ? "wrote" : "could not write",
               path.toLocal8Bit().constData());
  return saved;
}

}  // namespace

void start_screenshots(QtWindowOps& ops, MainWindow& window, const ScreenshotPlan& plan) {
  auto timer = new QTimer(&window);
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  QObject::connect(timer, &QTimer::timeout, &window, [&ops, &window, plan, timer, elapsed] {
    const bool enough = ops.model(ListId::kEventList).rowCount() >= plan.wanted_events;
    if (!enough && elapsed->elapsed() < plan.time_limit_ms) return;
    timer->stop();
    bool saved = save_grab(window, plan.folder, "main-window.png");
    {
      KeywordConfigWindow keywords(ops, plan.rule_path, plan.website_address, &window);
      keywords.show();
      // Select a rule and show its reply, as a user would before adding one.
      ops.list(ListId::kKeywordList).select_row(0);
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      // The grab comes first in the condition, so the keyword window is still saved when the main
      // window's save failed.
      saved = save_grab(keywords, plan.folder, "keyword-window.png") && saved;
    }
    std::fflush(nullptr);
    std::_Exit(saved && enough ? 0 : 1);
  });
  timer->start(200);
}

}  // namespace tarnwick
