#pragma once
// The one way the program makes an HTTP request, over libcurl.

#include <memory>
#include <string>
#include <vector>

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
  // Hosts besides a request's own that a redirect may lead it to (the service's server
  // roles). A redirect elsewhere is returned as it came: the request's Referer and body
  // carry session values that no other host may see.
  std::vector<std::string> redirect_hosts;
  // TLS set-up kept between requests, each of which still has a connection of its own: the
  // CA store is read once and kept (from the CA file only: a CA folder, which libcurl would
  // read anew each time, is not consulted then), and a later request resumes the TLS
  // session of an earlier one with the same server instead of a full handshake.
  bool cache_ca_store = true;
  bool resume_tls_sessions = true;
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

// How far a request got: what a caller needs to know before it repeats one.
enum class RequestReach {
  kNotSent,     // nothing of the request reached the server (no connection, refused peer,
                // a URL or option refused here, cancelled before it started)
  kUnanswered,  // the request went out, no complete answer came (time-out, a dropped
                // connection, a cut-off body): the server may have carried it out
  kAnswered,    // a complete answer came, whatever it says
};

// The arguments of one request by name; what is left out is empty, false or null.
struct RequestOptions {
  int method = kGet;
  // Request body when body_bytes is empty; GET sends none.
  std::string body_text;
  // In/out: sent as the Cookie line, the response's cookies merged back.
  CookieJar* cookie_jar = nullptr;
  // Out: the cookies the final response set, "; "-separated.
  std::string* returned_cookies = nullptr;
  // In/out: the caller's header lines (CR LF between them); receives the complete header
  // block that was sent.
  std::string* extra_headers = nullptr;
  // In/out: receives the raw response header block when empty on entry.
  std::string* returned_headers = nullptr;
  // True: a redirect is returned as it is, not followed.
  bool no_redirect = false;
  // In/out: request body; set to body_text's bytes when empty (not GET).
  Bytes* body_bytes = nullptr;
  // host:port of an HTTP proxy; empty: direct.
  std::string proxy;
  // Out: the raw response header block.
  std::string* raw_headers = nullptr;
  // Out: how far the request got.
  RequestReach* reach = nullptr;
  // A tighter bound than the engine's on this response's body, for an answer whose size is
  // known to stay small (0: the engine's). A larger answer fails the request: one whose
  // announced length is larger before any of its body is held.
  size_t max_body_bytes = 0;
  // Out: whether the request failed because its response was larger than its bounds.
  bool* too_large = nullptr;
};

// One request. A failed request yields empty bytes. When no response arrived at all (no
// connection, a refused or untrusted peer, a time-out or cancellation before the response
// headers), no argument changes. A time-out or cancellation later than that still empties
// the body. The URL is read once (request_url.h) and exactly that reading is requested; a
// URL it refuses fails the request before anything is sent. A followed redirect to another
// host (settings' redirect_hosts) carries no Cookie line and a Referer without its query,
// and a redirect that would repeat the body there (307, 308) is not followed.
Bytes web_request(HttpEngine& engine, const std::string& url, const RequestOptions& options);

// The same request; the body comes back as text, up to its first zero byte.
std::string web_request_text(HttpEngine& engine, const std::string& url,
                             const RequestOptions& options);

// The same request with its eleven arguments in their fixed order (the fields of
// RequestOptions, after the URL); arguments 2 to 11 may be left out.
Bytes web_request(HttpEngine& engine, const std::string& url, int method = kGet,
                  const std::string& body_text = {}, CookieJar* cookie_jar = nullptr,
                  std::string* returned_cookies = nullptr, std::string* extra_headers = nullptr,
                  std::string* returned_headers = nullptr, bool no_redirect = false,
                  Bytes* body_bytes = nullptr, const std::string& proxy = {},
                  std::string* raw_headers = nullptr);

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
