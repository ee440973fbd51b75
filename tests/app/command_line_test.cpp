/*
 * Checks parse_command_line on a table of argument lists, each with the mode, the --json and
 * --retry flags and the error text it should yield; an empty error means the line is accepted.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CommandLineTest, ModesOptionsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
    bool json;
    bool retry;
    std::string error;
  };
  // The cases show that --help and -h win over --headless, that --json and --retry each need
  // --headless, and that an option with =value or a bare word is refused.
  const std::vector<Case> cases = {
      {{}, RunMode::kWindows, false, false, ""},
      {{"--headless"}, RunMode::kHeadless, false, false, ""},
      {{"--json", "--headless", "--retry"}, RunMode::kHeadless, true, true, ""},
      {{"--version"}, RunMode::kVersion, false, false, ""},
      {{"--headless", "--help"}, RunMode::kHelp, false, false, ""},
      {{"-h"}, RunMode::kHelp, false, false, ""},
      {{"--retry"}, RunMode::kWindows, false, true, "--retry needs --headless"},
      {{"--json"}, RunMode::kWindows, true, false, "--json needs --headless"},
      {{"--headless", "-x"}, RunMode::kWindows, false, false, "unknown option '-x'"},
      {{"--headless=1"}, RunMode::kWindows, false, false, "unknown option '--headless=1'"},
      // An unknown option is refused even beside --help: a typo must not pass unnoticed.
      {{"--help", "--bogus"}, RunMode::kWindows, false, false, "unknown option '--bogus'"},
      {{"word.ini"}, RunMode::kWindows, false, false, "unexpected argument 'word.ini'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.error, c.error);
    // For a refused line only the error text is compared, not its mode or flags.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.retry, c.retry);
  }
}

}  // namespace
}  // namespace tarnwick
