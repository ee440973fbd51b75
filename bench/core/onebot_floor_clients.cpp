/*
 * Bare WebSocket clients that connect to a loopback port and answer each private message event
 * with a send_private_msg call whose text is "pong" and whose echo is a per-client counter sent as
 * a string. BlockingClient runs a loop on its own thread. When waiting, it reads on after each
 * call until the answer with that call's echo, and queues other frames in pending_ for the turns
 * after it. AsyncClient chains reads on a one-thread io_context and queues the senders' user_ids;
 * it starts the next call only once the previous answer has come and the previous write has
 * finished. Each destructor shuts the socket down so the pending read fails and the thread ends,
 * and only then joins.
 */
#include "onebot_floor_clients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace tarnwick::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Opens the WebSocket to the simulator's endpoint on loopback, as the bot does (no delay).
template <class Stream>
void open_socket(websocket::stream<Stream>& ws, int port) {
  tcp::endpoint target(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto& lowest = beast::get_lowest_layer(ws);
  lowest.connect(target);
  // A bare tcp::socket is itself the lowest layer; beast::tcp_stream wraps one, so the option goes
  // through socket().
  if constexpr (std::is_same_v<Stream, tcp::socket>) {
    lowest.set_option(tcp::no_delay(true));
  } else {
    lowest.socket().set_option(tcp::no_delay(true));
  }
  ws.handshake("127.0.0.1:" + std::to_string(port), "/");
  ws.text(true);
}

// The is_object check comes first because value() throws on a non-object. A missing key counts as
// no match.
bool is_private_message(const nlohmann::json& frame) {
  return frame.is_object() && frame.value("post_type", "") == "message" &&
         frame.value("message_type", "") == "private";
}

// The echo is a string so that both clients can compare answers with std::to_string of the same
// counter.
std::string pong_call(const nlohmann::json& user_id, std::uint64_t echo) {
  nlohmann::json call = {
      {"action", "send_private_msg"},
      {"params",
       {{"user_id", user_id},
        {"message", nlohmann::json::array({{{"type", "text"}, {"data", {{"text", "pong"}}}}})}}},
      {"echo", std::to_string(echo)}};
  return call.dump();
}

nlohmann::json take_frame(beast::flat_buffer& buffer) {
  // With exceptions off, bad JSON yields a discarded value that is not an object, so both clients
  // skip it.
  auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  // Emptying the buffer lets the next read start from nothing instead of appending to this frame.
  buffer.consume(buffer.size());
  return frame;
}

class BlockingClient final : public OneBotFloorClient {
 public:
  // open_socket uses the throwing overloads, so a failed connect or handshake throws here before
  // any thread starts.
  BlockingClient(int port, bool wait) : ws_(ioc_), wait_(wait) {
    open_socket(ws_, port);
    thread_ = std::thread([this] { loop(); });
  }
  ~BlockingClient() override {
    beast::error_code ignored;
    // The shutdown makes the blocking read in loop() fail, so the thread returns and join() does
    // not hang.
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
  }

 private:
  void loop() {
    std::uint64_t echo = 0;
    while (true) {
      std::optional<nlohmann::json> frame = next_frame();
      if (!frame) return;
      if (!is_private_message(*frame)) continue;
      beast::error_code ec;
      ws_.write(asio::buffer(pong_call((*frame)["user_id"], ++echo)), ec);
      if (ec) return;
      // echo is pre-incremented, so the first call carries "1", and read_answer waits for that
      // same value.
      if (wait_ && !read_answer(std::to_string(echo))) return;
    }
  }

  // The next frame: one that came while an answer was awaited, else one read now.
  std::optional<nlohmann::json> next_frame() {
    if (!pending_.empty()) {
      nlohmann::json frame = std::move(pending_.front());
      pending_.pop_front();
      return frame;
    }
    beast::error_code ec;
    ws_.read(buffer_, ec);
    if (ec) return std::nullopt;
    return take_frame(buffer_);
  }

  // Reads frames until the answer that carries `echo`; events that come meanwhile are kept,
  // in order, for the turns after it.
  bool read_answer(const std::string& echo) {
    while (true) {
      beast::error_code ec;
      ws_.read(buffer_, ec);
      if (ec) return false;
      nlohmann::json frame = take_frame(buffer_);
      if (frame.is_object() && frame.contains("echo")) {
        // Answers to other echoes are dropped rather than queued.
        if (frame["echo"] == echo) return true;
        continue;
      }
      // Everything that is not an answer is kept, including non-objects.
      pending_.push_back(std::move(frame));
    }
  }

  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  const bool wait_;
  beast::flat_buffer buffer_;
  std::deque<nlohmann::json> pending_;
  std::thread thread_;
};

// Everything after the constructor runs on the client's one thread.
class AsyncClient final : public OneBotFloorClient {
 public:
  explicit AsyncClient(int port) : ws_(ioc_) {
    open_socket(ws_, port);
    // Queuing the first read before run() gives the io_context work, so run() does not return at
    // once.
    read_next();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~AsyncClient() override {
    // The read under way fails, nothing new starts, and run() returns.
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    thread_.join();
  }

 private:
  void read_next() {
    ws_.async_read(buffer_, [this](const beast::error_code& ec, std::size_t) {
      if (ec) return;
      nlohmann::json frame = take_frame(buffer_);
      if (is_private_message(frame)) {
        // Senders queue up even while a call is still unanswered.
        waiting_.push_back(frame["user_id"]);
      } else if (frame.is_object() && frame.contains("echo") &&
                 frame["echo"] == std::to_string(echo_)) {
        answered_ = true;
      }
      // A read error returns above without chaining, so run() ends once any write in flight
      // completes.
      send_next();
      read_next();
    });
  }

  // The next call, once the one before it has its answer and has gone out whole.
  void send_next() {
    // answered_ starts true, so the first message is answered at once.
    if (!answered_ || writing_ || waiting_.empty()) return;
    // out_ keeps the text alive for the whole async_write, since asio::buffer does not own it.
    out_ = pong_call(waiting_.front(), ++echo_);
    waiting_.pop_front();
    answered_ = false;
    writing_ = true;
    ws_.async_write(asio::buffer(out_), [this](const beast::error_code& ec, std::size_t) {
      writing_ = false;
      // answered_ was cleared when this write started, so this only sends if the answer came
      // during the write.
      if (!ec) send_next();
    });
  }

  // One thread runs it, as the bot's client's.
  asio::io_context ioc_{1};
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<nlohmann::json> waiting_;
  std::string out_;
  std::uint64_t echo_ = 0;
  bool answered_ = true;
  bool writing_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<OneBotFloorClient> blocking_floor_client(int port, bool wait) {
  return std::make_unique<BlockingClient>(port, wait);
}

std::unique_ptr<OneBotFloorClient> async_floor_client(int port) {
  return std::make_unique<AsyncClient>(port);
}

}  // namespace tarnwick::bench
