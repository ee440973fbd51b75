// https requests against cpp-httplib serving the simulator's throwaway certificate.
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/web_request.h"
#include "raw_http_server.h"
#include "sim/tls_certs.h"
#include "temp_folder.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

// Runs a real TLS server on loopback, using a freshly made CA and server certificate. SetUp writes
// the PEM files and starts listening on its own thread. TearDown stops the server so that thread
// can be joined.
class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    folder_ = temp_.path();
    // The material is made anew for each test, so no system trust store can know its CA. A client
    // trusts it only through the file named in trusting().
    const sim::TlsResult tls = sim::make_tls_material();
    ASSERT_TRUE(tls.ok()) << tls.error;
    ca_file_ = folder_ + "/ca.pem";
    cert_file_ = folder_ + "/server.pem";
    key_file_ = folder_ + "/server.key";
    // An empty string from write_pem_file means the write succeeded.
    ASSERT_EQ(sim::write_pem_file(ca_file_, tls.material.ca_cert_pem), "");
    ASSERT_EQ(sim::write_pem_file(cert_file_, tls.material.server_cert_pem), "");
    ASSERT_EQ(sim::write_pem_file(key_file_, tls.material.server_key_pem), "");

    server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file_.c_str());
    ASSERT_TRUE(server_->is_valid());
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      // A Secure cookie may only travel over https, so seeing it in the jar shows the TLS path
      // handled cookies.
      res.set_header("Set-Cookie", "t=1; Secure");
      res.set_content("secure", "text/plain");
    });
    // The handler reads http_target_ when a request arrives, not when the route is registered.
    // That lets a test set the target after SetUp.
    server_->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(http_target_);
    });
    server_->Post("/seen", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen_mutex_);
      // httplib may serve requests on several threads, so the record is taken under the lock. A
      // distinct client port means a distinct connection, and SSL_session_reused shows an
      // abbreviated handshake.
      seen_.push_back({req.remote_port, req.ssl != nullptr && SSL_session_reused(req.ssl) == 1});
      res.set_content("seen", "text/plain");
    });
    // Binding first gives a known port, and the listening socket exists before the client dials.
    // The listen thread only has to accept.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  // stop() must come before join(), or listen_after_bind never returns and join blocks.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string https_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  HttpSettings trusting() const {
    HttpSettings settings;
    settings.ca_file = ca_file_;
    return settings;
  }

  struct Seen {
    int remote_port;
    bool resumed;
  };
  std::mutex seen_mutex_;
  std::vector<Seen> seen_;

  test::TempFolder temp_{"http-tls"};
  std::string folder_, ca_file_, cert_file_, key_file_;
  std::string http_target_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(TlsServerTest, TrustedCertificateServesTheRequest) {
  HttpEngine engine(trusting());
  CookieJar jar("a=1");
  std::string cookies;
  // The fresh cookie goes ahead of the jar's existing a=1. returned_cookies gets only name=value,
  // without the Secure attribute.
  EXPECT_EQ(web_request(engine, https_url("/hello"), kGet, {}, &jar, &cookies), "secure");
  EXPECT_EQ(cookies, "t=1");
  EXPECT_EQ(jar.text(), "t=1; a=1");
}

TEST_F(TlsServerTest, UntrustedCertificateFailsAndChangesNothing) {
  HttpEngine engine;  // the system's trust store knows nothing of the throwaway CA
  CookieJar jar("a = 1");
  std::string cookies = "old";
  std::string extra;
  std::string raw = "old-raw";
  // A failed certificate check must leave every output as it was, so each one starts with a
  // sentinel value.
  EXPECT_EQ(web_request(engine, https_url("/hello"),
                        {.cookie_jar = &jar,
                         .returned_cookies = &cookies,
                         .extra_headers = &extra,
                         .raw_headers = &raw}),
            "");
  EXPECT_EQ(cookies, "old");
  EXPECT_EQ(extra, "");
  EXPECT_EQ(raw, "old-raw");
  EXPECT_EQ(jar.text(), "a = 1");
}

TEST_F(TlsServerTest, HttpMayMoveToHttpsButHttpsNeverBackToHttp) {
  RawHttpServer plain([this](const RecordedRequest&) {
    return http_response("302 Found", {"Location: " + https_url("/hello")});
  });
  ASSERT_TRUE(plain.ok());
  HttpEngine engine(trusting());
  CookieJar jar;
  // The plain server answers /up with a 302 to https /hello. Following it gives "secure" after
  // exactly one plain request.
  EXPECT_EQ(web_request(engine, "http://127.0.0.1:" + std::to_string(plain.port()) + "/up", kGet,
                        {}, &jar),
            "secure");
  EXPECT_EQ(plain.requests().size(), 1u);

  http_target_ = "http://127.0.0.1:" + std::to_string(plain.port()) + "/down";
  std::string raw;
  // Once on https, a redirect to http is not followed. The plain server's count stays 1, and the
  // raw headers hold the 302 itself.
  web_request(engine, https_url("/to-http"), {.cookie_jar = &jar, .raw_headers = &raw});
  EXPECT_EQ(plain.requests().size(), 1u) << "the redirect to plain http was followed";
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 302")) << raw;
}

TEST_F(TlsServerTest, KeptTlsStateResumesSessionsOnAConnectionPerRequest) {
  struct Case {
    const char* name;
    bool cache_ca_store, resume_tls_sessions, later_resumed;
  };
  const Case cases[] = {
      {"set-up for every request", false, false, false},
      {"CA store kept", true, false, false},
      {"CA store kept, sessions resumed", true, true, true},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(seen_mutex_);
      // seen_ is cleared so each case counts only its own requests.
      seen_.clear();
    }
    HttpSettings settings = trusting();
    settings.cache_ca_store = c.cache_ca_store;
    settings.resume_tls_sessions = c.resume_tls_sessions;
    HttpEngine engine(settings);
    // Two threads at once, as the worker and the window's thread make requests.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&] {
        CookieJar jar("sid=1");
        for (int i = 0; i < 5; ++i) {
          EXPECT_EQ(web_request(engine, https_url("/seen"), {.method = kPost, .cookie_jar = &jar}),
                    "seen")
              << c.name;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // A request without a jar keeps its sessions beside the engine's own cookie store.
    EXPECT_EQ(web_request(engine, https_url("/seen"), {.method = kPost}), "seen") << c.name;

    std::lock_guard lock(seen_mutex_);
    // Two threads times five requests each, plus the one request without a jar, gives 11.
    ASSERT_EQ(seen_.size(), 11u) << c.name;
    std::set<int> ports;
    size_t resumed = 0;
    for (const Seen& seen : seen_) {
      ports.insert(seen.remote_port);
      resumed += seen.resumed ? 1 : 0;
    }
    // Every request must have used a new connection, so 11 records give 11 distinct client ports.
    EXPECT_EQ(ports.size(), seen_.size()) << c.name << ": a connection served two requests";
    if (c.later_resumed) {
      // Both threads may start before a session exists, the request without a jar starts
      // a session of its own, and on a loaded machine a request that runs beside another
      // does not always find one to resume: most later requests resume, not all.
      EXPECT_GE(resumed, seen_.size() / 2) << c.name;
    } else {
      // Without resume_tls_sessions no handshake is resumed, even when the CA store is kept.
      EXPECT_EQ(resumed, 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick
