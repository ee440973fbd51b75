/*
 * Serves one WebSocket connection from its first byte to its end, over a plain or TLS stream
 * chosen by the template parameter. An accepted connection goes through start: the TLS handshake
 * if any, then the upgrade request is read and its path and token are checked before the WebSocket
 * is accepted. A dialled connection enters at start_dialled instead. Both reach on_open, which
 * registers the session with the server, queues the lifecycle event, arms heartbeats and starts
 * the read loop. Every event and answer goes through push into one queue that is written one frame
 * at a time, and end is where the session leaves the server's set and calls on_end.
 */
#pragma once
// One OneBot WebSocket connection of the simulator, as an implementation serves it: the
// upgrade request checked (path, token), then the lifecycle event, heartbeats, friend messages
// and answers to API calls, all written through a bounded queue. Internal to the simulator.

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/onebot_frames.h"
#include "sim/onebot_handshake.h"
#include "sim/onebot_server_impl.h"

namespace tarnwick::sim {

namespace onebot_session_detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;

// Bounds both the header and the body of the upgrade request; a request over either limit fails
// the read and ends the connection without an answer.
constexpr std::size_t kMaxRequestHeader = 16 * 1024;
// What may wait for one slow reader: a few maximal frames, or many small ones.
constexpr std::size_t kMaxQueuedBytes = 2 * kOneBotMaxFrame;
// push drops the connection when either bound would be passed. For example, with 4096 frames
// queued the next push drops it, however small the frames are.
constexpr std::size_t kMaxQueuedFrames = 4096;

template <class Next>
class Session : public Peer, public std::enable_shared_from_this<Session<Next>> {
  // Any stream other than the plain tcp_stream counts as TLS, which adds the TLS handshake in
  // start.
  static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

 public:
  // The arguments go to the websocket stream: a socket, a socket plus TLS context, or a dialled
  // stream whose handshake is already done. The heartbeat timer shares the stream's executor.
  template <class... Args>
  Session(OneBotServer::Impl& server, Args&&... args)
      : server_(server), ws_(std::forward<Args>(args)...), heartbeat_(ws_.get_executor()) {}

  // A connection the simulator dialled, its handshake done: it serves `channel` from now on
  // and calls `on_end` once when it ends.
  void start_dialled(Channel channel, std::function<void()> on_end) {
    channel_ = channel;
    on_end_ = std::move(on_end);
    // These are the same timeouts on_request sets. There is no HTTP request to read here, so the
    // connection goes straight to on_open.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kOneBotHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(kOneBotMaxFrame);
    on_open();
  }

  void start() {
    // This deadline covers the TLS handshake and the reading of the upgrade request; on_request
    // lifts it with expires_never once the request passes every check.
    beast::get_lowest_layer(ws_).expires_after(kOneBotHandshakeTimeout);
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         // A failed TLS handshake ends the connection before it is
                                         // registered, so the server's peer set is never touched.
                                         if (ec) return self->end();
                                         self->read_request();
                                       });
    } else {
      read_request();
    }
  }

  void push(const OutFrame& frame) override {
    // Frames pushed after close are discarded without notice.
    if (closed_) return;
    // The check runs before the frame is added. For example, with 30 MiB queued, a 3 MiB frame
    // would make 33 MiB, which is over the 32 MiB bound, so the connection is dropped instead.
    if (queue_.size() >= kMaxQueuedFrames ||
        queued_bytes_ + frame.payload->size() > kMaxQueuedBytes) {
      // The peer does not read: it loses its connection rather than our memory.
      drop();
      return;
    }
    queue_.push_back(frame);
    queued_bytes_ += frame.payload->size();
    // A WebSocket stream allows only one write in flight; while a write runs, the new frame waits
    // and is picked up by the write's completion.
    if (!writing_) write_next();
  }

  void drop() override {
    closed_ = true;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // A linger of zero makes the close reset the connection rather than shut it down gracefully,
    // so the peer sees an abrupt loss with no close frame.
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    end();
  }

  void say_goodbye() override {
    if (closed_) return;
    // While a write is in flight the close is deferred; write_next sends it once the queue is
    // drained, so frames queued earlier still go out before the close frame.
    goodbye_ = true;
    if (!writing_) close_now();
  }

  void restart_heartbeat() override {
    // A wait that has already completed cannot be recalled by cancel. The new generation makes
    // such a wait ignore itself when it runs.
    ++heartbeat_generation_;
    heartbeat_.cancel();
    arm_heartbeat();
  }

  bool carries_events() const override { return channel_ != Channel::api; }

  std::size_t release_held() override {
    // The held calls are taken out even when the connection is closed, so they are discarded and 0
    // is reported.
    std::vector<ApiRequest> held = std::exchange(held_, {});
    if (closed_) return 0;
    for (const ApiRequest& request : held) answer(request);
    return held.size();
  }

 private:
  void read_request() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeader);
    parser_->body_limit(kMaxRequestHeader);
    http::async_read(ws_.next_layer(), buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->end();
                       self->on_request(self->parser_->release());
                     });
  }

  void on_request(http::request<http::string_body> req) {
    // Splits the target at the first '?'. For example, "/api?access_token=x" gives the path "/api"
    // and the query "access_token=x"; a target with no '?' gives an empty query.
    std::string_view target(req.target().data(), req.target().size());
    std::size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
    // The checks run in order: upgrade, then path, then token. Only requests that reach admit are
    // counted as handshakes.
    if (!websocket::is_upgrade(req))
      return refuse(req, http::status::bad_request, "a WebSocket upgrade is expected\n");
    auto channel = channel_for(path);
    if (!channel) return refuse(req, http::status::not_found, "no such path\n");
    switch (server_.onebot.admit(bearer_token(req), query_token(query))) {
      case Admission::missing_token:
        return refuse(req, http::status::unauthorized, "an access token is required\n");
      case Admission::wrong_token:
        return refuse(req, http::status::forbidden, "wrong access token\n");
      case Admission::refused_by_fault:
        return refuse(req, http::status::forbidden, "refused\n");
      case Admission::accept:
        break;
    }
    channel_ = *channel;
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kOneBotHandshakeTimeout;
    // With no idle timeout and no keep-alive pings, a quiet connection ends only through the peer,
    // a drop or a stop.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "tarnwick-sim"); }));
    // A message over the bound fails the read, and read_next then ends the connection.
    ws_.read_message_max(kOneBotMaxFrame);
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->end();
      self->on_open();
    });
  }

  void refuse(const http::request<http::string_body>& req, http::status status, const char* why) {
    // The response uses the request's HTTP version. The shared pointer is captured by the write's
    // handler, which keeps the response alive until the write completes.
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "tarnwick-sim");
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::unauthorized) res->set(http::field::www_authenticate, "Bearer");
    res->keep_alive(false);
    res->body() = why;
    res->prepare_payload();
    http::async_write(
        ws_.next_layer(), *res,
        [self = this->shared_from_this(), res](beast::error_code, std::size_t) { self->drop(); });
  }

  void on_open() {
    // A connection that opens while the server is stopping is dropped before it can join the
    // peers.
    if (server_.stopping) return drop();
    accepted_ = true;
    // Registration sets accepted_, which lets end remove the session again.
    server_.add(this->shared_from_this());
    if (carries_events()) {
      // The lifecycle event is queued before any heartbeat or answer, so it is the first frame the
      // peer receives.
      push(text_frame(frame_text(lifecycle_event(server_.state.account().uin))));
      arm_heartbeat();
    }
    read_next();
  }

  void arm_heartbeat() {
    // The interval is read anew each time the timer is armed. A value of 0 or less ends the chain
    // until restart_heartbeat arms it again.
    if (closed_ || !carries_events()) return;
    int interval = server_.onebot.config().heartbeat_ms;
    if (interval <= 0) return;
    heartbeat_.expires_after(std::chrono::milliseconds(interval));
    heartbeat_.async_wait([self = this->shared_from_this(),
                           generation = heartbeat_generation_](beast::error_code ec) {
      if (ec || self->closed_ || generation != self->heartbeat_generation_) return;
      int now_interval = self->server_.onebot.config().heartbeat_ms;
      // A heartbeat stop only skips the sending and the timer keeps ticking, so heartbeats resume
      // at the next tick once set_config clears the stop. Each heartbeat carries the interval in
      // force when it fires.
      if (now_interval > 0 && !self->server_.onebot.heartbeats_stopped())
        self->push(text_frame(
            frame_text(heartbeat_event(self->server_.state.account().uin, now_interval))));
      self->arm_heartbeat();
    });
  }

  void read_next() {
    ws_.async_read(read_buffer_,
                   [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                     // Only a Close frame from the peer is counted; any other error ends the
                     // connection without a count.
                     if (ec == websocket::error::closed) self->server_.onebot.count_peer_close();
                     if (ec) return self->end();
                     self->on_frame();
                     // Reads are chained one at a time, and each message is handled before the
                     // next read begins.
                     self->read_next();
                   });
  }

  void on_frame() {
    // The buffer is emptied so the next read starts from nothing.
    std::string text = beast::buffers_to_string(read_buffer_.data());
    read_buffer_.consume(read_buffer_.size());
    // A connection for events only takes no calls; what its peer sends is not read.
    if (channel_ == Channel::event) return;
    // A binary frame gets a failed answer with no echo, and the connection stays open.
    if (!ws_.got_text())
      return push(text_frame(
          frame_text(failed_answer(kObBadRequest, "requests are text frames", std::nullopt))));
    ParsedRequest parsed = parse_api_request(text);
    if (!parsed.request) return push(text_frame(frame_text(parsed.refusal)));
    ApiRequest request = std::move(*parsed.request);
    // The call is counted before any fault applies, so failed, held and slow calls are all
    // counted. The front fault hits whatever action comes next.
    auto fault = server_.onebot.take_api_call(request.action);
    if (fault && fault->kind == ApiFault::Kind::fail)
      return push(text_frame(frame_text(failed_answer(fault->retcode, "failed", request.echo))));
    if (fault && fault->kind == ApiFault::Kind::hold) {
      // A held call is answered only by release_held.
      held_.push_back(std::move(request));
      return;
    }
    // A slow fault with no delay falls through to an immediate answer.
    if (fault && fault->kind == ApiFault::Kind::slow && fault->delay_ms > 0) {
      // The timer is captured by its own handler, which keeps it alive until it fires or is
      // cancelled.
      auto timer = std::make_shared<net::steady_timer>(ws_.get_executor());
      timer->expires_after(std::chrono::milliseconds(fault->delay_ms));
      timer->async_wait([self = this->shared_from_this(), timer,
                         request = std::move(request)](beast::error_code ec) {
        // A call whose connection is gone is never carried out.
        if (ec || self->closed_) return;
        self->answer(request);
      });
      return;
    }
    answer(request);
  }

  void answer(const ApiRequest& request) {
    // perform_api_call runs when the answer is made, so a held or delayed call sees the state as
    // it stands at that moment.
    push(text_frame(frame_text(perform_api_call(request, server_.state, server_.onebot))));
  }

  void write_next() {
    if (closed_) return;
    if (queue_.empty()) {
      // Once the queue has drained and a goodbye is pending, the close frame goes out.
      if (goodbye_) close_now();
      return;
    }
    writing_ = true;
    // The frame stays at the front while it is being written and is popped only after its write
    // completes, so its payload outlives the buffer that points into it.
    const OutFrame& frame = queue_.front();
    ws_.binary(frame.binary);
    ws_.async_write(net::buffer(*frame.payload),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->end();
                      // end clears the queue, so after a close there is nothing left to pop.
                      if (self->closed_ || self->queue_.empty()) return;
                      self->queued_bytes_ -= self->queue_.front().payload->size();
                      self->queue_.pop_front();
                      self->write_next();
                    });
  }

  void close_now() {
    if (closing_ || closed_) return;
    closing_ = true;
    // writing_ is kept true so that push no longer starts writes during the close; frames pushed
    // then are only queued.
    writing_ = true;
    ws_.async_close(websocket::close_code::going_away,
                    [self = this->shared_from_this()](beast::error_code) { self->drop(); });
  }

  void end() {
    // closed_ and the timer cancel take effect on every call; the rest of the cleanup runs only
    // once, guarded by ended_.
    closed_ = true;
    heartbeat_.cancel();
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    queue_.clear();
    queued_bytes_ = 0;
    if (accepted_) server_.remove(this->shared_from_this());
    // on_end_ is cleared before it is called, so it runs at most once.
    if (on_end_) std::exchange(on_end_, nullptr)();
  }

  OneBotServer::Impl& server_;
  std::function<void()> on_end_;
  websocket::stream<Next> ws_;
  net::steady_timer heartbeat_;
  // Distinguishes the current heartbeat wait from waits armed before a restart.
  std::uint64_t heartbeat_generation_ = 0;
  // Used for the upgrade request, while read_buffer_ collects one WebSocket message at a time.
  beast::flat_buffer buffer_;
  beast::flat_buffer read_buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Channel channel_ = Channel::both;
  std::deque<OutFrame> queue_;
  // Calls kept back by a hold fault, in arrival order.
  std::vector<ApiRequest> held_;
  std::size_t queued_bytes_ = 0;
  // writing_ marks a write in flight or a close under way, closing_ a close frame already started,
  // closed_ that no further frames or answers go out, and ended_ that end's cleanup has run.
  bool writing_ = false;
  bool accepted_ = false;
  bool goodbye_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace onebot_session_detail

template <class Next>
using OneBotSession = onebot_session_detail::Session<Next>;

// A connection the simulator dialled, its handshake done: it serves `channel` and calls
// `on_end` once when it ends. Defined beside serve_plain, so the plain session is compiled
// once for both.
void serve_dialled(OneBotServer::Impl& server,
                   boost::beast::websocket::stream<boost::beast::tcp_stream> ws, Channel channel,
                   std::function<void()> on_end);

}  // namespace tarnwick::sim
