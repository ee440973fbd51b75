#pragma once
// Runs build/tarnwick-sim for a test: starts it on free loopback ports, waits for its ready
// line, and kills it when the object goes away.
//
//   tarnwick::test::SimProcess sim({"--poll-hold-ms", "500"});
//   ASSERT_TRUE(sim.ok()) << sim.error();
//   sim.http_port(), sim.https_port(), sim.ca_path()   // CA file for https verification
//   sim.onebot_port(), sim.onebot_tls_port()           // OneBot forward WebSocket, ws / wss
//
// The simulator gets --http-port 0 --https-port 0 --onebot-port 0 --onebot-tls-port 0
// --ca-out <temporary folder>/ca.pem, then the extra flags (e.g. {"--onebot-token", "t",
// "--onebot-format", "string", "--onebot-heartbeat-ms", "200"}). The child dies with the thread
// that created the object (PDEATHSIG), so create it on the test's main thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// The simulator program this build made.
const char* sim_program_path();

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extra_flags = {},
                      std::chrono::milliseconds start_timeout = std::chrono::seconds(15));
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  int onebot_port() const { return onebot_port_; }
  int onebot_tls_port() const { return onebot_tls_port_; }
  const std::string& ca_path() const { return ca_path_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:PORT" and "https://127.0.0.1:PORT".
  std::string http_url() const;
  std::string https_url() const;
  // "ws://127.0.0.1:PORT" + path and "wss://127.0.0.1:PORT" + path.
  std::string onebot_url(const std::string& path = "/") const;
  std::string onebot_tls_url(const std::string& path = "/") const;

  // Ends the simulator now (SIGTERM, then SIGKILL after `grace`); idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
  // Removes the temporary folder (the CA file with it) while the simulator runs on: for a
  // process that ends without running destructors, such as a death test's child.
  void remove_folder();
  // After stop(): the exit code when the simulator ended by itself on SIGTERM, nullopt when
  // it had to be killed (or never ran).
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  std::string dir_;
  std::string ca_path_;
  std::string error_;
  pid_t pid_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
  int onebot_port_ = 0;
  int onebot_tls_port_ = 0;
  std::optional<int> exit_code_;
};

}  // namespace tarnwick::test
