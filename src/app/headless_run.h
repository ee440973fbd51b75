#pragma once
// The bot without a window (--headless): it logs in at once, as a press of "显二维码" would,
// and prints every event on standard output until SIGINT or SIGTERM.

#include <string>

#include "core/config.h"

namespace tarnwick {

struct HeadlessOptions {
  bool json = false;
  bool retry = false;
  std::string version;
  // Pause before a new login after a failed one (with retry).
  int retry_pause_ms = 5000;
  // Print TARNWICK_SHOWN once ready (the benchmarks' start-up mark).
  bool report_shown = false;
  // The program's folder: its helper tarnwick-qr is found from there.
  std::string exe_dir = ".";
};

// Runs until a stop signal (exit code 0) or a failed login without retry (exit code 1).
int run_headless(const Config& config, const HeadlessOptions& options);

}  // namespace tarnwick
