#include "sim/onebot_session.h"

namespace tarnwick::sim {

void serve_plain(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket) {
  using Stream = boost::beast::tcp_stream;
  std::make_shared<OneBotSession<Stream>>(server, std::move(socket))->start();
}

void serve_tls(OneBotServer::Impl& server, boost::asio::ip::tcp::socket socket) {
  using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  std::make_shared<OneBotSession<Stream>>(server, std::move(socket), server.tls)->start();
}

}  // namespace tarnwick::sim
