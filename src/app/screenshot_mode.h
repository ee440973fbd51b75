#pragma once
// A hidden mode for the documentation: with TARNWICK_SCREENSHOTS=<folder> set (the program
// then presses "显二维码" itself), waits until the event list holds a few rows (or a time-out),
// grabs the main window to <folder>/main-window.png, opens the keyword window, grabs it to
// <folder>/keyword-window.png and ends.

#include <string>

namespace tarnwick {

class MainWindow;
class QtWindowOps;

struct ScreenshotPlan {
  std::string folder;
  int wanted_events = 4;
  int time_limit_ms = 60000;
  std::string rule_path;
  std::string website_address;
};

// Starts the sequence on the event loop; returns at once.
void start_screenshots(QtWindowOps& ops, MainWindow& window, const ScreenshotPlan& plan);

}  // namespace tarnwick
