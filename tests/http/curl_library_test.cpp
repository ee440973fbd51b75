// libcurl is loaded when the engine is made, on a thread of its own: requests wait for the
// load, and a load that fails fails every request cleanly instead of the program.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/web_request.h"
#include "raw_http_server.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

RawHttpServer::Handler answer_ok() {
  return [](const RecordedRequest&) { return http_response("200 OK", {"Set-Cookie: s=1"}, "ok"); };
}

size_t line_count(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(CurlLibraryTest, LibraryThatCannotBeLoadedFailsEveryRequestAndSaysSoOnce) {
  RawHttpServer server(answer_ok());
  ASSERT_TRUE(server.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  struct Case {
    std::string file, why;
  };
  const Case cases[] = {
      {"libtarnwick-no-such-curl.so.4", "no such file"},
      {"libc.so.6", "a library without libcurl's functions"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    {
      HttpSettings settings;
      settings.curl_library = c.file;
      HttpEngine engine(settings);
      for (int attempt = 0; attempt < 2; ++attempt) {
        CookieJar jar("a=1");
        std::string cookies = "old-cookies", extra = "X-Probe: 1", returned, raw = "old-raw";
        Bytes body;
        EXPECT_EQ(web_request(engine, url, kPost, "r=1", &jar, &cookies, &extra, &returned, false,
                              &body, {}, &raw),
                  "")
            << c.why;
        EXPECT_EQ(jar.text(), "a=1") << c.why;
        EXPECT_EQ(cookies, "old-cookies") << c.why;
        EXPECT_EQ(extra, "X-Probe: 1") << c.why;
        EXPECT_EQ(returned, "") << c.why;
        EXPECT_EQ(body, "") << c.why;
        EXPECT_EQ(raw, "old-raw") << c.why;
        // The engine's own cookie store path (no jar) fails the same way.
        EXPECT_EQ(web_request(engine, url), "") << c.why;
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line_count(said), 1u) << c.why << ": " << said;
    EXPECT_NE(said.find(c.file), std::string::npos) << said;
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(CurlLibraryTest, FirstRequestsFromManyThreadsWaitForTheLoad) {
  RawHttpServer server(answer_ok());
  ASSERT_TRUE(server.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // A fresh engine each round, so the requests meet a load that may still be running.
  for (int round = 0; round < 3; ++round) {
    HttpEngine engine;
    constexpr int kThreads = 6;
    std::vector<std::string> bodies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Half use a jar, half the engine's shared store, which is made at its first use.
      threads.emplace_back([&, i] {
        CookieJar jar;
        bodies[i] = web_request(engine, url, kGet, {}, i % 2 == 0 ? &jar : nullptr);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(bodies[i], "ok") << "round " << round << " #" << i;
  }
}

TEST(CurlLibraryTest, EnginesMadeAndDroppedWhileLoadingLeaveLaterOnesWorking) {
  RawHttpServer server(answer_ok());
  ASSERT_TRUE(server.ok());
  // Each engine's load pairs libcurl's global set-up with its clean-up; dropping engines
  // before their load ends, or beside another one, must not pull it from under the next.
  HttpEngine outer;
  for (int i = 0; i < 5; ++i) HttpEngine dropped;
  HttpEngine engine;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(web_request(engine, url), "ok");
  EXPECT_EQ(web_request(outer, url), "ok");
}

}  // namespace
}  // namespace tarnwick
