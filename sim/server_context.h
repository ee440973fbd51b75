#pragma once
// What the request handlers of both ports share.

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>

#include "sim/onebot_state.h"
#include "sim/sim_state.h"

namespace tarnwick::sim {

class OneBotServer;

struct ServerContext {
  explicit ServerContext(SimState& s) : state(s) {}
  SimState& state;
  // The OneBot endpoint; absent when a test serves only the web protocol in-process.
  OneBotState* onebot_state = nullptr;
  OneBotServer* onebot = nullptr;
  std::atomic<int> http_port{0};
  std::atomic<int> https_port{0};
  bool log_requests = false;  // one line per request on stderr
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Registers the service's paths (login, web API and channel roles) on a server.
void add_protocol_routes(httplib::Server& server, ServerContext& ctx);
// Registers the /sim/ control API and the phone page (HTTP port only).
void add_control_routes(httplib::Server& server, ServerContext& ctx);
// Registers /sim/onebot/... (HTTP port only; needs ctx.onebot and ctx.onebot_state).
void add_onebot_control_routes(httplib::Server& server, ServerContext& ctx);
// 404s, exceptions and the request log, for both ports.
void add_common_handlers(httplib::Server& server, ServerContext& ctx);

// The Cookie lines of a request joined with "; ".
std::string request_cookie_line(const httplib::Request& req);

}  // namespace tarnwick::sim
