// The bot's engine follows a redirect from one of the service's servers to another one,
// and to no other host: two loopback servers under two names, "127.0.0.1" and "localhost".
#include <gtest/gtest.h>

#include "core/bot_context.h"
#include "core/web_client.h"
#include "raw_http_server.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

TEST(RedirectHostsTest, OnlyTheConfiguredRoleHostsAreFollowed) {
  RawHttpServer other([](const RecordedRequest&) { return http_response("200 OK", {}, "api"); });
  ASSERT_TRUE(other.ok());
  const std::string location = "http://localhost:" + std::to_string(other.port()) + "/api";
  RawHttpServer login([&location](const RecordedRequest&) {
    return http_response("302 Found", {"Location: " + location}, "moved");
  });
  ASSERT_TRUE(login.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(login.port()) + "/x?ptwebqq=t";

  struct Case {
    const char* api_host;
    std::string result;
    size_t other_requests;
  };
  const Case cases[] = {{"localhost", "api", 1}, {"127.0.0.1", "moved", 0}};
  for (const Case& c : cases) {
    const size_t before = other.requests().size();
    Config config;
    config.login_host = config.channel_host = config.webclient_host = "127.0.0.1";
    config.api_host = c.api_host;
    HeadlessWindowOps ui;
    BotContext ctx(config, ui);
    WebClient& web = ctx.web_client();
    EXPECT_EQ(web_request_text(web.http, url, {.cookie_jar = &web.cookie_jar}), c.result)
        << c.api_host;
    EXPECT_EQ(other.requests().size(), before + c.other_requests) << c.api_host;
  }
}

}  // namespace
}  // namespace tarnwick
