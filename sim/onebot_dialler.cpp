#include "sim/onebot_dialler.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "sim/onebot_session.h"

namespace tarnwick::sim {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kRedialDelay = 1s;

const char* role_name(Channel channel) {
  switch (channel) {
    case Channel::api:
      return "API";
    case Channel::event:
      return "Event";
    case Channel::both:
      // The both channel falls out of the switch and gets "Universal".
      break;
  }
  return "Universal";
}

}  // namespace

Dialler::Dialler(OneBotServer::Impl& server, DialTarget target, Channel channel)
    : server_(server), target_(std::move(target)), channel_(channel) {}

void Dialler::connect() {
  if (stopped_ || server_.stopping) return;
  ++attempts_;
  using Ws = websocket::stream<beast::tcp_stream>;
  auto ws = std::make_shared<Ws>(server_.ioc);
  beast::get_lowest_layer(*ws).expires_after(kOneBotHandshakeTimeout);
  tcp::endpoint bot(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(target_.port));
  beast::get_lowest_layer(*ws).async_connect(
      bot, [self = shared_from_this(), ws](beast::error_code ec) {
        if (ec) return self->again();
        beast::error_code ignored;
        // A failure to set no-delay is ignored; the link works without it.
        beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true), ignored);
        // Self id and token are read on each attempt, so config changes take effect on the next
        // dial.
        std::uint64_t self_id =
            self->target_.self_id != 0 ? self->target_.self_id : self->server_.state.account().uin;
        std::string token = self->server_.onebot.config().token;
        std::string role = role_name(self->channel_);
        // The decorator captures copies, so the header values stay fixed even if the config
        // changes during the handshake.
        ws->set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
          req.set(http::field::user_agent, "tarnwick-sim");
          req.set("X-Self-ID", std::to_string(self_id));
          req.set("X-Client-Role", role);
          if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
        }));
        std::string host = "127.0.0.1:" + std::to_string(self->target_.port);
        ws->async_handshake(host, self->target_.target, [self, ws](beast::error_code e) {
          if (e) return self->again();
          beast::get_lowest_layer(*ws).expires_never();
          // Ending the session calls again, so the link is redialled.
          serve_dialled(self->server_, std::move(*ws), self->channel_, [self] { self->again(); });
        });
      });
}

void Dialler::again() {
  if (stopped_ || server_.stopping) return;
  auto timer = std::make_shared<net::steady_timer>(server_.ioc, kRedialDelay);
  // The handler owns the timer so the wait stays alive. The error code is ignored, and connect
  // itself checks whether dialling has stopped.
  timer->async_wait([self = shared_from_this(), timer](beast::error_code) { self->connect(); });
}

}  // namespace tarnwick::sim
