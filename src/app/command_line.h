#pragma once
// The program's command line: the windows by default, or the bot without a window.

#include <string>
#include <vector>

namespace tarnwick {

enum class RunMode { kWindows, kHeadless, kHelp, kVersion, kRules };

struct CommandLine {
  RunMode mode = RunMode::kWindows;
  // Headless only: one JSON object per line instead of text lines.
  bool json = false;
  // Headless only: a failed login is tried again instead of ending the program.
  bool retry = false;
  // kRules: the arguments after "rules" (see rules_command.h).
  std::vector<std::string> rules_args;
  // Why the command line was refused ("" when it was not); the program then exits with
  // kUsageExitCode.
  std::string error;
};

inline constexpr int kUsageExitCode = 2;

// Reads the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The text of --help.
std::string usage_text();

}  // namespace tarnwick
