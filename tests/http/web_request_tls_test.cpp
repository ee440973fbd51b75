// https requests against cpp-httplib serving the simulator's throwaway certificate.
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "http/web_request.h"
#include "raw_http_server.h"
#include "sim/tls_certs.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-http-tls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const sim::TlsResult tls = sim::make_tls_material();
    ASSERT_TRUE(tls.ok()) << tls.error;
    ca_file_ = folder_ + "/ca.pem";
    cert_file_ = folder_ + "/server.pem";
    key_file_ = folder_ + "/server.key";
    ASSERT_EQ(sim::write_pem_file(ca_file_, tls.material.ca_cert_pem), "");
    ASSERT_EQ(sim::write_pem_file(cert_file_, tls.material.server_cert_pem), "");
    ASSERT_EQ(sim::write_pem_file(key_file_, tls.material.server_key_pem), "");

    server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file_.c_str());
    ASSERT_TRUE(server_->is_valid());
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "t=1; Secure");
      res.set_content("secure", "text/plain");
    });
    server_->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(http_target_);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    for (const std::string& file : {ca_file_, cert_file_, key_file_}) unlink(file.c_str());
    rmdir(folder_.c_str());
  }

  std::string https_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  HttpSettings trusting() const {
    HttpSettings settings;
    settings.ca_file = ca_file_;
    return settings;
  }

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
  EXPECT_EQ(web_request(engine, https_url("/hello"), kGet, {}, &jar, &cookies, &extra, nullptr,
                        false, nullptr, {}, &raw),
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
  EXPECT_EQ(web_request(engine, "http://127.0.0.1:" + std::to_string(plain.port()) + "/up", kGet,
                        {}, &jar),
            "secure");
  EXPECT_EQ(plain.requests().size(), 1u);

  http_target_ = "http://127.0.0.1:" + std::to_string(plain.port()) + "/down";
  std::string raw;
  web_request(engine, https_url("/to-http"), kGet, {}, &jar, nullptr, nullptr, nullptr, false,
              nullptr, {}, &raw);
  EXPECT_EQ(plain.requests().size(), 1u) << "the redirect to plain http was followed";
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 302")) << raw;
}

}  // namespace
}  // namespace tarnwick
