// The OneBot transport's small parts: the server URL, the reconnect delays and the API
// frames the bot writes and reads.

#include <gtest/gtest.h>

#include <string>

#include "onebot/api_calls.h"
#include "onebot/endpoint.h"
#include "onebot/event_reader.h"
#include "onebot/reconnect_delay.h"

namespace tarnwick::onebot {
namespace {

// parse_endpoint splits a ws or wss URL into a TLS flag, host, port and request target. The scheme
// is matched without regard to case, and the port defaults to 80 or 443. An empty path becomes /,
// a query is kept and a fragment dropped, and an IPv6 host loses its brackets.
TEST(Endpoint, UrlsOfTheForwardWebSocketServer) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case good[] = {
      {"ws://127.0.0.1:6700", false, "127.0.0.1", "6700", "/"},
      {"WSS://bot.example.org/onebot?x=1#frag", true, "bot.example.org", "443", "/onebot?x=1"},
      {"ws://localhost?access=1", false, "localhost", "80", "/?access=1"},
      {"ws://[::1]:3001/", false, "::1", "3001", "/"},
      {"ws://[::ffff:127.0.0.1]/x", false, "::ffff:127.0.0.1", "80", "/x"},
      {"ws://my-bot_1.example~:8080", false, "my-bot_1.example~", "8080", "/"},
  };
  for (const Case& c : good) {
    auto endpoint = parse_endpoint(c.url);
    ASSERT_TRUE(endpoint) << c.url;
    EXPECT_EQ(endpoint->tls, c.tls) << c.url;
    EXPECT_EQ(endpoint->host, c.host) << c.url;
    EXPECT_EQ(endpoint->port, c.port) << c.url;
    EXPECT_EQ(endpoint->target, c.target) << c.url;
  }
  using namespace std::string_literals;
  // Also refused: other schemes, an empty host, a port that is 0, above 65535 or not numeric, user
  // info, and unclosed, empty or non-IP brackets. The s suffix keeps the embedded NULs inside the
  // std::string, where a plain literal would end at them.
  const std::string bad_urls[] = {
      "http://127.0.0.1:6700", "ws://", "ws://:80", "ws://host:0", "ws://host:65536",
      "ws://host:12ab", "ws://user:pw@host", "ws://[::1", "ws://ho st", "127.0.0.1:6700", "",
      // Hosts no URL host may hold: a colon outside brackets, control bytes, a NUL (which
      // would connect to the part before it), a backslash, a quote, bytes beyond ASCII.
      "ws://a:b:9", "ws://a:b", "ws://ho\tst:6700", "ws://host\x01:6700", "ws://ho\x7fst",
      "ws://127.0.0.1\0evil:6700"s, "ws://a\\b:6700", "ws://a\"b:6700", "ws://\xe4\xbd\xa0.cn",
      "ws://[::1x]:6700", "ws://[]:6700", "ws://[not-ip]:6700",
      // A control byte in the path would reach the request line.
      "ws://host/a\rb", "ws://host/\0"s};
  for (const std::string& bad : bad_urls) {
    EXPECT_FALSE(parse_endpoint(bad)) << testing::PrintToString(bad);
  }
}

// The base delay doubles from 1000 ms per failure and reaches the 60000 cap from the seventh
// failure. The third argument adds jitter of at most a fifth of the base, so r equal to base/5
// gives exactly base + base/5. Other values, even 4000000000, stay between base and that sum.
TEST(ReconnectDelay, DoublesFromOneSecondToTheLimitWithAFifthOfJitter) {
  ReconnectPolicy policy;  // 1 s to 60 s
  const int bases[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (int failures = 1; failures <= 8; ++failures) {
    int base = bases[failures - 1];
    EXPECT_EQ(reconnect_delay_ms(policy, failures, 0), base) << failures;
    EXPECT_EQ(reconnect_delay_ms(policy, failures, static_cast<std::uint32_t>(base / 5)),
              base + base / 5)
        << failures;
    for (std::uint32_t r : {1u, 77u, 4000000000u}) {
      int delay = reconnect_delay_ms(policy, failures, r);
      EXPECT_GE(delay, base);
      EXPECT_LE(delay, base + base / 5);
    }
  }
  // A failure count of a million still yields the 60000 cap.
  EXPECT_EQ(reconnect_delay_ms(policy, 1000000, 0), 60000);
  // delay_seconds rounds to the nearest second, so 1500 goes up to 2 and 1200 down to 1. A
  // positive delay under half a second, such as 300, still shows as 1; only 0 gives 0.
  EXPECT_EQ(delay_seconds(1000), 1);
  EXPECT_EQ(delay_seconds(1200), 1);
  EXPECT_EQ(delay_seconds(1500), 2);
  EXPECT_EQ(delay_seconds(300), 1);
  EXPECT_EQ(delay_seconds(0), 0);
}

// A reply goes out as a one-element array holding a text segment. CQ-like text, quotes and CR LF
// therefore arrive literally rather than being read as codes.
TEST(ApiCalls, RepliesGoOutAsOneTextSegment) {
  // Text that would be a CQ code in the string form stays text.
  std::string frame = request_frame(
      "send_private_msg", private_text_params(20002, "[CQ:face,id=1] & \"q\"\r\nline"), "e7");
  auto json = parse_frame_json(frame);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["action"], "send_private_msg");
  EXPECT_EQ((*json)["echo"], "e7");
  EXPECT_EQ((*json)["params"]["user_id"], 20002u);
  const auto& message = (*json)["params"]["message"];
  ASSERT_TRUE(message.is_array());
  ASSERT_EQ(message.size(), 1u);
  EXPECT_EQ(message[0]["type"], "text");
  EXPECT_EQ(message[0]["data"]["text"], "[CQ:face,id=1] & \"q\"\r\nline");

  // A null params argument leaves params out of the frame entirely.
  auto bare = parse_frame_json(request_frame("get_login_info", nullptr, "e8"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->contains("params"));
}

// A user_id given as a string is parsed, and a null answer gives user_id 0. In the friend list, a
// nonempty remark replaces the nickname. Entries without user_id, and entries that are not
// objects, are dropped, and a null nickname gives an empty name. An object in place of an array
// yields no friends.
TEST(ApiCalls, LoginInfoAndFriendListAnswers) {
  LoginInfo info =
      read_login_info(nlohmann::json::parse(R"({"user_id":"10001","nickname":"Bot"})"));
  EXPECT_EQ(info.user_id, 10001u);
  EXPECT_EQ(info.nickname, "Bot");
  EXPECT_EQ(read_login_info(nullptr).user_id, 0u);

  auto friends = read_friend_list(nlohmann::json::parse(
      R"([{"user_id":1,"nickname":"Ann","remark":"Boss"},{"user_id":"2","nickname":"Bo",)"
      R"("remark":""},{"nickname":"nobody"},"junk",{"user_id":3,"nickname":null}])"));
  ASSERT_EQ(friends.size(), 3u);
  EXPECT_EQ(friends[0].name, "Boss");
  EXPECT_EQ(friends[1].user_id, 2u);
  EXPECT_EQ(friends[1].name, "Bo");
  EXPECT_EQ(friends[2].name, "");
  EXPECT_TRUE(read_friend_list(nlohmann::json::object()).empty());
}

}  // namespace
}  // namespace tarnwick::onebot
