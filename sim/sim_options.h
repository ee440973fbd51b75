#pragma once
// The simulator's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/onebot_state.h"
#include "sim/sim_state.h"

namespace tarnwick::sim {

struct SimOptions {
  int http_port = 0;        // 0: a free port
  int https_port = 0;       // 0: a free port
  int onebot_port = 0;      // OneBot forward WebSocket, ws://; 0: a free port
  int onebot_tls_port = 0;  // the same over wss://
  OneBotConfig onebot;
  std::string ca_out;  // empty: a temporary file removed at exit
  SimConfig config;
  bool demo = false;
  std::optional<std::uint64_t> seed;  // none: a random one
  bool log_requests = false;
  bool help = false;
};

struct OptionsResult {
  SimOptions options;
  std::string error;  // empty when the command line was good
};

// Flags take their value as the next argument or after '=':
// --http-port --https-port --ca-out --poll-hold-ms --qr-lifetime-ms --friends --seed
// --onebot-port --onebot-tls-port --onebot-token --onebot-format (array|string)
// --onebot-heartbeat-ms (0: none), and the switches --unicode-escapes --demo --log --help.
OptionsResult parse_sim_options(const std::vector<std::string>& args);

extern const char* const kSimUsage;

}  // namespace tarnwick::sim
