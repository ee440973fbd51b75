#include "onebot/dial_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <vector>

#include "onebot/ws_session.h"

namespace tarnwick::onebot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

bool is_ip_literal(const std::string& host) {
  error_code ec;
  // make_address takes IPv4 or IPv6 text; a host name sets ec.
  asio::ip::make_address(host, ec);
  return !ec;
}

bool is_certificate_failure(const error_code& ec) {
  // Only the OpenSSL reason for a failed chain verification counts; other TLS errors become
  // kTlsFailed in connected().
  return ec.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED;
}

// The trust store of one wss:// attempt. Read at every attempt, so a CA file that is put right
// (or a server certificate that is renewed under a new CA) counts from the next retry on. A
// file that cannot be read leaves the store empty: verification then fails, and the status
// bar says so.
std::shared_ptr<ssl::context> make_ssl_context(const std::string& ca_file) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_verify_mode(ssl::verify_peer);
  error_code ignored;
  if (!ca_file.empty()) {
    context->load_verify_file(ca_file, ignored);
  } else {
    context->set_default_verify_paths(ignored);
  }
  return context;
}

// The Host header: host[:port], brackets around an IPv6 literal.
std::string host_header(const Endpoint& endpoint) {
  std::string host =
      endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
  bool default_port = endpoint.port == (endpoint.tls ? "443" : "80");
  return default_port ? host : host + ":" + endpoint.port;
}

template <class Next>
class Session : public WsSession<Next> {
  using Base = WsSession<Next>;
  using Base::closed_;
  using Base::owner_;
  using Base::ws_;

 public:
  // `tls_context` (for wss://) must outlive the stream, so the session holds it.
  Session(SessionOwner& owner, std::shared_ptr<ssl::context> tls_context,
          websocket::stream<Next> ws)
      : Base(owner, std::move(ws), std::move(tls_context)),
        resolver_(owner.ioc()),
        lookup_deadline_(owner.ioc()) {}

  void run() override {
    const Endpoint& endpoint = owner_.settings().endpoint;
    // This expiry also bounds the TLS handshake; upgrade() clears it.
    beast::get_lowest_layer(ws_).expires_after(
        std::chrono::milliseconds(owner_.settings().connect_timeout_ms));
    if (is_ip_literal(endpoint.host)) {
      tcp::endpoint target(asio::ip::make_address(endpoint.host),
                           static_cast<unsigned short>(std::stoi(endpoint.port)));
      beast::get_lowest_layer(ws_).async_connect(
          target, [self = self()](const error_code& ec) { self->connected(ec); });
      return;
    }
    // The lookup counts against the same limit as the connect: a name server that does not
    // answer must not hold the attempt (and the retries after it) for its own time-outs.
    lookup_deadline_.expires_after(std::chrono::milliseconds(owner_.settings().connect_timeout_ms));
    // Fires fail(kNetwork) when no lookup answers in time; both lookup paths cancel it, and the
    // aborted wait is ignored.
    lookup_deadline_.async_wait([self = self()](const error_code& ec) {
      if (!ec) self->fail(EndReason::kNetwork);
    });
    if (const ClientSettings::NameLookup& lookup = owner_.settings().name_lookup) {
      std::weak_ptr<Session> weak = self();
      asio::io_context& ioc = owner_.ioc();
      // The callback holds only a weak pointer and posts to the client's thread, so an answer that
      // comes late or from another thread finds the session gone or closed and does nothing.
      return lookup(endpoint.host, [weak, &ioc](std::vector<std::string> addresses) {
        asio::post(ioc, [weak, addresses = std::move(addresses)] {
          if (auto session = weak.lock()) session->looked_up(addresses);
        });
      });
    }
    resolver_.async_resolve(
        endpoint.host, endpoint.port,
        [self = self()](const error_code& ec, const tcp::resolver::results_type& results) {
          self->lookup_deadline_.cancel();
          if (ec || self->closed_) return self->fail(EndReason::kNetwork);
          // async_connect tries the resolved addresses in turn until one connects.
          beast::get_lowest_layer(self->ws_).async_connect(
              results, [self](const error_code& e, const tcp::endpoint&) { self->connected(e); });
        });
  }

  void close() override {
    // Set first so that handlers still pending see the session as closed; fail() then stops
    // reporting, since the owner already knows.
    closed_ = true;
    resolver_.cancel();
    lookup_deadline_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  std::shared_ptr<Session> self() {
    return std::static_pointer_cast<Session>(this->shared_from_this());
  }

  void failed() override { fail(EndReason::kNetwork); }

  // The addresses a lookup other than the resolver found.
  void looked_up(const std::vector<std::string>& addresses) {
    if (closed_) return;
    lookup_deadline_.cancel();
    const auto port = static_cast<unsigned short>(std::stoi(owner_.settings().endpoint.port));
    std::vector<tcp::endpoint> targets;
    for (const std::string& address : addresses) {
      error_code ec;
      asio::ip::address ip = asio::ip::make_address(address, ec);
      // Text that does not parse as an address is skipped; if nothing parses, the attempt fails
      // like a failed lookup.
      if (!ec) targets.emplace_back(ip, port);
    }
    if (targets.empty()) return fail(EndReason::kNetwork);
    beast::get_lowest_layer(ws_).async_connect(
        targets,
        [self = self()](const error_code& e, const tcp::endpoint&) { self->connected(e); });
  }

  void fail(EndReason reason) {
    // A deadline and a lookup or connect handler may both fail the same attempt; only the first
    // reaches the owner.
    if (closed_) return;
    close();
    owner_.ended(this->shared_from_this(), reason);
  }

  void connected(const error_code& ec) {
    if (ec) return fail(EndReason::kNetwork);
    // Small frames such as API calls go out without waiting to be merged.
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
    // Chosen at compile time: a plain stream goes straight to the WebSocket handshake.
    if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
      upgrade();
    } else {
      const std::string& host = owner_.settings().endpoint.host;
      SSL* native = ws_.next_layer().native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(native);
      // A wildcard must make up a whole label of the certificate's name to match.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      // An IP literal is checked against the certificate's IP entries and sends no SNI; a host
      // name is sent as SNI and matched against the certificate's names.
      if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
      } else {
        SSL_set_tlsext_host_name(native, host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
      }
      ws_.next_layer().async_handshake(
          ssl::stream_base::client, [self = self()](const error_code& e) {
            if (!e) return self->upgrade();
            // Any other failure of the TLS layer: most often a port that speaks no TLS.
            bool tls_layer = e.category() == asio::error::get_ssl_category() ||
                             e == asio::ssl::error::stream_truncated;
            self->fail(is_certificate_failure(e) ? EndReason::kUntrusted
                       : tls_layer               ? EndReason::kTlsFailed
                                                 : EndReason::kNetwork);
          });
    }
  }

  void upgrade() {
    const ClientSettings& settings = owner_.settings();
    // The WebSocket keeps its own time-out for the handshake; afterwards the client's quiet
    // limit watches the connection.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeout.handshake_timeout = std::chrono::milliseconds(settings.connect_timeout_ms);
    // Idleness is judged by the client's quiet timer, which may stretch to twice the heartbeat
    // interval.
    timeout.idle_timeout = websocket::stream_base::none();
    ws_.set_option(timeout);
    // A message larger than max_frame_bytes fails the read and so ends the session.
    ws_.read_message_max(settings.max_frame_bytes);
    // Copied into the decorator, which the stream keeps for its handshake.
    std::string token = settings.token;
    ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
      req.set(http::field::user_agent, "Tarnwick");
      if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    }));
    ws_.async_handshake(response_, host_header(settings.endpoint), settings.endpoint.target,
                        [self = self()](const error_code& ec) {
                          if (!ec) return self->begin_frames();
                          // response_ holds the server's HTTP answer when the upgrade was refused
                          // by status: 401 or 403 gives kRefused, which the client does not retry,
                          // 404 gives kNotFound, and anything else, including a failure before any
                          // answer, gives kNetwork.
                          auto status = self->response_.result();
                          bool refused = status == http::status::unauthorized ||
                                         status == http::status::forbidden;
                          bool not_found = status == http::status::not_found;
                          self->fail(refused     ? EndReason::kRefused
                                     : not_found ? EndReason::kNotFound
                                                 : EndReason::kNetwork);
                        });
  }

  tcp::resolver resolver_;
  boost::asio::steady_timer lookup_deadline_;
  websocket::response_type response_;
};

}  // namespace

std::shared_ptr<SessionBase> make_dial_session(SessionOwner& owner) {
  if (owner.settings().endpoint.tls) {
    using Next = beast::ssl_stream<beast::tcp_stream>;
    // A fresh context per attempt; the session keeps it alive because the stream refers to it.
    std::shared_ptr<ssl::context> context = make_ssl_context(owner.settings().ca_file);
    return std::make_shared<Session<Next>>(
        owner, context, websocket::stream<Next>(beast::tcp_stream(owner.ioc()), *context));
  }
  return std::make_shared<Session<beast::tcp_stream>>(
      owner, nullptr, websocket::stream<beast::tcp_stream>(beast::tcp_stream(owner.ioc())));
}

}  // namespace tarnwick::onebot
