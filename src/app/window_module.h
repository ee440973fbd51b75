#pragma once
// The windows live in a module of their own, tarnwick-window.so, which the program loads only
// when it opens them: a run without a window loads no Qt library at all.
//
// The module sits beside the program in the build folder, and in the library folder of an
// installed program (<prefix>/lib/<arch>/tarnwick/, found from the program's own folder).

#include <string>

namespace tarnwick {

// The entry point the module exports; it runs the windows until the main window closes and
// returns the exit code. `home` is the folder of word.ini and tarnwick.ini.
inline constexpr char kWindowEntryName[] = "tarnwick_run_windows";
using WindowEntry = int (*)(int argc, char** argv, const char* home);

struct WindowModuleRun {
  bool ran = false;
  int exit_code = 0;
  // Why the module could not be loaded (when it did not run).
  std::string error;
};

// Loads the module and runs the windows.
WindowModuleRun run_window_module(const std::string& exe_dir, int argc, char** argv,
                                  const std::string& home);

// Whether a display can be reached without starting Qt: DISPLAY, WAYLAND_DISPLAY or an
// explicit QT_QPA_PLATFORM (offscreen, vnc, ...) in the environment.
bool display_available();

}  // namespace tarnwick
