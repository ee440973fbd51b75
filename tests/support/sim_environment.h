#pragma once
// Points the bot at a running simulator through the TARNWICK_* environment:
// TARNWICK_LOGIN_HOST, TARNWICK_API_HOST, TARNWICK_CHANNEL_HOST, TARNWICK_WEBCLIENT_HOST and
// TARNWICK_LINK_HOST = 127.0.0.1, TARNWICK_HTTP_PORT / TARNWICK_HTTPS_PORT = the simulator's
// ports, TARNWICK_CA_FILE = its CA, and TARNWICK_HOME when a home folder is given.

#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "sim_process.h"

namespace tarnwick::test {

// The variables and values, in the order above.
std::vector<std::pair<std::string, std::string>> sim_environment(const SimProcess& sim,
                                                                 const std::string& home = {});

// Sets the variables for its lifetime and puts back what was there before.
class ScopedSimEnvironment {
 public:
  explicit ScopedSimEnvironment(const SimProcess& sim, const std::string& home = {});
  ~ScopedSimEnvironment();
  ScopedSimEnvironment(const ScopedSimEnvironment&) = delete;
  ScopedSimEnvironment& operator=(const ScopedSimEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// The same settings as a Config, for code that takes one directly.
Config sim_config(const SimProcess& sim, const std::string& home = {});

}  // namespace tarnwick::test
