#include "sim/onebot_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "sim/onebot_dialler.h"
#include "sim/onebot_frames.h"
#include "sim/onebot_server_impl.h"

namespace tarnwick::sim {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kGoodbyeWait = 1000ms;
constexpr auto kControlWait = 5s;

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

// Posts fn to the server's thread and blocks for its result. It returns 0 before start, after
// stop, or when the answer takes longer than five seconds. The task is held by a shared pointer,
// so a call that times out can still run later without touching a freed task.
std::size_t OneBotServer::Impl::on_thread(std::function<std::size_t()> fn) {
  if (!started || stopped) return 0;
  auto task = std::make_shared<std::packaged_task<std::size_t()>>(std::move(fn));
  auto result = task->get_future();
  net::post(ioc, [task] { (*task)(); });
  if (result.wait_for(kControlWait) != std::future_status::ready) return 0;
  return result.get();
}

void OneBotServer::Impl::deliver(const std::vector<IncomingMessage>& batch) {
  // The batch is copied into the posted lambda, because the caller's vector need not live until
  // the lambda runs.
  net::post(ioc, [this, batch] {
    if (stopping || peers.empty()) return;
    auto roster = state.roster();
    MessageFormat format = onebot.config().format;
    for (const IncomingMessage& m : batch) {
      auto it = roster->by_uin.find(m.from_uin);
      // A sender missing from the roster gets an empty nickname.
      std::string nick = it == roster->by_uin.end() ? "" : roster->friends[it->second].nick;
      OutFrame frame =
          text_frame(frame_text(private_message_event(m, nick, state.account().uin, format)));
      // The loop runs over a copy of peers, so changes to the peer set made while pushing do not
      // disturb it.
      for (const auto& peer : std::set(peers))
        if (peer->carries_events()) peer->push(frame);
    }
  });
}

void OneBotServer::Impl::accept_next(tcp::acceptor& acceptor, bool use_tls) {
  acceptor.async_accept(ioc, [this, &acceptor, use_tls](beast::error_code ec, tcp::socket socket) {
    // operation_aborted comes from closing the acceptor; no new accept is armed, and the chain
    // ends there.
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
      serve_tls(*this, std::move(socket));
    else
      serve_plain(*this, std::move(socket));
    // Rearms right after handing off the socket, so the listener keeps accepting while the
    // handshake goes on elsewhere.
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
  // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are turned off.
  s.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  s.tls.use_certificate_chain(net::buffer(cert_pem), ec);
  if (!ec) s.tls.use_private_key(net::buffer(key_pem), ssl::context::pem, ec);
  if (ec) return "cannot load the server certificate: " + ec.message();
  // A port of 0 lets the system pick one. listen_on stores the bound port either way, and port()
  // and tls_port() report it.
  if (std::string e = listen_on(s.plain_acceptor, port, s.port); !e.empty()) return e;
  if (std::string e = listen_on(s.tls_acceptor, tls_port, s.tls_port); !e.empty()) return e;
  s.accept_next(s.plain_acceptor, false);
  s.accept_next(s.tls_acceptor, true);
  // The work guard keeps ioc.run from returning while no handler is pending; stop resets it so the
  // loop can wind down.
  s.work.emplace(s.ioc.get_executor());
  s.state.set_message_listener(
      [impl = impl_.get()](const std::vector<IncomingMessage>& batch) { impl->deliver(batch); });
  s.thread = std::thread([&s] { s.ioc.run(); });
  // started is set only after everything above has succeeded, so after a failed start, on_thread
  // and stop do nothing.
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
    // Works on a copy of peers and returns how many peers it told to drop.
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
  // Unlike send_raw, the garbage goes to every peer, including those that carry no events.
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

// Each existing dialler is stopped and its attempts are added to the result, so a call with a port
// of 0 or below only stops dialling and reports those attempts. split_roles starts two diallers,
// one for events and one for the API; otherwise there is one for both.
std::size_t OneBotServer::dial(int port, bool split_roles, std::uint64_t self_id) {
  return impl_->on_thread([this, port, split_roles, self_id] {
    Impl& s = *impl_;
    std::size_t attempts = 0;
    for (const auto& dialler : s.diallers) {
      attempts += dialler->attempts();
      dialler->stop();
    }
    s.diallers.clear();
    if (port <= 0) return attempts;
    DialTarget target{port, "/", split_roles, self_id};
    std::vector<Channel> channels = split_roles ? std::vector<Channel>{Channel::event, Channel::api}
                                                : std::vector<Channel>{Channel::both};
    for (Channel channel : channels) {
      s.diallers.push_back(std::make_shared<Dialler>(s, target, channel));
      s.diallers.back()->connect();
    }
    return attempts;
  });
}

std::size_t OneBotServer::send_raw(const std::vector<std::string>& frames) {
  std::vector<OutFrame> out;
  out.reserve(frames.size());
  for (const std::string& frame : frames) out.push_back(text_frame(frame));
  return impl_->on_thread([this, out = std::move(out)] {
    std::size_t reached = 0;
    for (const auto& peer : std::set(impl_->peers)) {
      if (!peer->carries_events()) continue;
      for (const OutFrame& frame : out) peer->push(frame);
      ++reached;
    }
    return reached;
  });
}

std::size_t OneBotServer::release_held() {
  return impl_->on_thread([this] {
    std::size_t released = 0;
    // The result is the total number of held frames the peers released.
    for (const auto& peer : std::set(impl_->peers)) released += peer->release_held();
    return released;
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
  // Closing the acceptors and saying goodbye are posted to the server's thread, which runs every
  // other handler that touches them.
  net::post(s.ioc, [&s] {
    s.stopping = true;
    for (const auto& dialler : s.diallers) dialler->stop();
    beast::error_code ignored;
    s.plain_acceptor.close(ignored);
    s.tls_acceptor.close(ignored);
    for (const auto& peer : std::set(s.peers)) peer->say_goodbye();
  });
  s.work.reset();
  // Waits up to a second, polling every 5 ms, for connections to close after the goodbye, then
  // stops the io_context whatever is still open.
  auto deadline = std::chrono::steady_clock::now() + kGoodbyeWait;
  while (s.open.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  s.ioc.stop();
  s.thread.join();
  s.stopped = true;
  s.peers.clear();
}

}  // namespace tarnwick::sim
