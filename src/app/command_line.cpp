/*
 * Turns the program's arguments into a run mode and its options, or into an error text for the
 * usage exit.
 */
#include "app/command_line.h"

namespace tarnwick {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  // "rules" counts only as the first argument; everything after it goes to the rules command
  // unread.
  if (!args.empty() && args[0] == "rules") {
    line.mode = RunMode::kRules;
    line.rules_args.assign(args.begin() + 1, args.end());
    return line;
  }
  bool headless = false;
  bool help = false;
  bool version = false;
  for (const std::string& arg : args) {
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "--retry") {
      line.retry = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      // An argument that starts with '-' is called an option; the first bad argument ends parsing.
      line.error = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'"
                                          : "unexpected argument '" + arg + "'";
      return line;
    }
  }
  // --help and --version answer whatever else is given, as most programs do.
  if (help) {
    line.mode = RunMode::kHelp;
  } else if (version) {
    line.mode = RunMode::kVersion;
  } else if (headless) {
    line.mode = RunMode::kHeadless;
  } else if (line.json || line.retry) {
    line.error = std::string(line.json ? "--json" : "--retry") + " needs --headless";
  }
  return line;
}

std::string usage_text() {
  return "Usage: tarnwick [--headless [--json] [--retry]]\n"
         "       tarnwick rules list|show|add|delete ...   (tarnwick rules --help)\n"
         "\n"
         "An auto-reply bot for QQ. Without options it opens its window.\n"
         "\n"
         "  --headless   run without a window: log in at once and print every event as one\n"
         "               line on standard output (the QR code is drawn there and saved as\n"
         "               qr.png in the home folder)\n"
         "  --json       with --headless: print each event as one JSON object per line\n"
         "  --retry      with --headless: after a failed login, wait and log in again\n"
         "               instead of ending with an error\n"
         "  --version    print the version and end\n"
         "  -h, --help   print this text and end\n"
         "\n"
         "Settings come from the TARNWICK_* environment and tarnwick.ini in the home folder\n"
         "(TARNWICK_HOME; else the program's folder when it is writable; else\n"
         "$XDG_DATA_HOME/tarnwick, by default ~/.local/share/tarnwick).\n";
}

}  // namespace tarnwick
