// Requests against a recording loopback server: what goes over the wire, and what the
// caller's arguments hold afterwards.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "http/header_block.h"
#include "http/web_request.h"
#include "raw_http_server.h"

namespace tarnwick {
namespace {

using test::http_response;
using test::RawHttpServer;
using test::RecordedRequest;

// Loopback URL with the server's port and no path; callers append one starting with "/".
std::string base_url(const RawHttpServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.port());
}

RawHttpServer::Handler answer(std::string response) {
  // Every request gets the same response, copied into the handler.
  return [response](const RecordedRequest&) { return response; };
}

// The path of a recorded request line.
std::string request_path(const RecordedRequest& request) {
  // Takes the text between the first and second space of the request line, so "GET /p?x=1
  // HTTP/1.1" gives "/p?x=1".
  const size_t first = request.head.find(' ');
  return request.head.substr(first + 1, request.head.find(' ', first + 1) - first - 1);
}

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Monotonic milliseconds, so the time checks below are unaffected by changes to the wall clock.
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Every argument a request can write, filled with values that show whether it was touched.
struct Arguments {
  // Each sentinel differs from anything a request writes, so equality afterwards proves the field
  // was left alone; returned_headers and body_bytes start empty.
  std::string returned_cookies = "old-cookies";
  std::string extra_headers = "X-Probe: 1";
  std::string returned_headers;
  std::string body_bytes;
  std::string raw_headers = "old-raw";
};

Bytes request_with(HttpEngine& engine, const std::string& url, int method, CookieJar& jar,
                   Arguments& a, bool no_redirect = false) {
  // Passes every Arguments field by pointer through the positional form of web_request, with body
  // text "r=1" and {} for the argument before raw_headers.
  return web_request(engine, url, method, "r=1", &jar, &a.returned_cookies, &a.extra_headers,
                     &a.returned_headers, no_redirect, &a.body_bytes, {}, &a.raw_headers);
}

TEST(WebRequestTest, HeaderBlockIsExactlyWhatTheServerSees) {
  RawHttpServer server(answer(http_response("200 OK", {}, "hello")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  const std::string url = base_url(server) + "/p?x=1";
  // These are the lines the request adds after Host and User-Agent, in this order. A Cookie line
  // joins them only when the jar holds something, as the second case shows.
  const std::string block = "Referer: " + url +
                            "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                            "Content-Type: application/x-www-form-urlencoded";
  const std::string head =
      "GET /p?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\nUser-Agent: " + std::string(kDefaultAgent) + "\r\n";
  struct Case {
    std::string jar, sent_block;
  };
  const Case cases[] = {{"", block}, {"a=1; b=2", block + "\r\nCookie: a=1; b=2"}};
  for (const Case& c : cases) {
    CookieJar jar(c.jar);
    std::string extra;
    // The empty extra string comes back as the whole block, without the closing CR LF that the
    // head below carries.
    EXPECT_EQ(web_request(engine, url, kGet, {}, &jar, nullptr, &extra), "hello");
    EXPECT_EQ(extra, c.sent_block) << "the caller sees the block that was sent";
    ASSERT_FALSE(server.requests().empty());
    // Exact equality pins the order of every line and leaves no room for headers the test does not
    // expect.
    EXPECT_EQ(server.requests().back().head, head + c.sent_block + "\r\n\r\n");
  }
}

TEST(WebRequestTest, GetSendsNoBodyWhilePostAndHeadDo) {
  RawHttpServer server(answer(http_response("200 OK", {}, "ok")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  const std::string big(2 << 20, 'x');  // large enough for libcurl to think of Expect
  struct Case {
    int method;
    std::string body_text, verb, sent_body, length_line, body_bytes_after, result;
  };
  // GET drops its body text, while POST and HEAD send theirs with a Content-Length. A HEAD with
  // nothing to send has no length line at all. "r=%7B%7D" is 8 bytes, matching its length line.
  // HEAD returns "" because its response has no body. body_bytes ends up holding what went out.
  const Case cases[] = {
      {kGet, "r=1", "GET", "", "", "", "ok"},
      {kPost, "r=%7B%7D", "POST", "r=%7B%7D", "Content-Length: 8", "r=%7B%7D", "ok"},
      {kPost, "", "POST", "", "Content-Length: 0", "", "ok"},
      {kHead, "abc", "HEAD", "abc", "Content-Length: 3", "abc", ""},
      {kHead, "", "HEAD", "", "", "", ""},
      {kPost, big, "POST", big, "Content-Length: " + std::to_string(big.size()), big, "ok"},
  };
  for (const Case& c : cases) {
    CookieJar jar;
    std::string body_bytes;
    EXPECT_EQ(web_request(engine, base_url(server) + "/b",
                          {.method = c.method,
                           .body_text = c.body_text,
                           .cookie_jar = &jar,
                           .body_bytes = &body_bytes}),
              c.result)
        << c.verb;
    const RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.head.substr(0, c.verb.size() + 1), c.verb + " ");
    EXPECT_EQ(request.body, c.sent_body) << c.verb;
    if (c.length_line.empty()) {
      EXPECT_EQ(request.head.find("Content-Length"), std::string::npos) << c.verb;
    } else {
      EXPECT_NE(request.head.find("\r\n" + c.length_line + "\r\n"), std::string::npos) << c.verb;
    }
    // No request carries an Expect header, not even the 2 << 20 = 2097152-byte one.
    EXPECT_EQ(request.head.find("Expect"), std::string::npos) << c.verb;
    EXPECT_EQ(body_bytes, c.body_bytes_after) << c.verb;
  }

  // Bytes given by the caller go out instead of the text.
  CookieJar jar;
  // The length-taking constructor keeps the embedded NUL, so the body check shows the bytes go out
  // whole rather than as C text.
  std::string body_bytes("b\0y", 3);
  web_request(
      engine, base_url(server) + "/b",
      {.method = kPost, .body_text = "text", .cookie_jar = &jar, .body_bytes = &body_bytes});
  EXPECT_EQ(server.requests().back().body, std::string("b\0y", 3));
}

TEST(WebRequestTest, CallerLinesNameTheAgentAndKeepTheirPlace) {
  RawHttpServer server(answer(http_response("200 OK", {}, "ok")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  CookieJar jar("s=1");
  const std::string url = base_url(server) + "/";
  std::string extra = "User-Agent: Probe/1.0\r\nreferer: lower";
  web_request(engine, url, {.cookie_jar = &jar, .extra_headers = &extra});
  const std::string head = server.requests().back().head;
  // The caller's agent replaces the default one. The lowercase "referer" line is not taken as a
  // Referer: the request still adds its own right after it, and the caller's lines keep their
  // place ahead of the added ones.
  EXPECT_NE(head.find("\r\nUser-Agent: Probe/1.0\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("User-Agent:"), head.rfind("User-Agent:")) << "one agent line only";
  EXPECT_EQ(head.find("MSIE"), std::string::npos);
  EXPECT_NE(head.find("\r\nreferer: lower\r\nReferer: " + url + "\r\n"), std::string::npos);
  // extra comes back as the caller's lines followed by every added line, with the jar's Cookie
  // last.
  EXPECT_EQ(extra, "User-Agent: Probe/1.0\r\nreferer: lower\r\nReferer: " + url +
                       "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nCookie: s=1");
}

TEST(WebRequestTest, RedirectFollowedOrReturnedWithItsCookies) {
  // /start answers 302 to /final and sets r=1; every other path answers 200 and sets f=2.
  RawHttpServer server([](const RecordedRequest& request) -> std::optional<std::string> {
    if (request_path(request) == "/start") {
      return http_response("302 Found", {"Location: /final", "Set-Cookie: r=1; Path=/"}, "moved");
    }
    return http_response("200 OK", {"Set-Cookie: f=2; Path=/"}, "final");
  });
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  struct Case {
    bool no_redirect;
    std::string body, cookies, jar, status_line;
    size_t requests;
  };
  // Followed, the caller gets the final body and only its cookie f=2, which goes ahead of j=0 in
  // the jar; the r=1 from the 302 is neither kept nor sent on. Not followed, the 302 body and r=1
  // come back instead.
  const Case cases[] = {
      {false, "final", "f=2", "f=2; j=0", "HTTP/1.1 200 OK\r\n", 2},
      {true, "moved", "r=1", "r=1; j=0", "HTTP/1.1 302 Found\r\n", 1},
  };
  for (const Case& c : cases) {
    const size_t before = server.requests().size();
    CookieJar jar("j=0");
    Arguments a;
    EXPECT_EQ(request_with(engine, base_url(server) + "/start", kGet, jar, a, c.no_redirect),
              c.body);
    EXPECT_EQ(a.returned_cookies, c.cookies);
    EXPECT_EQ(jar.text(), c.jar);
    // raw_headers starts with the last response's status line and ends with its blank line, and
    // returned_headers matches it.
    EXPECT_TRUE(a.raw_headers.starts_with(c.status_line)) << a.raw_headers;
    EXPECT_TRUE(a.raw_headers.ends_with("\r\n\r\n")) << a.raw_headers;
    EXPECT_EQ(a.returned_headers, a.raw_headers);
    ASSERT_EQ(server.requests().size(), before + c.requests);
    // A redirect on the same host carries the jar's line on.
    EXPECT_NE(server.requests().back().head.find("\r\nCookie: j=0\r\n"), std::string::npos);
  }
}

// Two loopback servers under two names: the request's own host 127.0.0.1 redirects to the
// other one, "localhost", with the status and method of each case.
TEST(WebRequestTest, RedirectLeavesItsHostOnlyForAConfiguredHostAndWithoutTheSession) {
  RawHttpServer other(answer(http_response("200 OK", {}, "elsewhere")));
  ASSERT_TRUE(other.ok());
  const std::string other_url = "http://localhost:" + std::to_string(other.port()) + "/b";
  // Paths under /to-other/ answer with the status code taken from the path and point at the other
  // server. "/to-other/" is 10 characters, so "/to-other/307" gives "307 Moved".
  RawHttpServer own([&other_url](const RecordedRequest& request) {
    const std::string path = request_path(request);
    if (path.starts_with("/to-other/")) {
      return http_response(path.substr(10, 3) + " Moved", {"Location: " + other_url}, "moved");
    }
    if (path.starts_with("/to-same")) {
      return http_response("307 Moved", {"Location: /here"}, "moved");
    }
    return http_response("200 OK", {}, "here");
  });
  ASSERT_TRUE(own.ok());
  struct Case {
    const char* name;
    std::string path;
    int method;
    bool other_configured;
    std::string result;
    size_t other_requests, own_requests;
  };
  // other_requests and own_requests count the requests each server gets in a case; a followed
  // same-host 307 makes two on own.
  const Case cases[] = {
      {"not a configured host", "/to-other/302", kGet, false, "moved", 0, 1},
      {"configured host, POST turned GET", "/to-other/302", kPost, true, "elsewhere", 1, 1},
      {"configured host, 303", "/to-other/303", kPost, true, "elsewhere", 1, 1},
      {"307 would repeat the body elsewhere", "/to-other/307", kPost, true, "moved", 0, 1},
      {"308 would repeat the body elsewhere", "/to-other/308", kPost, true, "moved", 0, 1},
      {"307 GET has no body to repeat", "/to-other/307", kGet, true, "elsewhere", 1, 1},
      {"307 on the own host repeats the body", "/to-same", kPost, false, "here", 0, 2},
  };
  for (const Case& c : cases) {
    const size_t other_before = other.requests().size();
    const size_t own_before = own.requests().size();
    HttpSettings settings;
    // The configured name differs from "localhost" in case only, so the host match ignores case.
    if (c.other_configured) settings.redirect_hosts = {"LocalHost"};
    // A fresh engine per case keeps one case's redirect_hosts from carrying over to the next.
    HttpEngine engine(settings);
    CookieJar jar("sid=7");
    std::string raw;
    // The query must not reach the other host, neither in its request line nor in a Referer.
    const std::string url = base_url(own) + c.path + "?ptwebqq=secret";
    EXPECT_EQ(web_request(engine, url,
                          {.method = c.method,
                           .body_text = "r=session",
                           .cookie_jar = &jar,
                           .raw_headers = &raw}),
              c.result)
        << c.name;
    ASSERT_EQ(other.requests().size(), other_before + c.other_requests) << c.name;
    ASSERT_EQ(own.requests().size(), own_before + c.own_requests) << c.name;
    const RecordedRequest first = own.requests()[own_before];
    // The first request always goes to own and carries the jar's cookie.
    EXPECT_NE(first.head.find("\r\nCookie: sid=7\r\n"), std::string::npos) << c.name;
    if (c.other_requests != 0) {
      const RecordedRequest moved = other.requests().back();
      // A POST moved by 302 or 303 arrives as GET, and a GET stays GET.
      EXPECT_TRUE(moved.head.starts_with(c.method == kPost && c.path != "/to-other/307" ? "GET "
                                         : c.method == kPost                            ? "POST "
                                                                                        : "GET "))
          << c.name << "\n"
          << moved.head;
      // A cross-host hop drops the Cookie line, the query and the body, while its Referer keeps
      // the own URL up to the path.
      EXPECT_EQ(moved.head.find("Cookie"), std::string::npos) << c.name << "\n" << moved.head;
      EXPECT_EQ(moved.head.find("secret"), std::string::npos) << c.name << "\n" << moved.head;
      EXPECT_NE(moved.head.find("\r\nReferer: " + base_url(own) + c.path + "\r\n"),
                std::string::npos)
          << c.name << "\n"
          << moved.head;
      EXPECT_EQ(moved.body, "") << c.name;
    }
    if (c.own_requests == 2) {
      const RecordedRequest moved = own.requests().back();
      // A same-host 307 repeats the POST with its body and cookie, and its Referer keeps the full
      // query.
      EXPECT_TRUE(moved.head.starts_with("POST /here ")) << moved.head;
      EXPECT_EQ(moved.body, "r=session");
      EXPECT_NE(moved.head.find("\r\nCookie: sid=7\r\n"), std::string::npos) << moved.head;
      EXPECT_NE(moved.head.find("?ptwebqq=secret\r\n"), std::string::npos) << "own host's Referer";
    }
    if (c.result == "moved") {
      // When the redirect is not followed, raw holds the redirect's own head.
      EXPECT_TRUE(raw.find(" Moved\r\n") != std::string::npos) << c.name << ": " << raw;
    }
  }
}

// A URL whose host a reader and the parser could read differently is refused before any
// connection, so the login cookies reach neither server.
TEST(WebRequestTest, UrlWithUserInformationOrBackslashReachesNoHost) {
  RawHttpServer own(answer(http_response("200 OK", {}, "own")));
  RawHttpServer other(answer(http_response("200 OK", {}, "other")));
  ASSERT_TRUE(own.ok());
  ASSERT_TRUE(other.ok());
  const std::string a = "127.0.0.1:" + std::to_string(own.port());
  const std::string b = "localhost:" + std::to_string(other.port());
  HttpEngine engine;
  // Each form puts a second host after an "@", a backslash, a tab or an encoded "@", or carries
  // user information. A backslash in the path or in the scheme separator is refused too.
  const std::string refused[] = {
      "http://" + a + "\\@" + b + "/check_sig", "http://" + a + "@" + b + "/check_sig",
      "http://" + a + "%40" + b + "/check_sig", "http://" + a + "\\\\" + b + "/check_sig",
      "http://" + a + "\t@" + b + "/check_sig", "http://user:pass@" + b + "/check_sig",
      "http:\\\\" + b + "/check_sig",           "http://" + a + "/check\\sig",
  };
  for (const std::string& url : refused) {
    CookieJar jar("qrsig=q");
    EXPECT_EQ(web_request(engine, url, {.cookie_jar = &jar}), "") << url;
    EXPECT_EQ(jar.text(), "qrsig=q");
  }
  EXPECT_EQ(own.connections(), 0);
  EXPECT_EQ(other.connections(), 0);

  // Ended early by "?" or "#", the host is the one before it, for the parser as for a
  // reader: the request goes there and only there, without the fragment.
  CookieJar jar("qrsig=q");
  EXPECT_EQ(web_request(engine, "http://" + a + "#@" + b + "/check_sig", {.cookie_jar = &jar}),
            "own");
  EXPECT_EQ(web_request(engine, "http://" + a + "?@" + b + "/check_sig", {.cookie_jar = &jar}),
            "own");
  ASSERT_EQ(own.requests().size(), 2u);
  // The "#" and everything after it are dropped, and the empty path goes out as "/".
  EXPECT_TRUE(own.requests()[0].head.starts_with("GET / HTTP/1.1\r\n")) << own.requests()[0].head;
  // After "?", the "@" and the other host are plain query text sent to own.
  EXPECT_TRUE(own.requests()[1].head.starts_with("GET /?@" + b + "/check_sig HTTP/1.1\r\n"))
      << own.requests()[1].head;
  EXPECT_EQ(other.connections(), 0);
}

TEST(WebRequestTest, MergeExampleEndToEnd) {
  // b replaces the jar's b=2, c is set to "deleted" with a past expiry, and d carries a Domain
  // attribute.
  RawHttpServer server(answer(
      http_response("200 OK",
                    {"Set-Cookie: b=9; Path=/", "Set-Cookie: c=deleted; Expires=Thu, 01 Jan 1970",
                     "Set-Cookie: d=4; Domain=127.0.0.1"},
                    "")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  CookieJar jar("a=1; b=2; c=3");
  std::string cookies;
  web_request(engine, base_url(server) + "/", kPost, "r=1", &jar, &cookies);
  // The request carries the jar as it stood before the answer.
  EXPECT_NE(server.requests().back().head.find("\r\nCookie: a=1; b=2; c=3\r\n"), std::string::npos);
  EXPECT_EQ(cookies, "b=9;c=deleted;d=4");  // the merge leaves it without blanks
  // The merged jar lists the new cookies first, in arrival order, drops c and keeps a=1 after
  // them.
  EXPECT_EQ(jar.text(), "b=9; d=4; a=1");

  std::string without_jar;
  web_request(engine, base_url(server) + "/", kGet, {}, nullptr, &without_jar);
  // Without a jar the returned cookies are joined with "; " rather than bare semicolons, and
  // c=deleted stays.
  EXPECT_EQ(without_jar, "b=9; c=deleted; d=4");
}

TEST(WebRequestTest, WholeLargeHeaderBlockIsRead) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    // Each line is about 165 bytes with its CR LF, so 40 of them make a block of over 6500 bytes.
    lines.push_back("Set-Cookie: c" + std::to_string(i) + "=" + std::string(140, 'v') + "; Path=/");
  }
  RawHttpServer server(answer(http_response("200 OK", lines, "body")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  CookieJar jar;
  Arguments a;
  EXPECT_EQ(request_with(engine, base_url(server) + "/", kGet, jar, a), "body");
  EXPECT_GT(a.raw_headers.size(), 5000u);
  // The first and the last cookie both arrive, so the block was read whole.
  EXPECT_NE(a.returned_cookies.find("c0=" + std::string(140, 'v')), std::string::npos);
  EXPECT_NE(a.returned_cookies.find("c39=" + std::string(140, 'v')), std::string::npos);
  EXPECT_NE(jar.text().find("; c39="), std::string::npos);
}

TEST(WebRequestTest, ReturnedHeadersKeptWhenGivenRawHeadersAlwaysSet) {
  RawHttpServer server(answer(http_response("404 Not Found", {"X-Kind: probe"}, "not here")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  CookieJar jar;
  Arguments a;
  // Preset to show that returned_headers is left alone when raw_headers is also requested.
  a.returned_headers = "keep me";
  // An error status is a response like any other: its body comes back.
  EXPECT_EQ(request_with(engine, base_url(server) + "/", kGet, jar, a), "not here");
  EXPECT_EQ(a.returned_headers, "keep me");
  EXPECT_TRUE(a.raw_headers.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_NE(a.raw_headers.find("\r\nX-Kind: probe\r\n"), std::string::npos);
  // An answer with no Set-Cookie still overwrites the "old-cookies" sentinel, here with an empty
  // string.
  EXPECT_EQ(a.returned_cookies, "");
}

// What a request that no one answered must leave behind: nothing.
void expect_untouched(const Bytes& result, const Arguments& a, const CookieJar& jar,
                      const std::string& jar_before) {
  EXPECT_EQ(result, "");
  EXPECT_EQ(a.returned_cookies, "old-cookies");
  // A request without an answer leaves even extra_headers without the lines a request adds.
  EXPECT_EQ(a.extra_headers, "X-Probe: 1");
  EXPECT_EQ(a.returned_headers, "");
  EXPECT_EQ(a.body_bytes, "");
  EXPECT_EQ(a.raw_headers, "old-raw");
  EXPECT_EQ(jar.text(), jar_before);
}

TEST(WebRequestTest, RefusedConnectionLeavesEveryArgument) {
  HttpEngine engine;
  const std::string jar_before = "x = 1;;y=deleted";  // a merge would rewrite this
  CookieJar jar(jar_before);
  Arguments a;
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  expect_untouched(request_with(engine, url, kPost, jar, a), a, jar, jar_before);
}

TEST(WebRequestTest, SilentServerTimesOut) {
  // The handler returns nullopt, so the server reads the request but never answers or closes.
  RawHttpServer server([](const RecordedRequest&) { return std::nullopt; });
  ASSERT_TRUE(server.ok());
  HttpSettings settings;
  settings.idle_timeout_ms = 1000;
  HttpEngine engine(settings);
  CookieJar jar("a=1");
  Arguments a;
  const long long start = now_ms();
  expect_untouched(request_with(engine, base_url(server) + "/", kPost, jar, a), a, jar, "a=1");
  // The 30 s bound sits far above the 1 s idle time-out, so only a request that never timed out
  // fails it.
  EXPECT_LT(now_ms() - start, 30000) << "the time-out did not end the request";
  // The request did reach the server, yet its arguments stay untouched.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WebRequestTest, ServerThatNeverAcceptsHitsTheConnectTimeOut) {
  // A listening socket whose accept queue is full: the kernel drops further connection
  // attempts, so a connect waits until the client gives up.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With backlog 0, three connects that are never accepted leave no room in the queue. The 100 ms
  // sleep gives those handshakes time to settle before the request.
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  usleep(100000);

  HttpSettings settings;
  settings.connect_timeout_ms = 500;
  // A 60 s idle time-out cannot end the request inside the 30 s bound, so only connect_timeout_ms
  // can.
  settings.idle_timeout_ms = 60000;
  HttpEngine engine(settings);
  CookieJar jar("a=1");
  Arguments a;
  const long long start = now_ms();
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  expect_untouched(request_with(engine, url, kGet, jar, a), a, jar, "a=1");
  EXPECT_LT(now_ms() - start, 30000) << "the connect time-out did not end the request";
  for (int fd : fillers) close(fd);
  close(listener);
}

// A server that answers the first request on its port a byte at a time, each byte soon
// after the last, for as long as the client reads or `limit_ms` runs.
class DripServer {
 public:
  // If bind, listen or getsockname fails, port_ stays 0, which the test checks, and no thread
  // starts.
  DripServer(std::string response, long long limit_ms)
      : response_(std::move(response)), limit_ms_(limit_ms) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DripServer() {
    // serve() returns by itself within about limit_ms_ of a connection, or after waiting limit_ms_
    // without one, so the join is bounded.
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    // Only the first connection is served, and the wait for it also ends after limit_ms_.
    if (poll(&p, 1, static_cast<int>(limit_ms_)) <= 0) return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const long long start = now_ms();
    std::string head;
    char c;
    // Reads the request one byte per poll of at most 100 ms until the blank line. start is taken
    // at accept, so limit_ms_ bounds reading and sending together.
    while (head.find("\r\n\r\n") == std::string::npos && now_ms() - start < limit_ms_) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 100) > 0 && recv(fd, &c, 1, 0) == 1) head += c;
    }
    for (size_t sent = 0; sent < response_.size() && now_ms() - start < limit_ms_; ++sent) {
      if (send(fd, response_.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
      // One byte every 20 ms is far inside a 1 s idle time-out, yet slow enough for each answer
      // below to outlast a 3 s request limit.
      usleep(20000);
    }
    close(fd);
  }

  std::string response_;
  long long limit_ms_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(WebRequestTest, ServerThatDripsItsAnswerHitsTheRequestTimeLimit) {
  // Every header line and every body byte comes well within the idle time-out, so only a
  // bound on the whole request ends these before the servers give up, after ten seconds.
  struct Case {
    const char* name;
    std::string response;
    const char* cookies_after;  // what the response's header block set, if it was complete
  };
  std::string header_lines;
  for (int i = 0; i < 400; ++i) header_lines += "X-Drip: d\r\n";
  // The first response is 4434 bytes of headers that never end, about 88 s at 20 ms a byte. The
  // second has a 57-byte head that arrives in about 1.1 s, followed by 400 body bytes that would
  // take 8 s more.
  const Case cases[] = {
      {"header block", "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\n" + header_lines, "old-cookies"},
      {"body",
       "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 400\r\n\r\n" + std::string(400, 'b'),
       "s=1"},
  };
  for (const Case& c : cases) {
    DripServer server(c.response, 10000);
    ASSERT_NE(server.port(), 0);
    HttpSettings settings;
    settings.idle_timeout_ms = 1000;
    settings.max_request_ms = 3000;
    HttpEngine engine(settings);
    CookieJar jar;
    Arguments a;
    const long long start = now_ms();
    const Bytes result = request_with(
        engine, "http://127.0.0.1:" + std::to_string(server.port()) + "/", kGet, jar, a);
    const long long took = now_ms() - start;
    EXPECT_EQ(result, "") << c.name;
    // At least 2500 ms shows the request ran close to its 3000 ms limit; under 8000 ms shows it
    // did not wait for the drip to finish.
    EXPECT_GE(took, 2500) << c.name;
    EXPECT_LT(took, 8000) << c.name << ": the drip was read to its end";
    // Only the second case's head completes within 3 s, so only it reports s=1, while the first
    // leaves the sentinel.
    EXPECT_EQ(a.returned_cookies, c.cookies_after) << c.name;
  }
}

TEST(WebRequestTest, CancelAllEndsRunningAndLaterRequests) {
  RawHttpServer server([](const RecordedRequest&) { return std::nullopt; });
  ASSERT_TRUE(server.ok());
  HttpEngine engine;  // default time-outs: only the cancel can end the wait
  Bytes result = "unset";
  std::thread worker([&] {
    CookieJar jar;
    // The worker writes result, which is read only after join.
    result = web_request(engine, base_url(server) + "/poll", kPost, "r=1", &jar);
  });
  const long long start = now_ms();
  while (server.requests().empty() && now_ms() - start < 10000) usleep(1000);
  ASSERT_EQ(server.requests().size(), 1u);
  const long long cancelled_at = now_ms();
  engine.cancel_all();
  worker.join();
  EXPECT_EQ(result, "");
  EXPECT_LT(now_ms() - cancelled_at, 10000);
  // cancel_all leaves the engine cancelled, so the next request is refused without a connection,
  // as the count below checks.
  EXPECT_TRUE(engine.cancelled());

  const int connections = server.connections();
  CookieJar jar("a=1");
  Arguments a;
  expect_untouched(request_with(engine, base_url(server) + "/later", kGet, jar, a), a, jar, "a=1");
  EXPECT_EQ(server.connections(), connections) << "a cancelled engine still connected";
}

TEST(WebRequestTest, EngineCookieStoreServesRequestsWithoutAJar) {
  RawHttpServer server([](const RecordedRequest& request) {
    // The answers carry no body; /store and /jar set different cookies so the test can tell where
    // each one went.
    if (request_path(request) == "/store") return http_response("200 OK", {"Set-Cookie: s=1"});
    if (request_path(request) == "/jar") return http_response("200 OK", {"Set-Cookie: j=5"});
    return http_response("200 OK", {});
  });
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  const std::string base = base_url(server);
  // With no jar, s=1 goes into the engine's own store.
  web_request(engine, base + "/store");
  CookieJar jar("mine=1");
  web_request(engine, base + "/jar", kGet, {}, &jar);
  web_request(engine, base + "/plain");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The jar's request sends only the jar; the store sends its own cookie, never the jar's.
  EXPECT_NE(requests[1].head.find("\r\nCookie: mine=1\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].head.find("s=1"), std::string::npos);
  EXPECT_NE(requests[2].head.find("s=1"), std::string::npos) << requests[2].head;
  EXPECT_EQ(requests[2].head.find("j=5"), std::string::npos);
  // j=5 went into the caller's jar, ahead of mine=1, and not into the engine's store, as the third
  // request shows.
  EXPECT_EQ(jar.text(), "j=5; mine=1");
}

TEST(WebRequestTest, BodyDecodedToLocalText) {
  RawHttpServer server(
      answer(http_response("200 OK", {}, reinterpret_cast<const char*>(u8"{\"text\":\"你好\"}"))));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  CookieJar jar;
  EXPECT_EQ(web_request_text(engine, base_url(server) + "/", kPost, "r=1", &jar),
            "{\"text\":\"你好\"}");
}

TEST(WebRequestTest, OversizedBodyFailsTheRequestAndSaysWhy) {
  // The engine's bound and a tighter one of the request; the length announced, or the body
  // sent until the connection closes; a length announced past the bound is refused before
  // the body comes.
  struct Case {
    const char* name;
    std::size_t engine_limit;
    std::size_t request_limit;
    std::size_t body_size;
    std::string head;  // empty: a Content-Length that tells the truth
    bool too_large;
  };
  // "request bound above the engine's" still fails a 5000-byte body, since the engine's 1000
  // applies. "at the bound" passes a body of exactly 5000 bytes, so the bound is inclusive. The
  // last head spells the header in lowercase with blanks around a value of 99999999 for a
  // 1000-byte body.
  const Case cases[] = {
      {"engine bound, announced", 1000, 0, 5000, "", true},
      {"engine bound, unannounced", 1000, 0, 5000, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       true},
      {"request bound, announced", 100000, 1000, 5000, "", true},
      {"request bound, unannounced", 100000, 1000, 5000,
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true},
      {"request bound above the engine's", 1000, 100000, 5000, "", true},
      {"at the bound", 100000, 5000, 5000, "", false},
      {"length announced beyond the body", 100000, 5000, 1000,
       "HTTP/1.1 200 OK\r\ncontent-length:  99999999 \r\nConnection: close\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.body_size, 'z');
    RawHttpServer server(
        answer(c.head.empty() ? http_response("200 OK", {}, body) : c.head + body));
    ASSERT_TRUE(server.ok());
    HttpSettings settings;
    settings.max_body_bytes = c.engine_limit;
    HttpEngine engine(settings);
    CookieJar jar;
    // too_large starts at the opposite of the expected outcome and reach at kNotSent, so each
    // check proves the request wrote them.
    bool too_large = !c.too_large;
    RequestReach reach = RequestReach::kNotSent;
    const Bytes got = web_request(engine, base_url(server) + "/",
                                  {.cookie_jar = &jar,
                                   .reach = &reach,
                                   .max_body_bytes = c.request_limit,
                                   .too_large = &too_large});
    EXPECT_EQ(too_large, c.too_large);
    EXPECT_EQ(got, c.too_large ? "" : body);
    EXPECT_NE(reach, RequestReach::kNotSent);
  }
}

TEST(WebRequestTest, ProxyReceivesTheRequestInAbsoluteForm) {
  RawHttpServer proxy(answer(http_response("200 OK", {}, "via proxy")));
  ASSERT_TRUE(proxy.ok());
  HttpEngine engine;
  CookieJar jar;
  // A .invalid name never resolves, so only the proxy can have answered; it gets the full URL in
  // the request line.
  EXPECT_EQ(web_request(engine, "http://service.invalid/x?y=1",
                        {.cookie_jar = &jar, .proxy = "127.0.0.1:" + std::to_string(proxy.port())}),
            "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].head.starts_with("GET http://service.invalid/x?y=1 HTTP/1.1\r\n"))
      << proxy.requests()[0].head;
}

TEST(WebRequestTest, UrlWithoutASchemeIsHttp) {
  RawHttpServer server(answer(http_response("200 OK", {}, "plain")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  const std::string url = "127.0.0.1:" + std::to_string(server.port()) + "/a?next=http://x/";
  CookieJar jar;
  EXPECT_EQ(web_request(engine, url, {.cookie_jar = &jar}), "plain");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].head.starts_with("GET /a?next=http://x/ HTTP/1.1\r\n"))
      << server.requests()[0].head;
}

TEST(WebRequestTest, PathGoesOutAsGivenAndOnlyARelativeRedirectIsResolved) {
  RawHttpServer server([](const RecordedRequest& r) -> std::optional<std::string> {
    if (request_path(r) == "/dir/sub/moved") {
      return http_response("302 Found", {"Location: ../next/./x"});
    }
    return http_response("200 OK", {}, "ok");
  });
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  // Dot segments, a double slash and encoded dots all go out unchanged.
  const std::string paths[] = {"/a/../b", "/a/./b", "/a//b", "/a/..", "/%2e%2e/b?c=/../d"};
  for (const std::string& path : paths) {
    CookieJar jar;
    EXPECT_EQ(web_request(engine, base_url(server) + path, {.cookie_jar = &jar}), "ok") << path;
    EXPECT_EQ(request_path(server.requests().back()), path);
  }
  // A relative Location is a reference: it is resolved against the request's path.
  CookieJar jar;
  EXPECT_EQ(web_request(engine, base_url(server) + "/dir/sub/moved", {.cookie_jar = &jar}), "ok");
  // From "/dir/sub/moved", "../next/./x" climbs out of sub to "/dir/", then drops the "." segment,
  // giving "/dir/next/x".
  EXPECT_EQ(request_path(server.requests().back()), "/dir/next/x");
}

TEST(WebRequestTest, MalformedInputFailsBeforeAnyConnection) {
  RawHttpServer server(answer(http_response("200 OK", {}, "ok")));
  ASSERT_TRUE(server.ok());
  HttpEngine engine;
  const std::string base = base_url(server);
  struct Case {
    std::string url;
    int method;
    std::string extra, proxy;
  };
  // The cases are a CR LF in the URL, a scheme other than http, method 7, a bare LF in the
  // caller's lines, and a proxy with user information.
  const Case cases[] = {
      {base + "/a\r\nX-Injected: 1", kGet, "", ""},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/", kGet, "", ""},
      {base + "/", 7, "", ""},
      {base + "/", kGet, "X-A: 1\nX-Injected: 1", ""},
      {base + "/", kGet, "", "user@127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    CookieJar jar;
    std::string extra = c.extra;
    EXPECT_EQ(
        web_request(
            engine, c.url,
            {.method = c.method, .cookie_jar = &jar, .extra_headers = &extra, .proxy = c.proxy}),
        "")
        << c.url;
    // A refused request leaves the caller's lines as given.
    EXPECT_EQ(extra, c.extra);
  }
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace tarnwick
