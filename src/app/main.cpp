// The program: reads its command line, chooses its home folder, and runs the bot either in
// its windows (loaded from the window module) or without a window.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/home_folder.h"
#include "app/program_paths.h"
#include "app/rules_command.h"
#include "app/window_module.h"
#include "core/config.h"
#include "rules/rule_file.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  // The program's own name in argv[0] is left out; a parse error prints its reason and a hint to
  // stderr and ends with the usage exit code.
  const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    std::fprintf(stderr, "tarnwick: %s\nTry 'tarnwick --help' for the options.\n",
                 line.error.c_str());
    return kUsageExitCode;
  }
  // Help and version return before the home folder is chosen, so neither makes folders or copies
  // files.
  if (line.mode == RunMode::kHelp) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (line.mode == RunMode::kVersion) {
    std::printf("tarnwick %s\n", TARNWICK_VERSION);
    return 0;
  }
  // This check also comes before the home folder, so a machine without a display gets the
  // --headless hint and nothing on disk changes.
  if (line.mode == RunMode::kWindows && !display_available()) {
    std::fprintf(stderr,
                 "tarnwick: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); to "
                 "run the bot without a window: tarnwick --headless\n");
    return 1;
  }

  const std::string exe_dir = executable_folder();
  const HomeFolder home = choose_home_folder(home_inputs_from_environment(exe_dir));
  // prepare_home_folder only runs when a folder was chosen; for a folder that is not per-user it
  // returns "" without touching anything.
  std::string problem = home.error.empty() ? prepare_home_folder(home, exe_dir) : home.error;
  if (!problem.empty()) {
    std::fprintf(stderr, "tarnwick: %s\n", problem.c_str());
    return 1;
  }

  if (line.mode == RunMode::kRules) {
    // Standard input is handed over as a function and not read here; when called, it reads 64 KiB
    // at a time until fread returns 0 at end of input or on an error.
    const RulesCommandResult result =
        run_rules_command(line.rules_args, rule_file_path(home.path), [] {
          std::string input;
          char buffer[65536];
          for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
            input.append(buffer, got);
          }
          return input;
        });
    std::fputs(result.out.c_str(), stdout);
    std::fputs(result.err.c_str(), stderr);
    return result.exit_code;
  }

  if (line.mode == RunMode::kHeadless) {
    HeadlessOptions options;
    options.json = line.json;
    options.retry = line.retry;
    options.version = TARNWICK_VERSION;
    options.exe_dir = exe_dir;
    const char* shown = std::getenv("TARNWICK_REPORT_SHOWN");
    // Set but empty counts as unset.
    options.report_shown = shown != nullptr && *shown != '\0';
    return run_headless(config_from_environment(home.path), options);
  }

  // Only argv[0] goes on: Qt would read options of its own from the rest.
  char* window_argv[] = {argv[0], nullptr};
  // argc is 1, and the array ends with a null pointer, as argv does.
  const WindowModuleRun run = run_window_module(exe_dir, 1, window_argv, home.path);
  if (!run.ran) {
    std::fprintf(stderr, "tarnwick: %s; to run the bot without a window: tarnwick --headless\n",
                 run.error.c_str());
    return 1;
  }
  return run.exit_code;
}
