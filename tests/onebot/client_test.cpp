// The OneBot client against small WebSocket servers inside the test, each built to show one
// behaviour that a well-mannered implementation never exhibits: a call nobody answers, a
// connection that ends under an outstanding call, an oversized frame, a refused handshake,
// a handshake that never finishes.

#include "onebot/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace tarnwick::onebot {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Ws = websocket::stream<tcp::socket>;

using test::wait_until;

// Accepts connections one after the other on a loopback port and hands each socket to
// `serve` (which returns when it is done with the connection).
class TinyServer {
 public:
  explicit TinyServer(std::function<void(tcp::socket&, int)> serve)
      : acceptor_(ioc_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
        serve_(std::move(serve)) {
    thread_ = std::thread([this] {
      for (int n = 1;; ++n) {
        tcp::socket socket(ioc_);
        beast::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        connections_ = n;
        serve_(socket, n);
      }
    });
  }
  ~TinyServer() {
    stopping_ = true;
    beast::error_code ignored;
    // Wakes accept() with a connection of our own.
    tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  int connections() const { return connections_; }

 private:
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::function<void(tcp::socket&, int)> serve_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Echo and action of a request frame, cut out without a JSON parser of the test's own.
std::string member_text(const std::string& frame, const std::string& name) {
  std::string key = "\"" + name + "\":\"";
  std::size_t start = frame.find(key);
  if (start == std::string::npos) return {};
  start += key.size();
  return frame.substr(start, frame.find('"', start) - start);
}

struct Recorder {
  std::mutex mutex;
  std::vector<LinkStatus> statuses;
  std::vector<std::string> seen_by_server;

  ClientCallbacks callbacks() {
    ClientCallbacks c;
    c.on_status = [this](const LinkStatus& s) {
      std::lock_guard lock(mutex);
      statuses.push_back(s);
    };
    return c;
  }
  bool saw(LinkState state) {
    std::lock_guard lock(mutex);
    for (const LinkStatus& s : statuses) {
      if (s.state == state) return true;
    }
    return false;
  }
  void server_saw(const std::string& frame) {
    std::lock_guard lock(mutex);
    seen_by_server.push_back(frame);
  }
  std::size_t server_count() {
    std::lock_guard lock(mutex);
    return seen_by_server.size();
  }
};

ClientSettings settings_for(int port) {
  ClientSettings s;
  s.endpoint = {false, "127.0.0.1", std::to_string(port), "/"};
  s.call_timeout_ms = 300;
  s.reconnect = {50, 200};
  return s;
}

TEST(OneBotClient, CallsAreMatchedByEchoAndUnansweredOnesFailInTime) {
  Recorder rec;
  std::string authorization;
  TinyServer server([&](tcp::socket& socket, int) {
    Ws ws(std::move(socket));
    beast::error_code ec;
    http::request<http::string_body> req;
    beast::flat_buffer buf;
    http::read(ws.next_layer(), buf, req, ec);
    authorization = std::string(req[http::field::authorization]);
    ws.accept(req, ec);
    while (!ec) {
      beast::flat_buffer in;
      ws.read(in, ec);
      if (ec) return;
      std::string frame = beast::buffers_to_string(in.data());
      rec.server_saw(frame);
      std::string echo = member_text(frame, "echo");
      if (member_text(frame, "action") == "get_login_info") {
        // A stranger's answer first, then the real one.
        ws.write(boost::asio::buffer(std::string(R"({"status":"ok","retcode":0,"echo":"x"})")), ec);
        ws.write(boost::asio::buffer(R"({"status":"ok","retcode":0,"data":{"user_id":5},)"
                                     R"("echo":")" +
                                     echo + "\"}"),
                 ec);
      } else if (member_text(frame, "action") == "send_private_msg") {
        ws.write(boost::asio::buffer(R"({"status":"failed","retcode":100,"echo":")" + echo + "\"}"),
                 ec);
      }
      // Anything else is never answered.
    }
  });
  ClientSettings s = settings_for(server.port());
  s.token = "tok";
  Client client(s, rec.callbacks());
  client.start();

  CallResult info = client.call_and_wait("get_login_info", nullptr);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.data["user_id"], 5);
  EXPECT_EQ(authorization, "Bearer tok");

  CallResult silent = client.call_and_wait("get_friend_list", nullptr);
  EXPECT_EQ(silent.failure, CallFailure::kNoAnswer);
  CallResult failed = client.call_and_wait("send_private_msg", nullptr);
  EXPECT_EQ(failed.failure, CallFailure::kRetcode);
  EXPECT_EQ(failed.retcode, 100);
  // One connection throughout: an unanswered call does not end it.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_FALSE(rec.saw(LinkState::kLost));
  client.stop();
}

// Answers get_login_info at once and nothing else.
void answer_login_info_only(tcp::socket& socket, int) {
  Ws ws(std::move(socket));
  beast::error_code ec;
  ws.accept(ec);
  while (!ec) {
    beast::flat_buffer in;
    ws.read(in, ec);
    if (ec) return;
    std::string frame = beast::buffers_to_string(in.data());
    if (member_text(frame, "action") != "get_login_info") continue;
    ws.write(boost::asio::buffer(R"({"status":"ok","retcode":0,"data":{},"echo":")" +
                                 member_text(frame, "echo") + "\"}"),
             ec);
  }
}

TEST(OneBotClient, EachUnansweredCallFailsAtItsOwnDeadlineWhateverIsAnsweredBetween) {
  // The calls share one timer: an answer to a call in between, or a table that stood empty
  // for a while, must move no call's time-out, neither earlier nor away.
  Recorder rec;
  TinyServer server(answer_login_info_only);
  ClientSettings s = settings_for(server.port());
  Client client(s, rec.callbacks());
  client.start();
  ASSERT_TRUE(client.call_and_wait("get_login_info", nullptr).ok());

  struct Outcome {
    int call;
    CallFailure failure;
    std::chrono::steady_clock::duration waited;
  };
  std::mutex mutex;
  std::vector<Outcome> outcomes;
  auto make = [&](int n, const char* action) {
    const auto start = std::chrono::steady_clock::now();
    client.call(action, nullptr, [&, n, start](CallResult r) {
      std::lock_guard lock(mutex);
      outcomes.push_back({n, r.failure, std::chrono::steady_clock::now() - start});
    });
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return outcomes.size();
  };
  make(1, "get_friend_list");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  make(2, "get_login_info");
  make(3, "get_friend_list");
  ASSERT_TRUE(wait_until([&] { return count() == 3; }, 10000));
  // The table is empty now; a call made later still gets its time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  make(4, "get_friend_list");
  ASSERT_TRUE(wait_until([&] { return count() == 4; }, 10000));

  std::lock_guard lock(mutex);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].call, 2);
  EXPECT_EQ(outcomes[0].failure, CallFailure::kNone);
  const int unanswered[] = {1, 3, 4};
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].call, unanswered[i - 1]);
    EXPECT_EQ(outcomes[i].failure, CallFailure::kNoAnswer) << "call " << outcomes[i].call;
    EXPECT_GE(outcomes[i].waited, std::chrono::milliseconds(s.call_timeout_ms))
        << "call " << outcomes[i].call;
  }
  client.stop();
}

TEST(OneBotClient, ACallCutOffByALostConnectionFailsAndIsNotSentAgain) {
  Recorder rec;
  TinyServer server([&](tcp::socket& socket, int n) {
    Ws ws(std::move(socket));
    beast::error_code ec;
    ws.accept(ec);
    beast::flat_buffer in;
    while (!ec) {
      ws.read(in, ec);
      if (ec) return;
      rec.server_saw(beast::buffers_to_string(in.data()));
      in.consume(in.size());
      // The first connection ends under the first call, without a close frame.
      if (n == 1) return;
    }
  });
  ClientSettings s = settings_for(server.port());
  s.call_timeout_ms = 5000;
  Client client(s, rec.callbacks());
  client.start();
  CallResult cut = client.call_and_wait("send_private_msg", nullptr);
  EXPECT_EQ(cut.failure, CallFailure::kConnectionLost);
  ASSERT_TRUE(wait_until([&] { return server.connections() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.server_count(), 1u);
  EXPECT_TRUE(rec.saw(LinkState::kLost));
  client.stop();
}

TEST(OneBotClient, OversizedFrameEndsTheConnectionAndTheClientComesBack) {
  Recorder rec;
  TinyServer server([&](tcp::socket& socket, int n) {
    Ws ws(std::move(socket));
    beast::error_code ec;
    ws.accept(ec);
    if (n == 1) ws.write(boost::asio::buffer(std::string(4096, 'x')), ec);
    beast::flat_buffer in;
    ws.read(in, ec);  // until the client goes
  });
  ClientSettings s = settings_for(server.port());
  s.max_frame_bytes = 1024;
  Client client(s, rec.callbacks());
  client.start();
  ASSERT_TRUE(wait_until([&] { return server.connections() == 2; }));
  EXPECT_TRUE(rec.saw(LinkState::kLost));
  client.stop();
}

// A server that answers every WebSocket handshake with 403.
void refuse_handshake(tcp::socket& socket, int) {
  beast::flat_buffer buf;
  http::request<http::string_body> req;
  beast::error_code ec;
  http::read(socket, buf, req, ec);
  http::response<http::string_body> res{http::status::forbidden, 11};
  res.body() = "wrong token";
  res.prepare_payload();
  http::write(socket, res, ec);
}

TEST(OneBotClient, RefusedHandshakeIsNotRetriedAndQueueIsBounded) {
  Recorder rec;
  TinyServer server(refuse_handshake);
  ClientSettings s = settings_for(server.port());
  s.max_pending_calls = 2;
  s.call_timeout_ms = 60000;
  Client client(s, rec.callbacks());
  // Calls made before any connection wait for one; past the bound they fail at once.
  std::atomic<int> stopped{0};
  for (int i = 0; i < 2; ++i) {
    client.call("get_login_info", nullptr, [&](CallResult r) {
      if (r.failure == CallFailure::kStopped) ++stopped;
    });
  }
  client.start();
  EXPECT_EQ(client.call_and_wait("get_login_info", nullptr).failure, CallFailure::kQueueFull);
  ASSERT_TRUE(wait_until([&] { return rec.saw(LinkState::kRefused); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(server.connections(), 1);
  client.stop();
  EXPECT_EQ(stopped, 2);
}

// A plain-text HTTP server that answers whatever comes with 404 and closes.
void answer_not_found(tcp::socket& socket, int) {
  char some[512];
  beast::error_code ec;
  socket.read_some(boost::asio::buffer(some), ec);
  std::string_view answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(answer), ec);
}

TEST(OneBotClient, AWrongPathAndWssToAPortWithoutTlsSayWhatIsWrong) {
  struct Case {
    const char* what;
    bool tls;
    LinkState expected;
  };
  const Case cases[] = {
      {"ws:// to a path the server does not have", false, LinkState::kNotFound},
      {"wss:// to a port that speaks no TLS", true, LinkState::kTlsFailed},
  };
  for (const Case& c : cases) {
    Recorder rec;
    TinyServer server(answer_not_found);
    ClientSettings s = settings_for(server.port());
    s.endpoint.tls = c.tls;
    Client client(s, rec.callbacks());
    client.start();
    EXPECT_TRUE(wait_until([&] { return rec.saw(c.expected); }, 5000)) << c.what;
    EXPECT_FALSE(rec.saw(LinkState::kUnreachable)) << c.what;
    client.stop();
  }
}

TEST(OneBotClient, ACallThatNeverFoundAConnectionSaysItWasNotSent) {
  Recorder rec;
  TinyServer server(refuse_handshake);
  Client client(settings_for(server.port()), rec.callbacks());
  client.start();
  ASSERT_TRUE(wait_until([&] { return rec.saw(LinkState::kRefused); }));
  // Unlike a call that went out and got no answer (kNoAnswer), this one can be repeated.
  EXPECT_EQ(client.call_and_wait("send_private_msg", nullptr).failure, CallFailure::kNoConnection);
  client.stop();
}

TEST(OneBotClient, StopEndsAHangingHandshakeAtOnce) {
  std::atomic<bool> release{false};
  TinyServer server([&](tcp::socket&, int) {
    // Takes the connection and says nothing.
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  Recorder rec;
  ClientSettings s = settings_for(server.port());
  s.connect_timeout_ms = 60000;
  s.call_timeout_ms = 60000;
  Client client(s, rec.callbacks());
  client.start();
  std::atomic<int> result{-1};
  std::thread caller(
      [&] { result = static_cast<int>(client.call_and_wait("get_login_info", nullptr).failure); });
  ASSERT_TRUE(wait_until([&] { return server.connections() == 1; }));
  auto start = std::chrono::steady_clock::now();
  client.stop();
  caller.join();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, static_cast<int>(CallFailure::kStopped));
  EXPECT_LT(took, std::chrono::seconds(5));
  // A stopped client answers at once.
  EXPECT_EQ(client.call_and_wait("get_login_info", nullptr).failure, CallFailure::kStopped);
  release = true;
}

TEST(OneBotClient, ANameLookupThatNeverAnswersEndsAtTheConnectLimitOrAtAStop) {
  std::atomic<int> lookups{0};
  ClientSettings s = settings_for(9);
  s.endpoint.host = "onebot.example";
  s.name_lookup = [&](const std::string& host, std::function<void(std::vector<std::string>)>) {
    EXPECT_EQ(host, "onebot.example");
    ++lookups;  // and never answers
  };
  {
    // The attempt ends when the connect limit says, and the next one starts after the pause.
    Recorder rec;
    s.connect_timeout_ms = 200;
    Client client(s, rec.callbacks());
    client.start();
    EXPECT_TRUE(wait_until([&] { return rec.saw(LinkState::kUnreachable) && lookups >= 2; }));
    client.stop();
  }
  {
    // Under a long limit, a stop ends the hanging lookup at once, and a waiting call with it.
    lookups = 0;
    Recorder rec;
    s.connect_timeout_ms = 60000;
    s.call_timeout_ms = 60000;
    Client client(s, rec.callbacks());
    client.start();
    std::atomic<int> result{-1};
    std::thread caller([&] {
      result = static_cast<int>(client.call_and_wait("get_login_info", nullptr).failure);
    });
    ASSERT_TRUE(wait_until([&] { return lookups == 1; }));
    auto start = std::chrono::steady_clock::now();
    client.stop();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result, static_cast<int>(CallFailure::kStopped));
    EXPECT_FALSE(rec.saw(LinkState::kUnreachable));
  }
}

TEST(OneBotClient, TheAddressesALookupFindsAreDialled) {
  TinyServer server([](tcp::socket& socket, int) {
    Ws ws(std::move(socket));
    beast::error_code ec;
    ws.accept(ec);
    beast::flat_buffer in;
    while (!ec) ws.read(in, ec);
  });
  Recorder rec;
  ClientSettings s = settings_for(server.port());
  s.endpoint.host = "onebot.example";
  s.name_lookup = [](const std::string&, std::function<void(std::vector<std::string>)> found) {
    // Answers from another thread; what is no address is passed over.
    std::thread([found] { found({"not an address", "127.0.0.1"}); }).detach();
  };
  Client client(s, rec.callbacks());
  client.start();
  EXPECT_TRUE(wait_until([&] { return rec.saw(LinkState::kConnected); }));
  client.stop();
}

}  // namespace
}  // namespace tarnwick::onebot
