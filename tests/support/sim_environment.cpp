/*
 * Builds the settings that point the bot at a running simulator: every host on loopback, the
 * simulator's HTTP and HTTPS ports and its CA file, plus an optional home folder. sim_environment
 * returns them as name/value pairs, ScopedSimEnvironment applies those pairs to the process
 * environment and restores the earlier values on destruction, and sim_config fills the same values
 * into a Config.
 */
#include "sim_environment.h"

#include <stdlib.h>

namespace tarnwick::test {

std::vector<std::pair<std::string, std::string>> sim_environment(const SimProcess& sim,
                                                                 const std::string& home) {
  std::vector<std::pair<std::string, std::string>> vars = {
      {"TARNWICK_LOGIN_HOST", "127.0.0.1"},
      {"TARNWICK_API_HOST", "127.0.0.1"},
      {"TARNWICK_CHANNEL_HOST", "127.0.0.1"},
      {"TARNWICK_WEBCLIENT_HOST", "127.0.0.1"},
      {"TARNWICK_LINK_HOST", "127.0.0.1"},
      {"TARNWICK_HTTP_PORT", std::to_string(sim.http_port())},
      {"TARNWICK_HTTPS_PORT", std::to_string(sim.https_port())},
      {"TARNWICK_CA_FILE", sim.ca_path()},
  };
  // An empty home adds no TARNWICK_HOME entry, so that variable is neither set nor restored.
  if (!home.empty()) vars.emplace_back("TARNWICK_HOME", home);
  return vars;
}

ScopedSimEnvironment::ScopedSimEnvironment(const SimProcess& sim, const std::string& home) {
  for (const auto& [name, value] : sim_environment(sim, home)) {
    const char* old = getenv(name.c_str());
    // Whether the variable existed is stored separately from its text, because a variable set to
    // an empty string must come back as set, not be removed.
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedSimEnvironment::~ScopedSimEnvironment() {
  for (const auto& [name, old] : saved_) {
    if (old.first)
      setenv(name.c_str(), old.second.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

// Mirrors sim_environment field by field, so a change to one should be made in the other.
Config sim_config(const SimProcess& sim, const std::string& home) {
  Config config;
  config.login_host = "127.0.0.1";
  config.api_host = "127.0.0.1";
  config.channel_host = "127.0.0.1";
  config.webclient_host = "127.0.0.1";
  config.link_host = "127.0.0.1";
  config.http_port = sim.http_port();
  config.https_port = sim.https_port();
  config.ca_file = sim.ca_path();
  if (!home.empty()) config.home = home;
  return config;
}

}  // namespace tarnwick::test
