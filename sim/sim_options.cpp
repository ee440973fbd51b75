/*
 * Turns the simulator's argument list into SimOptions, stopping at the first unknown argument or
 * unusable value with an error text and the options filled so far. parse_sim_options walks the
 * arguments once: a "--name=value" argument is split at its first '=', otherwise a value is taken
 * from the next argument. The OneBot names are tried first through read_onebot_option, whose
 * nullopt hands the name on to the main chain. A repeated option overwrites the earlier value.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <functional>
#include <optional>

#include "sim/roster.h"

namespace tarnwick::sim {
namespace {

// Accepts only when the whole text is one number within [min, max], and leaves `out` untouched on
// any refusal: for a port "70000" is over the range, "80x" stops before the 'x', and "-1" parses
// but falls below 0.
template <typename T>
bool parse_number(const std::string& text, T min, T max, T& out) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return false;
  out = value;
  return true;
}

// The OneBot endpoint's options: whether the value was usable, or nullopt when `name` is
// none of them. `value` takes the option's value.
std::optional<bool> read_onebot_option(const std::string& name,
                                       const std::function<std::optional<std::string>()>& value,
                                       SimOptions& o) {
  // Both port names share one branch; the ternary picks the field the number lands in, from 0 to
  // 65535.
  if (name == "--onebot-port" || name == "--onebot-tls-port") {
    auto v = value();
    return v &&
           parse_number(*v, 0, 65535, name == "--onebot-port" ? o.onebot_port : o.onebot_tls_port);
  }
  if (name == "--onebot-token") {
    auto v = value();
    // A line feed could never travel in a header; refusing it keeps the check simple.
    if (!v || v->find_first_of("\r\n") != std::string::npos) return false;
    o.onebot.token = *v;
    return true;
  }
  if (name == "--onebot-format") {
    auto v = value();
    // Any name that message_format_from_name does not know gives nullopt and so a refusal.
    auto format = v ? message_format_from_name(*v) : std::nullopt;
    if (!format) return false;
    o.onebot.format = *format;
    return true;
  }
  if (name == "--onebot-heartbeat-ms") {
    auto v = value();
    return v && parse_number(*v, 0, kMaxHeartbeatMs, o.onebot.heartbeat_ms);
  }
  // `value` was not called here, so no argument has been consumed for an unknown name.
  return std::nullopt;
}

}  // namespace

const char* const kSimUsage =
    "usage: tarnwick-sim [--http-port N] [--https-port N] [--ca-out PATH]\n"
    "                    [--poll-hold-ms N] [--poll-batch N] [--qr-lifetime-ms N] [--friends N]\n"
    "                    [--unicode-escapes] [--demo] [--seed N] [--log]\n"
    "                    [--onebot-port N] [--onebot-tls-port N] [--onebot-token T]\n"
    "                    [--onebot-format array|string] [--onebot-heartbeat-ms N]\n"
    "Serves the chat service's login, web API and channel roles and a OneBot v11 forward\n"
    "WebSocket endpoint (ws and wss) on 127.0.0.1 and prints\n"
    "  TARNWICK_SIM_READY http=PORT https=PORT onebot=PORT onebot_tls=PORT ca=PATH\n"
    "once every port listens. Control API and phone page: http://127.0.0.1:PORT/sim/phone\n";

OptionsResult parse_sim_options(const std::vector<std::string>& args) {
  OptionsResult result;
  SimOptions& o = result.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Only arguments starting with "--" are split, and at the first '=': "--ca-out=a=b" gives the
    // path "a=b", while "-h=x" stays whole and is unknown.
    if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Without an inline value it consumes the next argument by advancing `i`, so the loop skips
    // it; that argument is taken even when it looks like a flag, so "--ca-out --demo" makes the
    // path "--demo".
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto switch_flag = [&](bool& field) {
      // A switch given with '=', such as "--demo=1", is refused rather than read.
      if (inline_value) return false;
      field = true;
      return true;
    };
    bool ok = true;
    if (std::optional<bool> onebot_ok = read_onebot_option(name, value, o)) {
      ok = *onebot_ok;
    } else if (name == "--http-port" || name == "--https-port") {
      auto v = value();
      ok = v && parse_number(*v, 0, 65535, name == "--http-port" ? o.http_port : o.https_port);
    } else if (name == "--ca-out") {
      auto v = value();
      // An empty path is refused, since an empty ca_out is what selects the temporary file.
      ok = v && !v->empty();
      if (ok) o.ca_out = *v;
    } else if (name == "--poll-hold-ms") {
      auto v = value();
      ok = v && parse_number(*v, 0, 600000, o.config.poll_hold_ms);
    } else if (name == "--qr-lifetime-ms") {
      auto v = value();
      ok = v && parse_number(*v, 0, 86400000, o.config.qr_lifetime_ms);
    } else if (name == "--friends") {
      auto v = value();
      ok = v && parse_number(*v, 0, kMaxFriends, o.config.friend_count);
    } else if (name == "--poll-batch") {
      auto v = value();
      ok = v && parse_number(*v, 0, 1000000, o.config.poll_batch);
    } else if (name == "--seed") {
      auto v = value();
      std::uint64_t seed = 0;
      // The explicit type makes min and max 64-bit, so only non-digits or overflow past UINT64_MAX
      // fail.
      ok = v && parse_number<std::uint64_t>(*v, 0, UINT64_MAX, seed);
      if (ok) o.seed = seed;
    } else if (name == "--unicode-escapes") {
      ok = switch_flag(o.config.unicode_escapes);
    } else if (name == "--demo") {
      ok = switch_flag(o.demo);
    } else if (name == "--log") {
      ok = switch_flag(o.log_requests);
    } else if (name == "--help" || name == "-h") {
      // Parsing goes on after --help, so a later bad argument still ends in an error.
      o.help = true;
    } else {
      // The message quotes the argument whole, "=value" included, while a bad value quotes only
      // the split name.
      result.error = "unknown argument: " + args[i];
      return result;
    }
    if (!ok) {
      result.error = "bad or missing value for " + name;
      return result;
    }
  }
  return result;
}

}  // namespace tarnwick::sim
