#pragma once
// A bare WebSocket client on Boost.Beast for tests and benchmark baselines: connects over
// ws:// or wss:// (verified against a CA file), optionally with "Authorization: Bearer",
// and keeps reading on a thread of its own, so frames queue up here in order while the
// test waits for what it wants. No reconnection, no protocol logic beyond a OneBot call
// helper.
//
//   WsTestClient ws({.port = sim.onebot_port(), .bearer = "secret"});
//   ASSERT_TRUE(ws.ok()) << ws.error();            // ws.http_status(): 401/403 on refusal
//   auto event = ws.next_json(1s, [](const json& j) { return j["post_type"] == "message"; });
//   auto answer = ws.call("get_login_info", json::object(), "e1", 1s);
//
// One WsTestClient may be used from one test thread; it is not a thread-safe queue for
// several readers.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

struct WsClientOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  bool tls = false;
  std::string ca_file;  // tls: the CA the server's certificate must chain to
  std::string target = "/";
  std::string bearer;  // non-empty: sent as "Authorization: Bearer <bearer>"
  // More request headers (X-Self-ID, X-Client-Role, ...).
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);  // connect and handshake
  std::size_t max_frame = 64 * 1024 * 1024;
};

struct WsFrame {
  std::string payload;
  bool binary = false;
};

class WsTestClient {
 public:
  // Connects and completes the handshake before it returns.
  explicit WsTestClient(WsClientOptions options);
  ~WsTestClient();  // ends the connection abruptly if it is still open
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // The handshake went through.
  bool ok() const;
  // Why the handshake failed, or why the connection ended; empty while all is well.
  std::string error() const;
  // The handshake's HTTP status: 101 when open, e.g. 401 or 403 when refused, 0 when no
  // answer came.
  int http_status() const;

  // Queues a frame; false when the connection is gone.
  bool send_text(std::string text);
  bool send_binary(std::string data);

  // The oldest frame not yet taken; nullopt when none comes within `timeout` (or the
  // connection has ended and nothing is left).
  std::optional<WsFrame> next_frame(std::chrono::milliseconds timeout);
  // Takes frames until one is a JSON object that `want` accepts (all, when empty); the
  // frames before it are discarded.
  std::optional<nlohmann::json> next_json(
      std::chrono::milliseconds timeout,
      const std::function<bool(const nlohmann::json&)>& want = {});
  // Sends {"action","params","echo"} and waits for the answer carrying that echo; other
  // frames stay queued.
  std::optional<nlohmann::json> call(const std::string& action, const nlohmann::json& params,
                                     const nlohmann::json& echo, std::chrono::milliseconds timeout);
  // Frames received and not yet taken.
  std::size_t queued() const;

  // Waits until the connection has ended; true when it did.
  bool wait_closed(std::chrono::milliseconds timeout);
  bool closed() const;
  // The peer ended with a close frame (then close_code() is its code), rather than the
  // connection simply breaking.
  bool got_close_frame() const;
  int close_code() const;
  // Sends a close frame (normal) and waits briefly for the connection to end.
  void close();

  struct State;
  struct Connection;
  struct Runner;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<Runner> runner_;  // outlives the connection its handlers hold
  std::shared_ptr<Connection> connection_;
};

}  // namespace tarnwick::test
