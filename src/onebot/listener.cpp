/*
 * Accepts reverse-mode TCP connections and turns each into an AcceptSession. The session reads one
 * HTTP upgrade request, then either refuses it with a status or accepts the WebSocket and passes
 * frames through the shared WsSession base. open() must succeed before accept_next(), which
 * re-arms itself after every accepted socket until close(). Every session holds a copy of slot_,
 * so its use count tracks the sessions still alive, handshakes included, and caps them at
 * max_connections. The listener keeps only weak pointers to sessions, which close() uses to close
 * those still alive.
 */
#include "onebot/listener.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>

#include "onebot/upgrade_request.h"
#include "onebot/ws_session.h"

namespace tarnwick::onebot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

// Caps the upgrade request's header bytes; a longer header fails the read and the socket is closed
// unanswered.
constexpr std::size_t kMaxRequestHeader = 8 * 1024;

// A connection the implementation opened: its upgrade request checked, then frames both ways.
class AcceptSession : public WsSession<beast::tcp_stream> {
 public:
  AcceptSession(SessionOwner& owner, tcp::socket socket, std::shared_ptr<int> slot)
      : WsSession(owner,
                  websocket::stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)))),
        slot_(std::move(slot)) {}

  void run() override {
    // The tcp_stream expiry bounds the whole upgrade-request read to connect_timeout_ms; check()
    // clears it before the WebSocket's own timeouts take over.
    beast::get_lowest_layer(ws_).expires_after(
        std::chrono::milliseconds(owner_.settings().connect_timeout_ms));
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeader);
    // With a body limit of zero, a request carrying any body fails the read and the connection is
    // closed without a response.
    parser_->body_limit(0);
    http::async_read(ws_.next_layer(), buffer_, *parser_,
                     [self = self()](const error_code& ec, std::size_t) {
                       if (ec) return self->close();
                       // release() moves the parsed request out of the parser for check() and
                       // refuse().
                       self->check(self->parser_->release());
                     });
  }

  void close() override {
    // Repeated calls do nothing; close() never tells the owner, which failed() does for an opened
    // session.
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  Role role() const override { return role_; }
  std::uint64_t self_id() const override { return self_id_; }

 private:
  std::shared_ptr<AcceptSession> self() {
    return std::static_pointer_cast<AcceptSession>(shared_from_this());
  }

  void check(http::request<http::string_body> req) {
    Upgrade upgrade = read_upgrade(req, owner_.settings().token);
    // admits() is asked only after the token and headers passed, so an account the owner rejects
    // gets 403 like a wrong token.
    if (upgrade.status == http::status::ok && !owner_.admits(upgrade.self_id)) {
      upgrade.status = http::status::forbidden;
    }
    if (upgrade.status != http::status::ok) return refuse(req, upgrade.status);
    role_ = upgrade.role;
    self_id_ = upgrade.self_id;
    const ClientSettings& settings = owner_.settings();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.handshake_timeout = std::chrono::milliseconds(settings.connect_timeout_ms);
    timeout.idle_timeout = websocket::stream_base::none();
    // Beast's WebSocket timeouts require the tcp_stream expiry to be off. handshake_timeout bounds
    // the accept, and with no idle timeout a quiet link is never dropped.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(timeout);
    ws_.read_message_max(settings.max_frame_bytes);
    ws_.async_accept(req, [self = self()](const error_code& ec) {
      if (ec) return self->close();
      self->begin_frames();
    });
  }

  void refuse(const http::request<http::string_body>& req, http::status status) {
    // The response is shared and captured by the write handler so it outlives the asynchronous
    // write; whatever the write's result, the socket is closed after it.
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "Tarnwick");
    // A 401 names the Bearer scheme in which the token is expected.
    if (status == http::status::unauthorized) res->set(http::field::www_authenticate, "Bearer");
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(ws_.next_layer(), *res,
                      [self = self(), res](const error_code&, std::size_t) { self->close(); });
  }

  void failed() override {
    if (closed_) return;
    close();
    // ended() is reported only for a session whose WebSocket was open, as only then did
    // begin_frames tell the owner through opened().
    if (opened_) owner_.ended(shared_from_this(), EndReason::kNetwork);
  }

  // Held only so that the listener's slot use count includes this session for as long as it
  // exists.
  std::shared_ptr<int> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Role role_ = Role::kUniversal;
  std::uint64_t self_id_ = 0;
};

}  // namespace

Listener::Listener(SessionOwner& owner)
    : owner_(owner), acceptor_(owner.ioc()), slot_(std::make_shared<int>(0)) {}

error_code Listener::open() {
  const ListenAddress& address = *owner_.settings().listen;
  error_code ec;
  // Each step runs only if all earlier ones succeeded, so ec is the first failure; an unparsable
  // host stops before any socket is opened.
  tcp::endpoint endpoint(asio::ip::make_address(address.host, ec), address.port);
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Reading the bound port back gives the port the system chose when the configured port is 0.
  if (!ec) port_ = acceptor_.local_endpoint(ec).port();
  return ec;
}

void Listener::accept_next() {
  acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
    // An aborted accept is the one close() cancelled, so nothing is re-armed.
    if (self->closed_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or a like passing trouble: try again shortly instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(self->owner_.ioc());
      // The timer is captured by its own handler to stay alive through the wait; closed_ is
      // checked again because close() may run meanwhile.
      timer->expires_after(std::chrono::milliseconds(50));
      timer->async_wait([self, timer](const error_code&) {
        if (!self->closed_) self->accept_next();
      });
      return;
    }
    {
      // Dropping expired weak pointers keeps sessions_ from growing with every connection ever
      // accepted.
      std::erase_if(self->sessions_, [](const auto& weak) { return weak.expired(); });
      // The listener's own reference and one per live connection.
      auto live = static_cast<std::size_t>(self->slot_.use_count() - 1);
      // Example: with max_connections 4 and four sessions alive, use_count is 5, live is 4, and
      // this fifth socket is closed unanswered.
      if (live >= self->owner_.settings().max_connections) {
        error_code ignored;
        socket.close(ignored);
      } else {
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session =
            std::make_shared<AcceptSession>(self->owner_, std::move(socket), self->slot_);
        self->sessions_.push_back(session);
        session->run();
      }
    }
    // The next accept is armed whether this socket was kept or refused.
    self->accept_next();
  });
}

void Listener::close() {
  // closed_ is set first so that accept and timer handlers still pending see it and stop.
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  // Sessions already destroyed fail lock() and are skipped; the rest are closed whether or not
  // their handshake finished.
  for (const auto& weak : sessions_) {
    if (auto session = weak.lock()) session->close();
  }
  sessions_.clear();
}

}  // namespace tarnwick::onebot
