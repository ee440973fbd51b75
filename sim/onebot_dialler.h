#pragma once
// The simulator as an implementation that connects to the bot (reverse WebSocket): it dials
// the bot's port, names its account in X-Self-ID and its role in X-Client-Role, presents the
// access token, then serves the connection as the endpoint serves one it accepted. After a
// loss (or a refused or failed attempt) it dials again a second later, until told to stop.
// Internal to the simulator; everything on the server's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "sim/onebot_server_impl.h"

namespace tarnwick::sim {

struct DialTarget {
  int port = 0;               // on 127.0.0.1
  std::string target = "/";   // path and query
  bool split_roles = false;   // an Event and an API connection instead of one Universal
  std::uint64_t self_id = 0;  // 0: the simulated account's
};

class Dialler : public std::enable_shared_from_this<Dialler> {
 public:
  Dialler(OneBotServer::Impl& server, DialTarget target, Channel channel);
  void connect();
  // No more attempts; an open connection stays until it ends.
  void stop() { stopped_ = true; }
  // Attempts made so far, refused ones included.
  std::size_t attempts() const { return attempts_; }

 private:
  void again();

  OneBotServer::Impl& server_;
  DialTarget target_;
  Channel channel_;
  bool stopped_ = false;
  std::size_t attempts_ = 0;
};

}  // namespace tarnwick::sim
