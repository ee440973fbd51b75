/*
 * Implements a WebSocket test client, over plain TCP or TLS, that runs all network I/O on its own
 * thread while test code blocks on shared state. ClientConnection drives a chain of asynchronous
 * steps on the io_context: resolve, connect, optional TLS handshake, WebSocket upgrade, then an
 * endless read loop and a serialized write queue. It reports each result into State under a mutex
 * and wakes waiters through the condition variable. The public methods post work to the connection
 * and then wait on State with timeouts. The constructor blocks until the handshake is finished
 * either way.
 */
#include "ws_test_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tarnwick::test {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using nlohmann::json;

}  // namespace

// What the reading thread hands to the test: frames and how the connection stands.
struct WsTestClient::State {
  // Every field below is read and written only while this mutex is held, and each change is
  // followed by notify_all so that every waiter rechecks.
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::deque<WsFrame> frames;
  bool handshake_done = false;  // finished either way
  bool handshake_ok = false;
  bool open = false;
  bool ended = false;
  bool close_frame = false;
  int close_code = 0;
  int http_status = 0;
  std::string error;

  // Only the first call counts, so a constructor timeout and a late handshake callback cannot
  // overwrite each other. A failed handshake also sets ended, which wakes next_frame and
  // wait_closed at once.
  void finish_handshake(bool ok, int status, const std::string& why) {
    {
      std::lock_guard lock(mutex);
      if (handshake_done) return;
      handshake_done = true;
      handshake_ok = ok;
      open = ok;
      ended = !ok;
      http_status = status;
      error = why;
    }
    cv.notify_all();
  }
  // The first end wins, and an error recorded earlier (for example by the handshake) is kept over
  // the new reason.
  void end(bool by_close_frame, int code, const std::string& why) {
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
      open = false;
      close_frame = by_close_frame;
      close_code = code;
      if (error.empty()) error = why;
    }
    cv.notify_all();
  }
  void add(WsFrame frame) {
    {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(frame));
    }
    cv.notify_all();
  }
};

// The thread and its io_context. They belong to the client, not to the connection: pending
// handlers hold the connection, so the context must be torn down from outside it.
struct WsTestClient::Runner {
  // The concurrency hint 1 matches the single thread that runs this context.
  net::io_context ioc{1};
  std::thread thread;
};

struct WsTestClient::Connection {
  explicit Connection(net::io_context& context) : ioc(context) {}
  virtual ~Connection() = default;
  virtual void start(const WsClientOptions& options, std::thread& thread) = 0;
  virtual void send(std::shared_ptr<const std::string> payload, bool binary) = 0;
  virtual void close() = 0;
  virtual void abort() = 0;
  net::io_context& ioc;
};

namespace {

// All members below except state_ are used only on the io thread: every public entry posts a
// lambda, so writing_, closing_, done_ and queue_ need no lock. Each lambda captures
// shared_from_this, which keeps the connection alive while any handler is pending.
template <class Next>
class ClientConnection : public WsTestClient::Connection,
                         public std::enable_shared_from_this<ClientConnection<Next>> {
  static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

 public:
  // make_stream reads tls_, so tls_ must stay declared before ws_ for it to be set in time.
  ClientConnection(net::io_context& context, std::shared_ptr<WsTestClient::State> state,
                   ssl::context* tls)
      : Connection(context),
        state_(std::move(state)),
        tls_(tls),
        resolver_(ioc),
        ws_(make_stream()) {}

  void start(const WsClientOptions& options, std::thread& thread) override {
    options_ = options;
    // Work is posted before the thread starts, so run() finds a pending handler and does not
    // return at once.
    net::post(ioc, [self = this->shared_from_this()] { self->connect(); });
    thread = std::thread([context = &ioc] { context->run(); });
  }

  void send(std::shared_ptr<const std::string> payload, bool binary) override {
    net::post(ioc, [self = this->shared_from_this(), payload, binary] {
      if (self->done_) return;
      self->queue_.push_back({payload, binary});
      // Only one asynchronous write may be outstanding on the stream, so new payloads wait in the
      // queue while a write runs.
      if (!self->writing_) self->write_next();
    });
  }

  void close() override {
    net::post(ioc, [self = this->shared_from_this()] {
      if (self->done_ || self->closing_) return;
      self->closing_ = true;
      // If a write is in progress, write_next starts the close once the queue is drained.
      if (!self->writing_) self->start_close();
    });
  }

  void abort() override {
    net::post(ioc, [self = this->shared_from_this()] { self->fail("closed by the test"); });
  }

 private:
  websocket::stream<Next> make_stream() {
    if constexpr (kTls)
      return websocket::stream<Next>(ioc, *tls_);
    else
      return websocket::stream<Next>(ioc);
  }

  void connect() {
    // This deadline covers connect and the TLS handshake. upgrade() clears it and hands the
    // timeout over to the WebSocket handshake.
    beast::get_lowest_layer(ws_).expires_after(options_.timeout);
    beast::error_code ec;
    // Resolution is synchronous and runs on the io thread.
    auto endpoints = resolver_.resolve(options_.host, std::to_string(options_.port), ec);
    if (ec) return handshake_failed(0, "resolve: " + ec.message());
    beast::get_lowest_layer(ws_).async_connect(
        endpoints, [self = this->shared_from_this()](beast::error_code e, const auto&) {
          if (e) return self->handshake_failed(0, "connect: " + e.message());
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
          self->after_connect();
        });
  }

  void after_connect() {
    if constexpr (kTls) {
      SSL* ssl = ws_.next_layer().native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      if (X509_VERIFY_PARAM_set1_ip_asc(param, options_.host.c_str()) != 1) {
        X509_VERIFY_PARAM_set1_host(param, options_.host.c_str(), 0);
        SSL_set_tlsext_host_name(ssl, options_.host.c_str());
      }
      ws_.next_layer().async_handshake(
          ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code e) {
            if (e) return self->handshake_failed(0, "TLS handshake: " + e.message());
            self->upgrade();
          });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    // The tcp_stream deadline is turned off because the WebSocket timeouts set next now govern the
    // stream.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.timeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // Incoming messages larger than max_frame fail the read, which ends the connection through
    // fail().
    ws_.read_message_max(options_.max_frame);
    std::string bearer = options_.bearer;
    auto headers = options_.headers;
    // The decorator captures copies of the bearer token and the headers, so the lambda owns its
    // own data.
    ws_.set_option(
        websocket::stream_base::decorator([bearer, headers](websocket::request_type& req) {
          if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
          for (const auto& [name, value] : headers) req.set(name, value);
        }));
    std::string host = options_.host + ":" + std::to_string(options_.port);
    // response_ is a member, so its status is available in the callback even on failure; a
    // rejected upgrade reports, for example, 401 as http_status.
    ws_.async_handshake(response_, host, options_.target,
                        [self = this->shared_from_this()](beast::error_code e) {
                          int status = self->response_.result_int();
                          if (e) return self->handshake_failed(status, "handshake: " + e.message());
                          self->state_->finish_handshake(true, status, {});
                          self->read_next();
                        });
  }

  // done_ makes later send, close and write calls do nothing once the handshake has failed.
  void handshake_failed(int status, const std::string& why) {
    done_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    state_->finish_handshake(false, status, why);
  }

  void read_next() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code e, std::size_t) {
      // websocket::error::closed means the server sent a close frame, and its code is taken from
      // ws_.reason().
      if (e == websocket::error::closed) {
        self->done_ = true;
        return self->state_->end(true, self->ws_.reason().code, "closed by the server");
      }
      if (e) return self->fail(e.message());
      // The frame is binary exactly when the stream did not mark it as text. The buffer is emptied
      // afterwards, so every message starts fresh.
      self->state_->add({beast::buffers_to_string(self->buffer_.data()), !self->ws_.got_text()});
      self->buffer_.consume(self->buffer_.size());
      self->read_next();
    });
  }

  void write_next() {
    if (done_) return;
    if (queue_.empty()) {
      if (closing_) start_close();
      return;
    }
    writing_ = true;
    ws_.binary(queue_.front().second);
    ws_.async_write(net::buffer(*queue_.front().first),
                    [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                      // writing_ is cleared before the error check, so after a failure the flag no
                      // longer blocks anything.
                      self->writing_ = false;
                      if (e) return self->fail(e.message());
                      if (self->queue_.empty()) return;
                      self->queue_.pop_front();
                      self->write_next();
                    });
  }

  void start_close() {
    // Setting writing_ keeps sends posted after the close in the queue instead of writing them
    // after the close frame.
    writing_ = true;
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](beast::error_code e) {
                      if (e) return self->fail(e.message());
                      // The read that is still pending sees the server's close frame.
                    });
  }

  // Closing the socket cancels the pending read and write. Their handlers then see errors, and
  // end() ignores those repeated reports.
  void fail(const std::string& why) {
    done_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    state_->end(false, 0, why);
  }

  std::shared_ptr<WsTestClient::State> state_;
  ssl::context* tls_;
  WsClientOptions options_;
  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::shared_ptr<const std::string>, bool>> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool done_ = false;
};

// The TLS settings of a client: the given CA only, peer verification on.
std::unique_ptr<ssl::context> client_tls(const std::string& ca_file, std::string& error) {
  // Only the given CA file is loaded, with no system store, so the simulator's certificate must
  // chain to that CA.
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  beast::error_code ec;
  ctx->load_verify_file(ca_file, ec);
  if (ec) {
    error = "CA file " + ca_file + ": " + ec.message();
    return nullptr;
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

// The TLS context must outlive the connection's stream; it rides along with it.
template <class Base>
struct WithTls : Base {
  // The base receives a raw pointer to the context, and this unique_ptr member keeps that context
  // owned by the same object.
  template <class... Args>
  WithTls(std::unique_ptr<ssl::context> ctx, Args&&... args)
      : Base(std::forward<Args>(args)..., ctx.get()), tls(std::move(ctx)) {}
  std::unique_ptr<ssl::context> tls;
};

}  // namespace

WsTestClient::WsTestClient(WsClientOptions options)
    : state_(std::make_shared<State>()), runner_(std::make_unique<Runner>()) {
  if (options.tls) {
    std::string error;
    auto ctx = client_tls(options.ca_file, error);
    // On a CA error no connection is made, so connection_ stays null: sends return false, close
    // does nothing, and the destructor returns at once.
    if (!ctx) {
      state_->finish_handshake(false, 0, error);
      return;
    }
    connection_ = std::make_shared<WithTls<ClientConnection<beast::ssl_stream<beast::tcp_stream>>>>(
        std::move(ctx), runner_->ioc, state_);
  } else {
    connection_ =
        std::make_shared<ClientConnection<beast::tcp_stream>>(runner_->ioc, state_, nullptr);
  }
  connection_->start(options, runner_->thread);
  std::unique_lock lock(state_->mutex);
  // One second is added to the stream's own timeout so its specific error normally arrives before
  // this generic one.
  if (!state_->cv.wait_for(lock, options.timeout + std::chrono::seconds(1),
                           [&] { return state_->handshake_done; })) {
    // The lock is released first because finish_handshake takes the same, non-recursive mutex.
    lock.unlock();
    state_->finish_handshake(false, 0, "no handshake in time");
  }
}

WsTestClient::~WsTestClient() {
  if (!connection_) return;
  // abort posts fail(), which closes the socket and sets ended, and the wait gives that up to one
  // second.
  connection_->abort();
  std::unique_lock lock(state_->mutex);
  state_->cv.wait_for(lock, std::chrono::seconds(1), [&] { return state_->ended; });
  lock.unlock();
  // Timers of the stream may still be pending: the thread is stopped, not waited out, and
  // the handlers it leaves go with the io_context.
  runner_->ioc.stop();
  if (runner_->thread.joinable()) runner_->thread.join();
  // The connection refers to the runner's io_context, so it is released before the runner.
  connection_.reset();
  runner_.reset();
}

bool WsTestClient::ok() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshake_ok;
}

std::string WsTestClient::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

int WsTestClient::http_status() const {
  std::lock_guard lock(state_->mutex);
  return state_->http_status;
}

bool WsTestClient::send_text(std::string text) {
  // A closed connection, or one whose handshake failed, rejects the send at once and returns
  // false.
  if (!connection_ || closed()) return false;
  connection_->send(std::make_shared<const std::string>(std::move(text)), false);
  return true;
}

bool WsTestClient::send_binary(std::string data) {
  if (!connection_ || closed()) return false;
  connection_->send(std::make_shared<const std::string>(std::move(data)), true);
  return true;
}

std::optional<WsFrame> WsTestClient::next_frame(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // Frames already queued are still handed out after the connection has ended; nullopt comes only
  // when the queue is empty.
  state_->cv.wait_for(lock, timeout, [&] { return !state_->frames.empty() || state_->ended; });
  if (state_->frames.empty()) return std::nullopt;
  WsFrame frame = std::move(state_->frames.front());
  state_->frames.pop_front();
  return frame;
}

std::optional<json> WsTestClient::next_json(std::chrono::milliseconds timeout,
                                            const std::function<bool(const json&)>& want) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    auto frame = next_frame(left);
    if (!frame) return std::nullopt;
    // Frames that fail to parse, that are not JSON objects or that want rejects are consumed and
    // dropped, and the loop waits for the next frame with the time that remains.
    json parsed = json::parse(frame->payload, nullptr, false);
    if (parsed.is_object() && (!want || want(parsed))) return parsed;
  }
}

std::optional<json> WsTestClient::call(const std::string& action, const json& params,
                                       const json& echo, std::chrono::milliseconds timeout) {
  // The reply is matched by echo, so echo should be a value that no other pending request uses.
  json request = {{"action", action}, {"params", params}, {"echo", echo}};
  if (!send_text(request.dump())) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  std::optional<json> found;
  // Each wakeup rescans the whole queue and removes only the matching reply. Events that arrive
  // before or around it stay queued for next_frame. A frame needs both the same echo and a
  // "status" field to match.
  state_->cv.wait_for(lock, timeout, [&] {
    for (auto it = state_->frames.begin(); it != state_->frames.end(); ++it) {
      json parsed = json::parse(it->payload, nullptr, false);
      if (parsed.is_object() && parsed.contains("echo") && parsed["echo"] == echo &&
          parsed.contains("status")) {
        found = std::move(parsed);
        state_->frames.erase(it);
        return true;
      }
    }
    // Ending the scan when the connection ends makes a lost connection return nullopt at once
    // instead of waiting out the timeout.
    return state_->ended;
  });
  return found;
}

std::size_t WsTestClient::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->frames.size();
}

bool WsTestClient::wait_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->ended; });
}

bool WsTestClient::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

bool WsTestClient::got_close_frame() const {
  std::lock_guard lock(state_->mutex);
  return state_->close_frame;
}

int WsTestClient::close_code() const {
  std::lock_guard lock(state_->mutex);
  return state_->close_code;
}

void WsTestClient::close() {
  if (!connection_ || closed()) return;
  connection_->close();
  // Waits up to two seconds for the server's close frame, seen by the pending read, or for an
  // error to end the connection.
  wait_closed(std::chrono::seconds(2));
}

}  // namespace tarnwick::test
