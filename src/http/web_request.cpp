#include "http/web_request.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "http/curl_handles.h"
#include "http/header_block.h"
#include "http/http_shared.h"
#include "http/request_url.h"
#include "http/transfer.h"
#include "text/encoding.h"
#include "text/text_blanks.h"

namespace tarnwick {
namespace {
bool is_valid_proxy(const std::string& proxy) {
  for (char c : proxy) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/' || c == '@') return false;
  }
  return proxy.find(':') != std::string::npos;
}

// Step 1: the URL read, the header block and the body made. Nothing when the request
// cannot be made as asked.
std::optional<Prepared> prepare(const CurlApi& api, const std::string& url,
                                const RequestOptions& options) {
  if (options.method != kGet && options.method != kPost && options.method != kHead) return {};
  if (!options.proxy.empty() && !is_valid_proxy(options.proxy)) return {};
  std::optional<RequestUrl> parsed = parse_request_url(api, url);
  if (!parsed) return {};

  Prepared p;
  p.url = std::move(*parsed);
  p.method = options.method;
  const std::string caller_lines = options.extra_headers ? *options.extra_headers : std::string();
  p.agent = request_agent(caller_lines);
  p.block = build_header_block(caller_lines, url,
                               options.cookie_jar ? options.cookie_jar->text() : std::string());
  std::optional<std::vector<std::string>> lines = curl_header_lines(p.block);
  if (!lines) return {};
  p.lines = std::move(*lines);
  if (p.method != kGet) {
    p.body = options.body_bytes && !options.body_bytes->empty()
                 ? *options.body_bytes
                 : std::string(up_to_zero(options.body_text));
  }
  // The proxy list names the proxy for http only.
  if (!options.proxy.empty() && !p.url.https) p.proxy_url = "http://" + options.proxy;
  return p;
}

// The value of the response's Location line, or empty.
std::string location_of(const std::string& headers) {
  for (std::string_view line : split_text(headers, "\r\n")) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(line.substr(0, colon)) == "location") {
      return std::string(trim_blanks(line.substr(colon + 1)));
    }
  }
  return {};
}

bool is_redirect_host(const HttpSettings& settings, const std::string& host) {
  for (const std::string& allowed : settings.redirect_hosts) {
    if (!allowed.empty() && ascii_lower(allowed) == host) return true;
  }
  return false;
}

// Step 3: where a redirect leads, when it may be followed. A redirect that may not be
// followed is the request's answer, returned as it came.
std::optional<Hop> follow(const CurlApi& api, const HttpSettings& settings, const Prepared& p,
                          const Hop& hop, const Transfer& t) {
  if (t.status < 300 || t.status > 399 || t.status == 304) return {};
  const std::string location = location_of(t.headers);
  if (location.empty()) return {};
  std::optional<RequestUrl> to = resolve_location(api, hop.url, location);
  if (!to) return {};
  // An https request may not be led back to plain http; an http one may move to https.
  if (hop.url.https && !to->https) return {};
  Hop next;
  next.own_host = to->host == p.url.host;
  if (!next.own_host && !is_redirect_host(settings, to->host)) return {};
  next.url = std::move(*to);
  next.method = hop.method;
  // As browsers do: after 301, 302 and 303 the body is not sent again, and a POST becomes
  // a GET; 307 and 308 repeat the request as it was.
  next.with_body = hop.with_body && t.status != 301 && t.status != 302 && t.status != 303;
  // The body holds the session; it goes to no other host.
  if (next.with_body && !p.body.empty() && !next.own_host) return {};
  return next;
}

// Step 4: the cookies of the final response, merged into the jar when there is one.
std::string capture(const std::string& headers, CookieJar* jar) {
  std::string cookies = capture_cookies(headers);
  if (jar) jar->merge(cookies);
  return cookies;
}

// Step 5: what the caller gets back, handed over only once a response has arrived.
Bytes report(const Prepared& p, const RequestOptions& options, Transfer& t, bool failed) {
  if (options.extra_headers) *options.extra_headers = p.block;
  if (options.body_bytes && p.method != kGet && options.body_bytes->empty()) {
    *options.body_bytes = p.body;
  }
  if (options.raw_headers) *options.raw_headers = t.headers;
  std::string cookies = capture(t.headers, options.cookie_jar);
  if (options.returned_cookies) *options.returned_cookies = std::move(cookies);
  if (options.returned_headers && options.returned_headers->empty()) {
    *options.returned_headers = t.headers;
  }
  return failed ? Bytes() : std::move(t.body);
}

}  // namespace

Bytes web_request(HttpEngine& engine, const std::string& url, const RequestOptions& options) {
  RequestReach unused;
  RequestReach& reach = options.reach != nullptr ? *options.reach : unused;
  reach = RequestReach::kNotSent;
  bool too_large_unused = false;
  bool& too_large = options.too_large != nullptr ? *options.too_large : too_large_unused;
  too_large = false;
  HttpEngine::Shared& shared = engine.shared();
  const HttpSettings& settings = engine.settings();
  if (shared.cancelled) return {};
  const CurlApi* api = shared.curl.api();
  if (api == nullptr) return {};
  std::optional<Prepared> prepared = prepare(*api, url, options);
  if (!prepared) return {};
  const Prepared& p = *prepared;

  const bool jar_given = options.cookie_jar != nullptr;
  const bool keep_handle = jar_given && settings.cache_ca_store;
  CurlEasy easy = shared.take_handle(*api, keep_handle);
  if (!easy) return {};

  Hop hop{p.url, p.method, true, true};
  const long long started = monotonic_ms();
  for (long redirects = 0;; ++redirects) {
    Transfer t;
    t.shared = &shared;
    t.settings = &settings;
    // The time bound is the whole request's, redirects included.
    t.started = started;
    t.max_body = options.max_body_bytes > 0
                     ? std::min(options.max_body_bytes, settings.max_body_bytes)
                     : settings.max_body_bytes;
    const CURLcode rc = transfer(shared, settings, *api, easy.get(), p, hop, jar_given, t);
    long sent = 1;  // bytes of the request that left (an earlier hop's went out anyway)
    if (redirects == 0) api->easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &sent);
    if (sent > 0) reach = RequestReach::kUnanswered;
    too_large = t.too_large;
    // Only a complete final header block is an answer; anything less means no response
    // arrived, and the caller's arguments stay as they were.
    if (!t.headers_complete || t.interim || t.final_responses != 1) return {};
    if (rc == CURLE_OK) reach = RequestReach::kAnswered;
    const bool failed = rc != CURLE_OK && (t.timed_out || t.too_large || shared.cancelled.load());
    std::optional<Hop> next;
    if (!failed && !options.no_redirect && redirects < settings.max_redirects) {
      next = follow(*api, settings, p, hop, t);
    }
    if (!next) {
      Bytes result = report(p, options, t, failed);
      if (keep_handle) shared.give_back(std::move(easy));
      return result;
    }
    hop = std::move(*next);
  }
}

std::string web_request_text(HttpEngine& engine, const std::string& url,
                             const RequestOptions& options) {
  // Cut where it stands rather than copied: a large answer is held once.
  Bytes body = web_request(engine, url, options);
  body.resize(up_to_zero(body).size());
  return body;
}

Bytes web_request(HttpEngine& engine, const std::string& url, int method,
                  const std::string& body_text, CookieJar* cookie_jar,
                  std::string* returned_cookies, std::string* extra_headers,
                  std::string* returned_headers, bool no_redirect, Bytes* body_bytes,
                  const std::string& proxy, std::string* raw_headers) {
  return web_request(engine, url,
                     {method, body_text, cookie_jar, returned_cookies, extra_headers,
                      returned_headers, no_redirect, body_bytes, proxy, raw_headers});
}

std::string web_request_text(HttpEngine& engine, const std::string& url, int method,
                             const std::string& body_text, CookieJar* cookie_jar,
                             std::string* returned_cookies, std::string* extra_headers,
                             std::string* returned_headers, bool no_redirect, Bytes* body_bytes,
                             const std::string& proxy, std::string* raw_headers) {
  return web_request_text(engine, url,
                          {method, body_text, cookie_jar, returned_cookies, extra_headers,
                           returned_headers, no_redirect, body_bytes, proxy, raw_headers});
}

}  // namespace tarnwick
