/*
 * Wraps an accepted or dialled connection in a shared session and starts it; the session stays
 * alive through the handlers it schedules, which hold shared pointers to it. The plain stream type
 * serves both accepted plain sockets and dialled connections, and the TLS type is built on the
 * server's context.
 */
#include "sim/onebot_session.h"

namespace tarnwick::sim {

void serve_plain(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket) {
  using Stream = boost::beast::tcp_stream;
  std::make_shared<OneBotSession<Stream>>(server, std::move(socket))->start();
}

void serve_dialled(OneBotServer::Impl& server,
                   boost::beast::websocket::stream<boost::beast::tcp_stream> ws, Channel channel,
                   std::function<void()> on_end) {
  using Stream = boost::beast::tcp_stream;
  std::make_shared<OneBotSession<Stream>>(server, std::move(ws))
      ->start_dialled(channel, std::move(on_end));
}

void serve_tls(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket) {
  using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  std::make_shared<OneBotSession<Stream>>(server, std::move(socket), server.tls)->start();
}

}  // namespace tarnwick::sim
