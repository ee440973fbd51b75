#include <gtest/gtest.h>

#include <string>

#include "http/header_block.h"
#include "http/web_request.h"

namespace tarnwick {
namespace {

const std::string kDefaults =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

TEST(HeaderBlockTest, DefaultLinesFillWhatTheCallerLacks) {
  struct Case {
    std::string caller, jar, expected;
  };
  const Case cases[] = {
      {"", "", "Referer: http://h/p\r\n" + kDefaults},
      {"", "a=1; b=2", "Referer: http://h/p\r\n" + kDefaults + "\r\nCookie: a=1; b=2"},
      // Presence tests are case-sensitive: a lower-case referer still gets the default.
      {"referer: x", "", "referer: x\r\nReferer: http://h/p\r\n" + kDefaults},
      {"Referer: x\r\nAccept: text/html", "",
       "Referer: x\r\nAccept: text/html\r\nAccept-Language: zh-cn\r\n"
       "Content-Type: application/x-www-form-urlencoded"},
      // The jar's line comes last even when the caller already sends cookies.
      {"Cookie: c=3", "a=1",
       "Cookie: c=3\r\nReferer: http://h/p\r\n" + kDefaults + "\r\nCookie: a=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_header_block(c.caller, "http://h/p", c.jar), c.expected) << c.caller;
  }
}

TEST(HeaderBlockTest, AgentFromTheCallersLineOrTheDefault) {
  const std::string fallback(kDefaultAgent);
  struct Case {
    std::string caller, expected;
  };
  const Case cases[] = {
      {"", fallback},
      {"Accept: x", fallback},
      {"User-Agent:  Probe/1.0 \r\nAccept: x", "Probe/1.0"},
      {"Accept: x\r\nUser-Agent: Last/2.0", "Last/2.0"},  // last line, no CR LF behind it
      {"user-agent: Lower/3.0\r\nAccept: x", "Lower/3.0"},
      {"User-Agent:\r\nAccept: x", fallback},  // an empty value
      {"User-Agent:   ", fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(request_agent(c.caller), c.expected) << c.caller;
}

TEST(HeaderBlockTest, CookiesCapturedFromSetCookieLines) {
  struct Case {
    std::string headers, expected;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; Domain=x\r\n\r\n",
       "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", ""},
      {"", ""},
      // Without attributes the whole value is the cookie.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: solo=9\r\nSet-Cookie: b=2;\r\n\r\n", "solo=9; b=2"},
      // Lines that yield nothing add no empty entry.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: ; Path=/\r\nX-Set-Cookie-Note: a\r\n"
       "Set-Cookie: c=3\r\n\r\n",
       "c=3"},
      // The marker is case-sensitive.
      {"HTTP/1.1 200 OK\r\nset-cookie: a=1\r\n\r\n", ""},
      // A bare CR inside a value would split a later Cookie line on the wire.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rX: y\r\nSet-Cookie: ok=1\r\n\r\n", "ok=1"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie:  spaced=1 ; Path=/\r\n\r\n", "spaced=1"},
      // Header bytes are the server's, not local text: an odd run of UTF-8 bytes must not
      // swallow the ";" or the CR LF behind it.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: n=\xE4\xB8\xAD; Path=/\r\n"
       "Set-Cookie: m=\xE4\xB8\xAD\r\nSet-Cookie: b=2; Path=/\r\n\r\n",
       "n=\xE4\xB8\xAD; m=\xE4\xB8\xAD; b=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_cookies(c.headers), c.expected) << c.headers;
}

TEST(HeaderBlockTest, CurlHeaderListKeepsTheBlockAndBlocksInjection) {
  const auto lines = curl_header_lines("User-Agent: X\r\nX-Empty:\r\nReferer: r\r\nCookie: a=1");
  ASSERT_TRUE(lines.has_value());
  const std::vector<std::string> expected = {"X-Empty;", "Referer: r",    "Cookie: a=1",
                                             "Accept:",  "Content-Type:", "Expect:"};
  EXPECT_EQ(*lines, expected);

  const std::string injected[] = {"Referer: a\nX-Injected: 1", "Cookie: a=1\rX: y",
                                  std::string("Cookie: a\0b", 11)};
  for (const std::string& bad : injected) {
    EXPECT_FALSE(curl_header_lines(bad).has_value()) << bad;
  }
}

TEST(UrlSplitTest, HostPortAndPathAsTheEngineConnects) {
  struct Case {
    std::string url, host, host_port;
    int port;
    std::string path;
  };
  const Case cases[] = {
      {"HTTPS://Host/x", "host", "host", 443, "/x"},
      {"http://host:8080/a?b=1", "host", "host:8080", 8080, "/a?b=1"},
      {"http://host", "host", "host", 80, "/"},
      {"host/a", "host", "host", 80, "/a"},
      {"https://s.web2.qq.com:8443/api/poll2?x=/y", "s.web2.qq.com", "s.web2.qq.com:8443", 8443,
       "/api/poll2?x=/y"},
      {"http://Host.Example/Mixed/Case", "host.example", "host.example", 80, "/Mixed/Case"},
      // A host that also spells part of the scheme is found where the host stands.
      {"http://t/x", "t", "t", 80, "/x"},
      {"https://tp:1/y", "tp", "tp:1", 1, "/y"},
      // An "http://" inside a scheme-less URL's query does not become the host.
      {"host/a?u=http://evil/", "host", "host", 80, "/a?u=http://evil/"},
      {"http://host:99999/", "host", "host:99999", 0, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_host(c.url), c.host) << c.url;
    EXPECT_EQ(url_host(c.url, true), c.host_port) << c.url;
    EXPECT_EQ(url_port(c.url), c.port) << c.url;
    EXPECT_EQ(url_path(c.url), c.path) << c.url;
  }
}

}  // namespace
}  // namespace tarnwick
