#pragma once
// What the OneBot endpoint's parts share: the server's state on its thread, the frames it
// queues and what it can ask of one connection. Internal to the simulator.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/onebot_server.h"

namespace tarnwick::sim {

inline constexpr std::chrono::seconds kOneBotHandshakeTimeout{10};

// Which half of the protocol a connection asked for.
enum class Channel { both, api, event };

struct OutFrame {
  std::shared_ptr<const std::string> payload;
  bool binary = false;
};

inline OutFrame text_frame(std::string text) {
  return {std::make_shared<const std::string>(std::move(text)), false};
}

class Dialler;

// One open connection, as the server drives it.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void push(const OutFrame& frame) = 0;
  virtual void drop() = 0;
  virtual void say_goodbye() = 0;
  virtual void restart_heartbeat() = 0;
  virtual bool carries_events() const = 0;
  // Answers the calls a hold fault kept back, behind every frame queued before; how many.
  virtual std::size_t release_held() = 0;
};

struct OneBotServer::Impl {
  Impl(SimState& s, OneBotState& o) : state(s), onebot(o) {}

  SimState& state;
  OneBotState& onebot;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_server};
  boost::asio::io_context ioc{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  boost::asio::ip::tcp::acceptor plain_acceptor{ioc};
  boost::asio::ip::tcp::acceptor tls_acceptor{ioc};
  std::thread thread;
  int port = 0;
  int tls_port = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};

  // Touched on the server's thread only.
  std::set<std::shared_ptr<Peer>> peers;
  std::vector<std::shared_ptr<Dialler>> diallers;
  bool stopping = false;
  std::atomic<std::size_t> open{0};

  void add(const std::shared_ptr<Peer>& peer) {
    peers.insert(peer);
    ++open;
  }
  void remove(const std::shared_ptr<Peer>& peer) {
    if (peers.erase(peer) > 0) --open;
  }

  // Runs `fn` on the server's thread and returns what it gave (0 when the thread is gone).
  std::size_t on_thread(std::function<std::size_t()> fn);
  void deliver(const std::vector<IncomingMessage>& batch);
  void accept_next(boost::asio::ip::tcp::acceptor& acceptor, bool use_tls);
};

// A connection accepted on the plain or the TLS port: its handshake is checked, then it
// serves until it ends.
void serve_plain(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket);
void serve_tls(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket);

}  // namespace tarnwick::sim
