#include "sim/onebot_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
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
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>

#include "sim/onebot_frames.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kHandshakeTimeout = 10s;
constexpr std::size_t kMaxRequestHeader = 16 * 1024;
// What may wait for one slow reader: a few maximal frames, or many small ones.
constexpr std::size_t kMaxQueuedBytes = 2 * kOneBotMaxFrame;
constexpr std::size_t kMaxQueuedFrames = 4096;
constexpr auto kGoodbyeWait = 1000ms;
constexpr auto kControlWait = 5s;

// Which half of the protocol a connection's path asked for.
enum class Channel { both, api, event };

std::optional<Channel> channel_for(std::string_view path) {
  if (path == "/") return Channel::both;
  if (path == "/api" || path == "/api/") return Channel::api;
  if (path == "/event" || path == "/event/") return Channel::event;
  return std::nullopt;
}

struct OutFrame {
  std::shared_ptr<const std::string> payload;
  bool binary = false;
};

OutFrame text_frame(std::string text) {
  return {std::make_shared<const std::string>(std::move(text)), false};
}

// The Authorization header's token: the text after "Bearer " (any case); another scheme
// counts as a token that matches nothing.
std::optional<std::string> bearer_token(const http::request<http::string_body>& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string value(it->value());
  if (value.size() >= 7 && beast::iequals(value.substr(0, 7), "Bearer ")) {
    std::string token = value.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
  }
  return "\n" + value;  // never equal to a configured token: those hold no line feed
}

std::optional<std::string> query_token(std::string_view query) {
  auto form = parse_form(query);
  if (!form) return std::nullopt;
  auto it = form->find("access_token");
  if (it == form->end()) return std::nullopt;
  return it->second;
}

class Peer {
 public:
  virtual ~Peer() = default;
  virtual void push(const OutFrame& frame) = 0;
  virtual void drop() = 0;
  virtual void say_goodbye() = 0;
  virtual void restart_heartbeat() = 0;
  virtual bool carries_events() const = 0;
};

}  // namespace

struct OneBotServer::Impl {
  Impl(SimState& s, OneBotState& o) : state(s), onebot(o) {}

  SimState& state;
  OneBotState& onebot;
  ssl::context tls{ssl::context::tls_server};
  net::io_context ioc{1};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  tcp::acceptor plain_acceptor{ioc};
  tcp::acceptor tls_acceptor{ioc};
  std::thread thread;
  int port = 0;
  int tls_port = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};

  // Touched on the server's thread only.
  std::set<std::shared_ptr<Peer>> peers;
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
  std::size_t on_thread(std::function<std::size_t()> fn) {
    if (!started || stopped) return 0;
    auto task = std::make_shared<std::packaged_task<std::size_t()>>(std::move(fn));
    auto result = task->get_future();
    net::post(ioc, [task] { (*task)(); });
    if (result.wait_for(kControlWait) != std::future_status::ready) return 0;
    return result.get();
  }

  void deliver(const std::vector<IncomingMessage>& batch) {
    net::post(ioc, [this, batch] {
      if (stopping || peers.empty()) return;
      auto roster = state.roster();
      MessageFormat format = onebot.config().format;
      for (const IncomingMessage& m : batch) {
        auto it = roster->by_uin.find(m.from_uin);
        std::string nick = it == roster->by_uin.end() ? "" : roster->friends[it->second].nick;
        OutFrame frame =
            text_frame(frame_text(private_message_event(m, nick, state.account().uin, format)));
        for (const auto& peer : std::set(peers))
          if (peer->carries_events()) peer->push(frame);
      }
    });
  }

  void accept_next(tcp::acceptor& acceptor, bool use_tls);
};

namespace {

template <class Next>
class Session : public Peer, public std::enable_shared_from_this<Session<Next>> {
  static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

 public:
  template <class... Args>
  Session(OneBotServer::Impl& server, Args&&... args)
      : server_(server), ws_(std::forward<Args>(args)...), heartbeat_(ws_.get_executor()) {}

  void start() {
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTimeout);
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) return self->end();
                                         self->read_request();
                                       });
    } else {
      read_request();
    }
  }

  void push(const OutFrame& frame) override {
    if (closed_) return;
    if (queue_.size() >= kMaxQueuedFrames ||
        queued_bytes_ + frame.payload->size() > kMaxQueuedBytes) {
      // The peer does not read: it loses its connection rather than our memory.
      drop();
      return;
    }
    queue_.push_back(frame);
    queued_bytes_ += frame.payload->size();
    if (!writing_) write_next();
  }

  void drop() override {
    closed_ = true;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    end();
  }

  void say_goodbye() override {
    if (closed_) return;
    goodbye_ = true;
    if (!writing_) close_now();
  }

  void restart_heartbeat() override {
    ++heartbeat_generation_;
    heartbeat_.cancel();
    arm_heartbeat();
  }

  bool carries_events() const override { return channel_ != Channel::api; }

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
    std::string_view target(req.target().data(), req.target().size());
    std::size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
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
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "tarnwick-sim"); }));
    ws_.read_message_max(kOneBotMaxFrame);
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->end();
      self->on_open();
    });
  }

  void refuse(const http::request<http::string_body>& req, http::status status, const char* why) {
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
    if (server_.stopping) return drop();
    accepted_ = true;
    server_.add(this->shared_from_this());
    if (carries_events()) {
      push(text_frame(frame_text(lifecycle_event(server_.state.account().uin))));
      arm_heartbeat();
    }
    read_next();
  }

  void arm_heartbeat() {
    if (closed_ || !carries_events()) return;
    int interval = server_.onebot.config().heartbeat_ms;
    if (interval <= 0) return;
    heartbeat_.expires_after(std::chrono::milliseconds(interval));
    heartbeat_.async_wait([self = this->shared_from_this(),
                           generation = heartbeat_generation_](beast::error_code ec) {
      if (ec || self->closed_ || generation != self->heartbeat_generation_) return;
      int now_interval = self->server_.onebot.config().heartbeat_ms;
      if (now_interval > 0 && !self->server_.onebot.heartbeats_stopped())
        self->push(text_frame(
            frame_text(heartbeat_event(self->server_.state.account().uin, now_interval))));
      self->arm_heartbeat();
    });
  }

  void read_next() {
    ws_.async_read(read_buffer_,
                   [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec) return self->end();
                     self->on_frame();
                     self->read_next();
                   });
  }

  void on_frame() {
    std::string text = beast::buffers_to_string(read_buffer_.data());
    read_buffer_.consume(read_buffer_.size());
    // A connection for events only takes no calls; what its peer sends is not read.
    if (channel_ == Channel::event) return;
    if (!ws_.got_text())
      return push(text_frame(
          frame_text(failed_answer(kObBadRequest, "requests are text frames", std::nullopt))));
    ParsedRequest parsed = parse_api_request(text);
    if (!parsed.request) return push(text_frame(frame_text(parsed.refusal)));
    ApiRequest request = std::move(*parsed.request);
    auto fault = server_.onebot.take_api_call(request.action);
    if (fault && fault->kind == ApiFault::Kind::fail)
      return push(text_frame(frame_text(failed_answer(fault->retcode, "failed", request.echo))));
    if (fault && fault->kind == ApiFault::Kind::slow && fault->delay_ms > 0) {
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
    push(text_frame(frame_text(perform_api_call(request, server_.state, server_.onebot))));
  }

  void write_next() {
    if (closed_) return;
    if (queue_.empty()) {
      if (goodbye_) close_now();
      return;
    }
    writing_ = true;
    const OutFrame& frame = queue_.front();
    ws_.binary(frame.binary);
    ws_.async_write(net::buffer(*frame.payload),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->end();
                      if (self->closed_ || self->queue_.empty()) return;
                      self->queued_bytes_ -= self->queue_.front().payload->size();
                      self->queue_.pop_front();
                      self->write_next();
                    });
  }

  void close_now() {
    if (closing_ || closed_) return;
    closing_ = true;
    writing_ = true;
    ws_.async_close(websocket::close_code::going_away,
                    [self = this->shared_from_this()](beast::error_code) { self->drop(); });
  }

  void end() {
    closed_ = true;
    heartbeat_.cancel();
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    queue_.clear();
    queued_bytes_ = 0;
    if (accepted_) server_.remove(this->shared_from_this());
  }

  OneBotServer::Impl& server_;
  websocket::stream<Next> ws_;
  net::steady_timer heartbeat_;
  std::uint64_t heartbeat_generation_ = 0;
  beast::flat_buffer buffer_;
  beast::flat_buffer read_buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Channel channel_ = Channel::both;
  std::deque<OutFrame> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool accepted_ = false;
  bool goodbye_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool ended_ = false;
};

using PlainSession = Session<beast::tcp_stream>;
using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;

std::string listen_on(tcp::acceptor& acceptor, int port, int& bound) {
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  bound = acceptor.local_endpoint().port();
  return {};
}

}  // namespace

void OneBotServer::Impl::accept_next(tcp::acceptor& acceptor, bool use_tls) {
  acceptor.async_accept(ioc, [this, &acceptor, use_tls](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or a like passing trouble: try again shortly instead of spinning.
      auto timer = std::make_shared<net::steady_timer>(ioc, 50ms);
      timer->async_wait([this, &acceptor, use_tls, timer](beast::error_code) {
        if (!stopping) accept_next(acceptor, use_tls);
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (use_tls)
      std::make_shared<TlsSession>(*this, std::move(socket), tls)->start();
    else
      std::make_shared<PlainSession>(*this, std::move(socket))->start();
    accept_next(acceptor, use_tls);
  });
}

OneBotServer::OneBotServer(SimState& state, OneBotState& onebot)
    : impl_(std::make_unique<Impl>(state, onebot)) {}

OneBotServer::~OneBotServer() {
  stop();
}

std::string OneBotServer::start(int port, int tls_port, const std::string& cert_pem,
                                const std::string& key_pem) {
  Impl& s = *impl_;
  beast::error_code ec;
  s.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  s.tls.use_certificate_chain(net::buffer(cert_pem), ec);
  if (!ec) s.tls.use_private_key(net::buffer(key_pem), ssl::context::pem, ec);
  if (ec) return "cannot load the server certificate: " + ec.message();
  if (std::string e = listen_on(s.plain_acceptor, port, s.port); !e.empty()) return e;
  if (std::string e = listen_on(s.tls_acceptor, tls_port, s.tls_port); !e.empty()) return e;
  s.accept_next(s.plain_acceptor, false);
  s.accept_next(s.tls_acceptor, true);
  s.work.emplace(s.ioc.get_executor());
  s.state.set_message_listener(
      [impl = impl_.get()](const std::vector<IncomingMessage>& batch) { impl->deliver(batch); });
  s.thread = std::thread([&s] { s.ioc.run(); });
  s.started = true;
  return {};
}

int OneBotServer::port() const {
  return impl_->port;
}
int OneBotServer::tls_port() const {
  return impl_->tls_port;
}

std::size_t OneBotServer::connections() const {
  return impl_->open.load();
}

std::size_t OneBotServer::drop_all() {
  return impl_->on_thread([this] {
    auto peers = impl_->peers;
    for (const auto& peer : peers) peer->drop();
    return peers.size();
  });
}

std::size_t OneBotServer::send_garbage(int count) {
  // The frames are made here, not on the server's thread: a thousand of them (megabytes of
  // junk, deep nesting) take long enough, in a slow build, to outlast the control call's wait.
  std::vector<OutFrame> frames;
  std::uint64_t self_id = impl_->state.account().uin;
  for (int i = 0; i < count; ++i) {
    RawFrame raw = garbage_frame(i, self_id);
    frames.push_back({std::make_shared<const std::string>(std::move(raw.payload)), raw.binary});
  }
  return impl_->on_thread([this, frames = std::move(frames)] {
    auto peers = impl_->peers;
    for (const auto& peer : peers)
      for (const OutFrame& f : frames) peer->push(f);
    return peers.size();
  });
}

std::size_t OneBotServer::send_raw(const std::string& frame) {
  return impl_->on_thread([this, frame] {
    OutFrame out = text_frame(frame);
    std::size_t reached = 0;
    for (const auto& peer : std::set(impl_->peers)) {
      if (!peer->carries_events()) continue;
      peer->push(out);
      ++reached;
    }
    return reached;
  });
}

void OneBotServer::settings_changed() {
  impl_->on_thread([this] {
    for (const auto& peer : std::set(impl_->peers)) peer->restart_heartbeat();
    return std::size_t{0};
  });
}

void OneBotServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.state.set_message_listener({});
  net::post(s.ioc, [&s] {
    s.stopping = true;
    beast::error_code ignored;
    s.plain_acceptor.close(ignored);
    s.tls_acceptor.close(ignored);
    for (const auto& peer : std::set(s.peers)) peer->say_goodbye();
  });
  s.work.reset();
  auto deadline = std::chrono::steady_clock::now() + kGoodbyeWait;
  while (s.open.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  s.ioc.stop();
  s.thread.join();
  s.stopped = true;
  s.peers.clear();
}

}  // namespace tarnwick::sim
