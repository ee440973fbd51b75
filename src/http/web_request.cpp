#include "http/web_request.h"

#include <time.h>

#include <cstdlib>
#include <optional>

#include "http/curl_handles.h"
#include "http/header_block.h"
#include "http/http_shared.h"
#include "http/request_url.h"
#include "text/encoding.h"
#include "text/text_blanks.h"

namespace tarnwick {
namespace {

// Milliseconds of the monotonic clock.
long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What one request sends, worked out before anything goes out.
struct Prepared {
  RequestUrl url;
  int method = kGet;
  std::string agent;
  // The complete header block: what the caller's extra_headers receive.
  std::string block;
  // The block as libcurl's header list.
  std::vector<std::string> lines;
  Bytes body;  // none for GET
  std::string proxy_url;
};

// One exchange of a request: the first, or one that a redirect led to.
struct Hop {
  RequestUrl url;
  int method = kGet;
  bool with_body = true;
  // To the request's own host: the jar's Cookie line and the full Referer go only there.
  bool own_host = true;
};

// What one exchange collects, and why it may have been stopped.
struct Transfer {
  HttpEngine::Shared* shared = nullptr;
  const HttpSettings* settings = nullptr;

  Bytes body;
  // The header block of the latest response; each new status line starts it afresh.
  std::string headers;
  bool headers_complete = false;
  bool interim = false;      // the latest response is a 1xx one
  int status = 0;            // of the latest response
  long final_responses = 0;  // complete non-1xx header blocks seen

  long long started = monotonic_ms();
  long long last_activity = started;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool timed_out = false;
  bool too_large = false;

  // A HEAD that carries a body goes out as a POST under the HEAD verb, so libcurl would wait
  // for a response body that never comes: the exchange ends with the final header block.
  bool head_with_body = false;
};

size_t on_header(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  t->last_activity = monotonic_ms();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    t->headers_complete = false;
    const size_t space = line.find(' ');
    t->status = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
    t->interim = t->status >= 100 && t->status < 200;
  } else if (t->headers_complete) {
    return n;  // trailers after a chunked body belong to no header block
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (t->headers.size() + line.size() + 2 > t->settings->max_header_bytes) {
    t->too_large = true;
    return 0;
  }
  t->headers.append(line).append("\r\n");
  if (line.empty()) {
    t->headers_complete = true;
    if (!t->interim) {
      ++t->final_responses;
      if (t->head_with_body) return 0;
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  t->last_activity = monotonic_ms();
  if (t->body.size() + n > t->settings->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* clientp, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(clientp);
  if (t->shared->cancelled) return 1;
  const long long now = monotonic_ms();
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_activity = now;
  }
  if (now - t->last_activity > t->settings->idle_timeout_ms ||
      now - t->started > t->settings->max_request_ms) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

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

// The header lines of one hop. Another host gets no Cookie line and a Referer without the
// query, whose values (ptwebqq and the like) belong to the session.
bool fill_header_list(const Prepared& p, const Hop& hop, CurlHeaderList& list) {
  for (const std::string& line : p.lines) {
    if (hop.own_host) {
      if (!list.append(line)) return false;
      continue;
    }
    const std::string name = ascii_lower(line.substr(0, line.find_first_of(":;")));
    if (name == "cookie") continue;
    if (name == "referer") {
      if (!list.append(line.substr(0, line.find_first_of("?#")))) return false;
      continue;
    }
    if (!list.append(line)) return false;
  }
  return true;
}

// Step 2: one exchange on a connection of its own.
CURLcode transfer(HttpEngine::Shared& shared, const HttpSettings& settings, const CurlApi& api,
                  CURL* h, const Prepared& p, const Hop& hop, bool jar_given, Transfer& t) {
  api.easy_reset(h);
  const auto set = [&api, h](CURLoption option, auto value) { api.easy_setopt(h, option, value); };
  CurlHeaderList header_list(api);
  if (!fill_header_list(p, hop, header_list)) return CURLE_OUT_OF_MEMORY;

  const std::string target = std::string(hop.url.https ? "https://" : "http://") + hop.url.host +
                             ":" + std::to_string(hop.url.port) + hop.url.path;
  set(CURLOPT_URL, target.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, p.agent.c_str());
  set(CURLOPT_HTTPHEADER, header_list.get());
  // A connection of its own, closed when the exchange ends, whatever handle it runs on.
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);

  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) set(CURLOPT_CAINFO, settings.ca_file.c_str());
  if (settings.cache_ca_store) {
    // libcurl keeps a store it read only when it comes from one file, not a folder.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  } else {
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  set(CURLOPT_SSL_SESSIONID_CACHE, settings.resume_tls_sessions ? 1L : 0L);

  // An empty proxy also keeps libcurl from taking one from the environment.
  set(CURLOPT_PROXY, p.proxy_url.c_str());
  if (!p.proxy_url.empty()) set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // With a jar the jar alone carries cookies; without one, the engine's shared store does.
  // The share is set on every exchange: a handle kept from an earlier request would keep
  // the one it had.
  CURLSH* share = jar_given ? shared.session_share(api) : shared.cookie_store(api);
  set(CURLOPT_SHARE, share);
  if (!jar_given && share != nullptr) set(CURLOPT_COOKIEFILE, "");

  const int method = hop.with_body || hop.method != kPost ? hop.method : kGet;
  const bool body = hop.with_body && !p.body.empty();
  switch (method) {
    case kGet:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case kPost:
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? p.body.size() : 0));
      set(CURLOPT_POSTFIELDS, body ? p.body.data() : "");
      break;
    case kHead:
      if (!body) {
        set(CURLOPT_NOBODY, 1L);
      } else {
        t.head_with_body = true;
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.body.size()));
        set(CURLOPT_POSTFIELDS, p.body.data());
        set(CURLOPT_CUSTOMREQUEST, "HEAD");
      }
      break;
  }

  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, &t);
  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  set(CURLOPT_OPENSOCKETFUNCTION, &HttpEngine::Shared::open_socket);
  set(CURLOPT_OPENSOCKETDATA, &shared);
  set(CURLOPT_CLOSESOCKETFUNCTION, &HttpEngine::Shared::close_socket);
  set(CURLOPT_CLOSESOCKETDATA, &shared);

  t.last_activity = monotonic_ms();
  const CURLcode rc = api.easy_perform(h);
  // The list dies with this call; the handle may live on in the engine.
  set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  return rc;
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
    const CURLcode rc = transfer(shared, settings, *api, easy.get(), p, hop, jar_given, t);
    long sent = 1;  // bytes of the request that left (an earlier hop's went out anyway)
    if (redirects == 0) api->easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &sent);
    if (sent > 0) reach = RequestReach::kUnanswered;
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
  return utf8_to_local(web_request(engine, url, options));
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
  return utf8_to_local(web_request(engine, url, method, body_text, cookie_jar, returned_cookies,
                                   extra_headers, returned_headers, no_redirect, body_bytes, proxy,
                                   raw_headers));
}

}  // namespace tarnwick
