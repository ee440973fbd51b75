#pragma once
// The OneBot v11 forward WebSocket endpoint: a plain and a TLS port on 127.0.0.1, each taking
// the paths "/" (events and API calls), "/api" (calls only) and "/event" (events only).
// Handshakes are checked against the access token (missing: 401, wrong: 403) before the
// WebSocket opens. An open connection that carries events gets the lifecycle "connect"
// event, then a heartbeat every interval, and every friend message queued in SimState as a
// private message event, in the format of the moment. API calls are answered by
// perform_api_call, through the API faults of OneBotState.
//
// All connections live on one thread of their own, so a slow or vanished peer never holds up
// the HTTP side or another peer: writes are queued per connection, and a connection whose
// queue passes its bound is dropped. Frames over 16 MiB from a peer close its connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/onebot_state.h"
#include "sim/sim_state.h"

namespace tarnwick::sim {

inline constexpr std::size_t kOneBotMaxFrame = 16 * 1024 * 1024;

class OneBotServer {
 public:
  OneBotServer(SimState& state, OneBotState& onebot);
  ~OneBotServer();  // stop()
  OneBotServer(const OneBotServer&) = delete;
  OneBotServer& operator=(const OneBotServer&) = delete;

  // Listens on 127.0.0.1 (port 0: a free one) and starts serving. Returns an empty text, or
  // why it could not.
  std::string start(int port, int tls_port, const std::string& cert_pem,
                    const std::string& key_pem);
  int port() const;
  int tls_port() const;

  // Open WebSocket connections (every path).
  std::size_t connections() const;
  // Control actions, done before they return; each gives the number of connections reached.
  std::size_t drop_all();                          // closed abruptly, no close frame
  std::size_t send_garbage(int count);             // every connection
  std::size_t release_held();                      // the held calls, now answered
  std::size_t send_raw(const std::string& frame);  // connections that carry events
  // Connects to a bot that listens on 127.0.0.1:`port` as an implementation in reverse mode
  // does, and again a second after every loss, until dial() is called anew or with port 0.
  // `split_roles`: an Event and an API connection instead of one Universal; `self_id` 0:
  // the simulated account's. Returns the number of attempts the earlier dialling made.
  std::size_t dial(int port, bool split_roles, std::uint64_t self_id);

  // The frames in order, in one turn of the endpoint's thread.
  std::size_t send_raw(const std::vector<std::string>& frames);
  // The heartbeat interval (or a stop of heartbeats) changed: every connection starts its
  // heartbeat anew from now.
  void settings_changed();

  // Says goodbye (close frame "going away") to every connection, waits for them briefly,
  // then ends the thread. Idempotent.
  void stop();

  struct Impl;  // public only so the connection types in the source file can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::sim
