#pragma once
// The one way the program makes an HTTP request, over libcurl.

#include <memory>
#include <string>

#include "http/cookie_jar.h"

namespace tarnwick {

// Response bodies and request bodies are counted bytes; std::string holds them.
using Bytes = std::string;

struct HttpSettings {
  // PEM bundle that https certificates are verified against; empty: the system's.
  std::string ca_file;
  // A server that accepts nothing for this long has failed the request.
  long connect_timeout_ms = 15000;
  // A request that receives no byte for this long has failed (the channel server's long
  // poll holds a request up to about a minute).
  long idle_timeout_ms = 120000;
  // A request that has not ended after this long has failed, however steadily its server
  // drips bytes (a bound the idle time-out alone does not give).
  long max_request_ms = 300000;
  // Bounds on what one response may bring; a larger one fails the request, so a hostile
  // server cannot make the program hold any amount of memory.
  size_t max_body_bytes = 64u << 20;
  size_t max_header_bytes = 1u << 20;
  // Redirects followed at most for one request.
  long max_redirects = 20;
  // The libcurl the engine loads when it is made (not at program start); when it cannot be
  // loaded, every request fails.
  std::string curl_library = "libcurl.so.4";
};

// What requests share across calls: the settings, libcurl, and its cookie store used by
// requests that are given no jar. Create one before any worker thread starts.
class HttpEngine {
 public:
  explicit HttpEngine(HttpSettings settings = {});
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  const HttpSettings& settings() const { return settings_; }

  // Makes every running request fail at once and every later one fail before it starts
  // (the bot's workers sit in long polls when the program ends).
  void cancel_all();
  bool cancelled() const;

  struct Shared;
  Shared& shared() { return *shared_; }

 private:
  HttpSettings settings_;
  std::unique_ptr<Shared> shared_;
};

// Methods of web_request.
inline constexpr int kGet = 0;
inline constexpr int kPost = 1;
inline constexpr int kHead = 2;

// One request. Arguments 2 to 11 may be left out (nullptr for the in/out ones). A failed
// request yields empty bytes. When no response arrived at all (no connection, a refused or
// untrusted peer, a time-out or cancellation before the response headers), no argument
// changes. A time-out or cancellation later than that still empties the body.
//  url              full URL: scheme, host, optional port, path and query
//  method           kGet, kPost or kHead
//  body_text        request body when body_bytes is empty
//  cookie_jar       in/out: sent as the Cookie line, the response's cookies merged back
//  returned_cookies out: the cookies the final response set, "; "-separated
//  extra_headers    in/out: the caller's header lines (CR LF between them); receives the
//                   complete header block that was sent
//  returned_headers in/out: receives the raw response header block when empty on entry
//  no_redirect      true: a redirect is returned as it is, not followed
//  body_bytes       in/out: request body; set to body_text's bytes when empty (not GET)
//  proxy            host:port of an HTTP proxy; empty: direct
//  raw_headers      out: the raw response header block
Bytes web_request(HttpEngine& engine, const std::string& url, int method = kGet,
                  const std::string& body_text = {}, CookieJar* cookie_jar = nullptr,
                  std::string* returned_cookies = nullptr, std::string* extra_headers = nullptr,
                  std::string* returned_headers = nullptr, bool no_redirect = false,
                  Bytes* body_bytes = nullptr, const std::string& proxy = {},
                  std::string* raw_headers = nullptr);

// The same request; the body comes back decoded from UTF-8 to local text.
std::string web_request_text(HttpEngine& engine, const std::string& url, int method = kGet,
                             const std::string& body_text = {}, CookieJar* cookie_jar = nullptr,
                             std::string* returned_cookies = nullptr,
                             std::string* extra_headers = nullptr,
                             std::string* returned_headers = nullptr, bool no_redirect = false,
                             Bytes* body_bytes = nullptr, const std::string& proxy = {},
                             std::string* raw_headers = nullptr);

// URL splitting as the engine does it.
std::string url_host(const std::string& url, bool keep_port = false);
int url_port(const std::string& url);
std::string url_path(const std::string& url);

}  // namespace tarnwick
