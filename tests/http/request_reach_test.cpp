// How far a request got, which decides whether a caller may repeat it: nothing reached the
// server, the request went out without a complete answer, or an answer came.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/web_request.h"
#include "raw_http_server.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

RequestReach reach_of(HttpEngine& engine, const std::string& url) {
  RequestReach reach = RequestReach::kAnswered;
  CookieJar jar;
  web_request(engine, url,
              {.method = kPost, .body_text = "r=1", .cookie_jar = &jar, .reach = &reach});
  return reach;
}

TEST(RequestReachTest, EachWayARequestEndsSaysHowFarItGot) {
  struct Case {
    const char* name;
    // The server's raw answer; nullopt: it reads the request and stays silent.
    std::optional<std::string> response;
    RequestReach expected;
  };
  const Case cases[] = {
      {"answered", http_response("200 OK", {}, "{\"retcode\":0}"), RequestReach::kAnswered},
      {"error page", http_response("500 Internal Server Error", {}, "x"), RequestReach::kAnswered},
      {"closed without a word", std::string(), RequestReach::kUnanswered},
      {"headers, then cut off", std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"),
       RequestReach::kUnanswered},
      {"silent past the limit", std::nullopt, RequestReach::kUnanswered},
  };
  HttpSettings settings;
  settings.max_request_ms = 500;
  settings.idle_timeout_ms = 500;
  HttpEngine engine(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server([&c](const RecordedRequest&) { return c.response; });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(reach_of(engine, "http://127.0.0.1:" + std::to_string(server.port()) + "/send"),
              c.expected);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(RequestReachTest, ARequestThatNeverLeftSaysSo) {
  HttpEngine engine;
  // No server on the port: refused before a byte went out.
  EXPECT_EQ(reach_of(engine, "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/"),
            RequestReach::kNotSent);
  // A URL this side refuses.
  EXPECT_EQ(reach_of(engine, "http://a b/"), RequestReach::kNotSent);
  // A cancelled engine starts nothing.
  engine.cancel_all();
  RawHttpServer server([](const RecordedRequest&) { return http_response("200 OK", {}, "x"); });
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(reach_of(engine, "http://127.0.0.1:" + std::to_string(server.port()) + "/"),
            RequestReach::kNotSent);
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace tarnwick
