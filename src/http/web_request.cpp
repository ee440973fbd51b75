#include "http/web_request.h"

#include <time.h>

#include <cstdlib>
#include <optional>

#include "http/curl_handles.h"
#include "http/header_block.h"
#include "http/http_shared.h"
#include "text/encoding.h"
#include "text/text_blanks.h"

namespace tarnwick {
namespace {

// Milliseconds of the monotonic clock. (<chrono> cannot be used here: its duration
// suffixes hold characters that code page 936, our narrow literal set, has no place for.)
long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What one transfer collects, and why it may have been stopped.
struct Transfer {
  HttpEngine::Shared* shared = nullptr;
  const HttpSettings* settings = nullptr;

  Bytes body;
  // The header block of the latest response; each new status line starts it afresh, so
  // after a followed redirect it holds the final response's block.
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
  // for a response body that never comes: the transfer ends with the final header block.
  bool head_with_body = false;
  bool follow_redirects = false;
};

bool has_location(const std::string& headers) {
  return ascii_lower(headers).find("\r\nlocation:") != std::string::npos;
}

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
    if (!t->interim) ++t->final_responses;
    if (t->head_with_body && !t->interim) {
      const bool redirect = t->status >= 300 && t->status < 400 && has_location(t->headers);
      if (!(t->follow_redirects && redirect)) return 0;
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

bool is_supported_url(const std::string& url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  const std::string scheme_end = ascii_lower(url.substr(0, 8));
  if (scheme_end.starts_with("http://") || scheme_end.starts_with("https://")) return true;
  return url.find("://") == std::string::npos;  // no scheme: plain http
}

bool is_valid_proxy(const std::string& proxy) {
  for (char c : proxy) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/' || c == '@') return false;
  }
  return proxy.find(':') != std::string::npos;
}

}  // namespace

Bytes web_request(HttpEngine& engine, const std::string& url, int method,
                  const std::string& body_text, CookieJar* cookie_jar,
                  std::string* returned_cookies, std::string* extra_headers,
                  std::string* returned_headers, bool no_redirect, Bytes* body_bytes,
                  const std::string& proxy, std::string* raw_headers) {
  HttpEngine::Shared& shared = engine.shared();
  const HttpSettings& settings = engine.settings();
  if (shared.cancelled) return {};
  if (method != kGet && method != kPost && method != kHead) return {};
  if (!is_supported_url(url)) return {};
  if (!proxy.empty() && !is_valid_proxy(proxy)) return {};

  const bool https = ascii_lower(url.substr(0, 5)) == "https";
  const std::string host = url_host(url);
  const int port = url_port(url);
  if (host.empty() || port <= 0) return {};
  const std::string target =
      (https ? "https://" : "http://") + host + ":" + std::to_string(port) + url_path(url);

  // Everything the caller gets back is prepared aside and handed over only once a response
  // has arrived: a request that no one answered leaves every argument as it was.
  const std::string caller_lines = extra_headers ? *extra_headers : std::string();
  const std::string agent = request_agent(caller_lines);
  const std::string block =
      build_header_block(caller_lines, url, cookie_jar ? cookie_jar->text() : std::string());
  const std::optional<std::vector<std::string>> lines = curl_header_lines(block);
  if (!lines) return {};
  const CurlApi* api = shared.curl.api();
  if (api == nullptr) return {};
  CurlHeaderList header_list(*api);
  for (const std::string& line : *lines) {
    if (!header_list.append(line)) return {};
  }

  Bytes request_body;
  if (method != kGet) {
    request_body =
        body_bytes && !body_bytes->empty() ? *body_bytes : std::string(up_to_zero(body_text));
  }

  CurlEasy easy = make_curl_easy(*api);
  if (!easy) return {};
  CURL* h = easy.get();
  const auto set = [api, h](CURLoption option, auto value) { api->easy_setopt(h, option, value); };
  Transfer transfer;
  transfer.shared = &shared;
  transfer.settings = &settings;

  set(CURLOPT_URL, target.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // An https request may not be led back to plain http; an http one may move to https.
  set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, no_redirect ? 0L : 1L);
  set(CURLOPT_MAXREDIRS, settings.max_redirects);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, agent.c_str());
  set(CURLOPT_HTTPHEADER, header_list.get());

  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) set(CURLOPT_CAINFO, settings.ca_file.c_str());

  // The proxy list names the proxy for http only; an empty proxy also keeps libcurl from
  // taking one from the environment.
  const std::string proxy_url = !proxy.empty() && !https ? "http://" + proxy : std::string();
  set(CURLOPT_PROXY, proxy_url.c_str());
  if (!proxy_url.empty()) {
    set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // With a jar the jar alone carries cookies; without one, the engine's shared store does.
  CURLSH* store = cookie_jar ? nullptr : shared.cookie_store(*api);
  if (store != nullptr) {
    set(CURLOPT_SHARE, store);
    set(CURLOPT_COOKIEFILE, "");
  }

  switch (method) {
    case kGet:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case kPost:
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
      set(CURLOPT_POSTFIELDS, request_body.data());
      break;
    case kHead:
      if (request_body.empty()) {
        set(CURLOPT_NOBODY, 1L);
      } else {
        transfer.head_with_body = true;
        transfer.follow_redirects = !no_redirect;
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
        set(CURLOPT_POSTFIELDS, request_body.data());
        set(CURLOPT_CUSTOMREQUEST, "HEAD");
      }
      break;
  }

  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  set(CURLOPT_OPENSOCKETFUNCTION, &HttpEngine::Shared::open_socket);
  set(CURLOPT_OPENSOCKETDATA, &shared);
  set(CURLOPT_CLOSESOCKETFUNCTION, &HttpEngine::Shared::close_socket);
  set(CURLOPT_CLOSESOCKETDATA, &shared);

  transfer.started = transfer.last_activity = monotonic_ms();
  const CURLcode rc = api->easy_perform(h);

  // The collected headers are the final response's only when every response before them
  // was a redirect that was followed; otherwise a later request never got its answer. A
  // redirect that may not be followed (https to http) is returned as it came.
  long redirects = 0;
  api->easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  const long expected_responses = rc == CURLE_UNSUPPORTED_PROTOCOL ? redirects : redirects + 1;
  const bool answered = transfer.headers_complete && !transfer.interim &&
                        transfer.final_responses == expected_responses;
  if (!answered) return {};

  Bytes result;
  const bool failed =
      rc != CURLE_OK && (transfer.timed_out || transfer.too_large || shared.cancelled.load());
  if (!failed) result = std::move(transfer.body);

  if (extra_headers) *extra_headers = block;
  if (body_bytes && method != kGet && body_bytes->empty()) *body_bytes = request_body;
  if (raw_headers) *raw_headers = transfer.headers;
  std::string cookies = capture_cookies(transfer.headers);
  if (cookie_jar) cookie_jar->merge(cookies);
  if (returned_cookies) *returned_cookies = std::move(cookies);
  if (returned_headers && returned_headers->empty()) *returned_headers = transfer.headers;
  return result;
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
