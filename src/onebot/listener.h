#pragma once
// Reverse mode: the port the implementation connects to. Each connection must finish its
// upgrade within the connect limit and present the token; its X-Client-Role says what it
// carries and X-Self-ID whose account it serves. Only a few connections are kept at once,
// handshakes included: more are closed as they come.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <vector>

#include "onebot/link_session.h"

namespace tarnwick::onebot {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  explicit Listener(SessionOwner& owner);

  // Binds and listens on the owner's listen address; an error when that fails.
  boost::system::error_code open();
  int port() const { return port_; }
  // Takes connections until close().
  void accept_next();
  // Stops taking connections and closes those still in their handshake.
  void close();

 private:
  SessionOwner& owner_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  bool closed_ = false;
  // Shared with every connection; its use count tells how many are alive.
  std::shared_ptr<int> slot_;
  std::vector<std::weak_ptr<SessionBase>> sessions_;
};

}  // namespace tarnwick::onebot
