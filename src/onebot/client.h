#pragma once
// The bot's side of a OneBot v11 forward WebSocket: one connection that carries events and
// API calls, kept up with reconnects. It runs on a thread of its own; the callbacks run on
// that thread and must return quickly (hand the work to another thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "onebot/endpoint.h"
#include "onebot/event_reader.h"
#include "onebot/reconnect_delay.h"

namespace tarnwick::onebot {

enum class LinkState {
  kConnecting,
  kConnected,
  kLost,         // was connected; retries after `retry_in_ms`
  kUnreachable,  // no connection came about; retries after `retry_in_ms`
  kUntrusted,    // the server's certificate failed verification; retries after `retry_in_ms`
  kRefused,      // the handshake was answered 401 or 403 (token missing or wrong); no retry
  kTlsFailed,    // wss:// to a server whose TLS handshake failed (often: no TLS on that port)
  kNotFound,     // the handshake was answered 404: the URL's path is wrong
  // Listening for the implementation (reverse mode):
  kListening,     // waiting for the first connection; `detail` is the address
  kWaitingAgain,  // was connected; waiting for the implementation to come back
  kCannotListen,  // the address cannot be listened on; retries after `retry_in_ms`
  kOtherAccount,  // a connection for another account was refused; `detail` is that account
};

struct LinkStatus {
  LinkState state = LinkState::kConnecting;
  int retry_in_ms = 0;
  std::string detail;
};

struct ClientSettings {
  // Where to dial the implementation; unused when `listen` is set.
  Endpoint endpoint;
  // Set: the client listens here and the implementation connects to it (reverse mode).
  std::optional<ListenAddress> listen;
  // Reverse mode: connections at once, handshakes included; more are closed at once.
  std::size_t max_connections = 8;
  // Sent as "Authorization: Bearer <token>" when not empty; in reverse mode every connecting
  // implementation must present it. Never logged.
  std::string token;
  // PEM bundle to verify wss:// servers with; empty: the system's store.
  std::string ca_file;
  // Looks the dialled host's name up in place of the system's resolver (tests give one that
  // never answers). Called on the client's thread; `found` takes the addresses (IP literals;
  // none: the lookup failed) once, from any thread while the client lives, and is ignored
  // once the attempt has ended.
  using NameLookup = std::function<void(const std::string& host,
                                        std::function<void(std::vector<std::string>)> found)>;
  NameLookup name_lookup;
  int call_timeout_ms = 10000;
  // Name lookup, connect, TLS and WebSocket handshake together; in reverse mode, the time a
  // connection may take from its accept to an open WebSocket.
  int connect_timeout_ms = 10000;
  // A connection without any frame this long is lost; once heartbeats announce their
  // interval, twice that interval is the limit instead.
  int quiet_limit_ms = 60000;
  std::size_t max_frame_bytes = 16u << 20;
  // Calls waiting for an answer or for a connection; more fail at once.
  std::size_t max_pending_calls = 256;
  ReconnectPolicy reconnect;
};

enum class CallFailure {
  kNone,
  kRetcode,         // answered with a retcode other than 0
  kNoAnswer,        // sent, and no answer within call_timeout_ms
  kNoConnection,    // no connection came about within call_timeout_ms: never sent
  kConnectionLost,  // sent, then the connection ended before the answer came
  kQueueFull,
  kStopped,
};

struct CallResult {
  CallFailure failure = CallFailure::kNone;
  std::int64_t retcode = -1;
  nlohmann::json data;
  bool ok() const { return failure == CallFailure::kNone; }
};

struct ClientCallbacks {
  std::function<void(const LinkStatus&)> on_status;
  // A connection is open (the API can be called); once per connection.
  std::function<void()> on_connected;
  // The message is handed over whole: its text may be megabytes long.
  std::function<void(PrivateMessage)> on_message;
  std::function<void(GroupMessage)> on_group_message;
};

class Client {
 public:
  Client(ClientSettings settings, ClientCallbacks callbacks);
  // Stops.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the thread and the first connection attempt.
  void start();
  // Closes the connection and ends the thread now; calls still waiting fail with kStopped,
  // those that went out with kConnectionLost (they may have been carried out).
  // Not from a callback.
  void stop();

  // Any thread. `done` runs once, on the client's thread (or on the caller's when the client
  // has stopped). A call made while no connection is open waits for one, up to the time-out.
  void call(const std::string& action, const nlohmann::json& params,
            std::function<void(CallResult)> done);
  // The same, the call made `delay_ms` from now (a pause before a second try); stop() fails
  // one still waiting with kStopped.
  void call_after(int delay_ms, const std::string& action, const nlohmann::json& params,
                  std::function<void(CallResult)> done);
  // Waits for the result; not from a callback.
  CallResult call_and_wait(const std::string& action, const nlohmann::json& params);

  // Reverse mode: the port listened on (the chosen one when the setting gave 0); 0 before
  // the listener is up.
  int listening_port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::onebot
