#include "onebot/client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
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
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "onebot/api_calls.h"

namespace tarnwick::onebot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;
using SteadyClock = std::chrono::steady_clock;

namespace {

// How an attempt or a connection ended.
enum class EndReason { kNetwork, kRefused, kUntrusted, kQuiet };

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

bool is_certificate_failure(const error_code& ec) {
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

}  // namespace

// One connection attempt and, when it opens, the connection. Its asynchronous operations hold
// it alive; the client keeps the current one and ignores whatever an old one reports.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void run() = 0;
  virtual void write(std::string frame) = 0;
  virtual void close() = 0;
};

// What a session needs of the client; every call on the client's thread.
class SessionOwner {
 public:
  virtual void opened(const std::shared_ptr<SessionBase>& session) = 0;
  virtual void frame_arrived(const std::shared_ptr<SessionBase>& session,
                             std::string_view text) = 0;
  virtual void ended(const std::shared_ptr<SessionBase>& session, EndReason reason) = 0;
  virtual const ClientSettings& settings() const = 0;
  virtual asio::io_context& ioc() = 0;

 protected:
  ~SessionOwner() = default;
};

class Client::Impl : public SessionOwner {
 public:
  Impl(ClientSettings settings, ClientCallbacks callbacks)
      : settings_(std::move(settings)),
        callbacks_(std::move(callbacks)),
        retry_timer_(ioc_),
        quiet_timer_(ioc_),
        random_(std::random_device{}()) {}

  ~Impl() { stop(); }

  void start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (thread_.joinable() || stopped_) return;
    {
      std::lock_guard lock(post_mutex_);
      if (!accepting_) return;
    }
    work_.emplace(asio::make_work_guard(ioc_));
    asio::post(ioc_, [this] { begin_attempt(); });
    thread_ = std::thread([this] { ioc_.run(); });
  }

  void stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    {
      std::lock_guard lock(post_mutex_);
      accepting_ = false;
    }
    if (thread_.joinable()) {
      asio::post(ioc_, [this] {
        shut_down();
        ioc_.stop();
      });
      thread_.join();
    }
    shut_down();
    // Calls posted before `accepting_` fell but not yet run: they fail now (with kStopped),
    // on this thread, since the client's has ended.
    ioc_.restart();
    ioc_.poll();
  }

  void call(const std::string& action, const nlohmann::json& params,
            std::function<void(CallResult)> done) {
    std::unique_lock lock(post_mutex_);
    if (!accepting_) {
      lock.unlock();
      done(CallResult{CallFailure::kStopped});
      return;
    }
    asio::post(ioc_, [this, action, params, done = std::move(done)]() mutable {
      start_call(action, params, std::move(done));
    });
  }

  void opened(const std::shared_ptr<SessionBase>& session) override;
  void frame_arrived(const std::shared_ptr<SessionBase>& session, std::string_view text) override;
  void ended(const std::shared_ptr<SessionBase>& session, EndReason reason) override;
  const ClientSettings& settings() const override { return settings_; }
  asio::io_context& ioc() override { return ioc_; }

 private:
  struct PendingCall {
    std::string frame;
    std::function<void(CallResult)> done;
    std::unique_ptr<asio::steady_timer> deadline;
    bool written = false;
  };

  void begin_attempt();
  void start_call(const std::string& action, const nlohmann::json& params,
                  std::function<void(CallResult)> done);
  void finish_call(const std::string& echo, CallResult result);
  void arm_quiet_timer();
  void report(LinkState state, int retry_in_ms = 0) {
    if (callbacks_.on_status) callbacks_.on_status({state, retry_in_ms});
  }

  // Ends everything on the client's thread (or after it ended).
  void shut_down() {
    stopped_ = true;
    if (session_) {
      session_->close();
      session_.reset();
    }
    retry_timer_.cancel();
    quiet_timer_.cancel();
    std::map<std::string, PendingCall> calls;
    calls.swap(calls_);
    for (auto& [echo, call] : calls) {
      if (call.deadline) call.deadline->cancel();
      call.done(CallResult{CallFailure::kStopped});
    }
  }

  ClientSettings settings_;
  ClientCallbacks callbacks_;
  // Declared first among the asynchronous parts: destroyed last, after the handlers it still
  // holds (which keep sessions alive) are gone.
  asio::io_context ioc_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  // Calls are posted under this lock while `accepting_`; stop() ends that first, so that no
  // call is posted after its last run of the queue.
  std::mutex post_mutex_;
  bool accepting_ = true;
  // start() and stop() may come from different threads.
  std::mutex lifecycle_mutex_;

  // State of the client's thread.
  std::shared_ptr<SessionBase> session_;
  bool open_ = false;
  int failures_ = 0;
  asio::steady_timer retry_timer_;
  asio::steady_timer quiet_timer_;
  SteadyClock::time_point last_frame_;
  std::int64_t quiet_limit_ms_ = 0;
  std::map<std::string, PendingCall> calls_;
  std::deque<std::string> unsent_;  // echoes of calls waiting for a connection
  std::uint64_t next_echo_ = 1;
  std::minstd_rand random_;
};

namespace {

template <class Next>
class Session : public SessionBase {
 public:
  // `tls_context` (for wss://) must outlive the stream, so the session holds it.
  Session(SessionOwner& client, std::shared_ptr<ssl::context> tls_context,
          websocket::stream<Next> ws)
      : client_(client),
        tls_context_(std::move(tls_context)),
        resolver_(client.ioc()),
        ws_(std::move(ws)) {}

  void run() override {
    const Endpoint& endpoint = client_.settings().endpoint;
    beast::get_lowest_layer(ws_).expires_after(
        std::chrono::milliseconds(client_.settings().connect_timeout_ms));
    if (is_ip_literal(endpoint.host)) {
      tcp::endpoint target(asio::ip::make_address(endpoint.host),
                           static_cast<unsigned short>(std::stoi(endpoint.port)));
      beast::get_lowest_layer(ws_).async_connect(
          target, [self = self()](const error_code& ec) { self->connected(ec); });
      return;
    }
    resolver_.async_resolve(
        endpoint.host, endpoint.port,
        [self = self()](const error_code& ec, const tcp::resolver::results_type& results) {
          if (ec) return self->fail(EndReason::kNetwork);
          beast::get_lowest_layer(self->ws_).async_connect(
              results, [self](const error_code& e, const tcp::endpoint&) { self->connected(e); });
        });
  }

  void write(std::string frame) override {
    outbox_.push_back(std::move(frame));
    if (outbox_.size() == 1) write_next();
  }

  void close() override {
    closed_ = true;
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  std::shared_ptr<Session> self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  void fail(EndReason reason) {
    if (closed_) return;
    close();
    client_.ended(shared_from_this(), reason);
  }

  void connected(const error_code& ec) {
    if (ec) return fail(EndReason::kNetwork);
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
    if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
      upgrade();
    } else {
      const std::string& host = client_.settings().endpoint.host;
      SSL* native = ws_.next_layer().native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(native);
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
      } else {
        SSL_set_tlsext_host_name(native, host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
      }
      ws_.next_layer().async_handshake(
          ssl::stream_base::client, [self = self()](const error_code& e) {
            if (!e) return self->upgrade();
            self->fail(is_certificate_failure(e) ? EndReason::kUntrusted : EndReason::kNetwork);
          });
    }
  }

  void upgrade() {
    const ClientSettings& settings = client_.settings();
    // The WebSocket keeps its own time-out for the handshake; afterwards the client's quiet
    // limit watches the connection.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeout.handshake_timeout = std::chrono::milliseconds(settings.connect_timeout_ms);
    timeout.idle_timeout = websocket::stream_base::none();
    ws_.set_option(timeout);
    ws_.read_message_max(settings.max_frame_bytes);
    std::string token = settings.token;
    ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
      req.set(http::field::user_agent, "Tarnwick");
      if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    }));
    ws_.async_handshake(response_, host_header(settings.endpoint), settings.endpoint.target,
                        [self = self()](const error_code& ec) {
                          if (!ec) return self->open();
                          auto status = self->response_.result();
                          bool refused = status == http::status::unauthorized ||
                                         status == http::status::forbidden;
                          self->fail(refused ? EndReason::kRefused : EndReason::kNetwork);
                        });
  }

  void open() {
    if (closed_) return;
    ws_.text(true);
    client_.opened(shared_from_this());
    read_next();
  }

  void read_next() {
    if (closed_) return;
    ws_.async_read(buffer_, [self = self()](const error_code& ec, std::size_t) {
      if (ec) return self->fail(EndReason::kNetwork);
      auto data = self->buffer_.cdata();
      std::string_view text(static_cast<const char*>(data.data()), data.size());
      self->client_.frame_arrived(self, text);
      self->buffer_.consume(self->buffer_.size());
      self->read_next();
    });
  }

  void write_next() {
    if (closed_ || outbox_.empty()) return;
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = self()](const error_code& ec, std::size_t) {
                      if (ec) return self->fail(EndReason::kNetwork);
                      self->outbox_.pop_front();
                      self->write_next();
                    });
  }

  SessionOwner& client_;
  std::shared_ptr<ssl::context> tls_context_;
  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool closed_ = false;
};

}  // namespace

void Client::Impl::begin_attempt() {
  if (stopped_) return;
  report(LinkState::kConnecting);
  open_ = false;
  if (settings_.endpoint.tls) {
    using Next = beast::ssl_stream<beast::tcp_stream>;
    std::shared_ptr<ssl::context> context = make_ssl_context(settings_.ca_file);
    session_ = std::make_shared<Session<Next>>(
        *this, context, websocket::stream<Next>(beast::tcp_stream(ioc_), *context));
  } else {
    session_ = std::make_shared<Session<beast::tcp_stream>>(
        *this, nullptr, websocket::stream<beast::tcp_stream>(beast::tcp_stream(ioc_)));
  }
  session_->run();
}

void Client::Impl::opened(const std::shared_ptr<SessionBase>& session) {
  if (session != session_ || stopped_) return;
  open_ = true;
  failures_ = 0;
  quiet_limit_ms_ = settings_.quiet_limit_ms;
  last_frame_ = SteadyClock::now();
  arm_quiet_timer();
  report(LinkState::kConnected);
  // Calls that waited for a connection go out in the order they were made.
  while (!unsent_.empty()) {
    auto it = calls_.find(unsent_.front());
    unsent_.pop_front();
    if (it == calls_.end()) continue;
    it->second.written = true;
    session_->write(it->second.frame);
  }
  if (callbacks_.on_connected) callbacks_.on_connected();
}

void Client::Impl::frame_arrived(const std::shared_ptr<SessionBase>& session,
                                 std::string_view text) {
  if (session != session_ || stopped_) return;
  last_frame_ = SteadyClock::now();
  // Moving the deadline with every frame costs a timer update but no wake-up of its own: the
  // thread is awake for the frame anyway, and the timer fires only on a quiet connection.
  arm_quiet_timer();
  Frame frame = read_frame(text);
  switch (frame.kind) {
    case FrameKind::kApiAnswer: {
      auto it = calls_.find(frame.answer.echo);
      if (it == calls_.end() || !it->second.written) return;
      CallResult result;
      result.retcode = frame.answer.retcode;
      result.failure = frame.answer.ok ? CallFailure::kNone : CallFailure::kRetcode;
      result.data = std::move(frame.answer.data);
      finish_call(frame.answer.echo, std::move(result));
      return;
    }
    case FrameKind::kHeartbeat:
      if (frame.interval_ms > 0 && 2 * frame.interval_ms != quiet_limit_ms_) {
        quiet_limit_ms_ = 2 * frame.interval_ms;
        arm_quiet_timer();
      }
      return;
    case FrameKind::kPrivateMessage:
      if (callbacks_.on_message) callbacks_.on_message(frame.message);
      return;
    default:
      return;
  }
}

void Client::Impl::ended(const std::shared_ptr<SessionBase>& session, EndReason reason) {
  if (session != session_ || stopped_) return;
  session_.reset();
  quiet_timer_.cancel();
  bool was_open = open_;
  open_ = false;

  // A call that went out may have been carried out: it is never sent again.
  std::vector<std::string> lost;
  for (auto& [echo, call] : calls_) {
    if (call.written) lost.push_back(echo);
  }
  for (const std::string& echo : lost) finish_call(echo, CallResult{CallFailure::kConnectionLost});

  if (reason == EndReason::kRefused) {
    // The same token would be refused again.
    report(LinkState::kRefused);
    return;
  }
  ++failures_;
  int delay = reconnect_delay_ms(settings_.reconnect, failures_, random_());
  LinkState state = was_open                          ? LinkState::kLost
                    : reason == EndReason::kUntrusted ? LinkState::kUntrusted
                                                      : LinkState::kUnreachable;
  report(state, delay);
  retry_timer_.expires_after(std::chrono::milliseconds(delay));
  retry_timer_.async_wait([this](const error_code& ec) {
    if (!ec) begin_attempt();
  });
}

void Client::Impl::arm_quiet_timer() {
  // Fires when the connection has been quiet too long.
  auto deadline = last_frame_ + std::chrono::milliseconds(quiet_limit_ms_);
  quiet_timer_.expires_at(deadline);
  quiet_timer_.async_wait([this](const error_code& ec) {
    if (ec || !open_ || !session_) return;
    if (SteadyClock::now() < last_frame_ + std::chrono::milliseconds(quiet_limit_ms_)) {
      return arm_quiet_timer();
    }
    std::shared_ptr<SessionBase> session = session_;
    session->close();
    ended(session, EndReason::kQuiet);
  });
}

void Client::Impl::start_call(const std::string& action, const nlohmann::json& params,
                              std::function<void(CallResult)> done) {
  if (stopped_) return done(CallResult{CallFailure::kStopped});
  if (calls_.size() >= settings_.max_pending_calls) {
    return done(CallResult{CallFailure::kQueueFull});
  }
  std::string echo = "tarnwick-" + std::to_string(next_echo_++);
  PendingCall& call = calls_[echo];
  call.frame = request_frame(action, params, echo);
  call.done = std::move(done);
  call.deadline = std::make_unique<asio::steady_timer>(ioc_);
  call.deadline->expires_after(std::chrono::milliseconds(settings_.call_timeout_ms));
  call.deadline->async_wait([this, echo](const error_code& ec) {
    if (!ec) finish_call(echo, CallResult{CallFailure::kNoAnswer});
  });
  if (open_ && session_) {
    call.written = true;
    session_->write(call.frame);
  } else {
    unsent_.push_back(echo);
  }
}

void Client::Impl::finish_call(const std::string& echo, CallResult result) {
  auto it = calls_.find(echo);
  if (it == calls_.end()) return;
  std::function<void(CallResult)> done = std::move(it->second.done);
  if (it->second.deadline) it->second.deadline->cancel();
  if (!it->second.written) std::erase(unsent_, echo);
  calls_.erase(it);
  done(std::move(result));
}

Client::Client(ClientSettings settings, ClientCallbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(callbacks))) {}

Client::~Client() = default;

void Client::start() {
  impl_->start();
}

void Client::stop() {
  impl_->stop();
}

void Client::call(const std::string& action, const nlohmann::json& params,
                  std::function<void(CallResult)> done) {
  impl_->call(action, params, std::move(done));
}

CallResult Client::call_and_wait(const std::string& action, const nlohmann::json& params) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  std::future<CallResult> future = promise->get_future();
  impl_->call(action, params, [promise](CallResult result) { promise->set_value(result); });
  // Every posted call is run or failed by stop(); were one dropped, its promise would break.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return CallResult{CallFailure::kStopped};
  }
}

}  // namespace tarnwick::onebot
