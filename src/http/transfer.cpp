#include "http/transfer.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "http/curl_handles.h"
#include "text/text_blanks.h"

namespace tarnwick {

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

// The value of a Content-Length line; nothing for another line or one that is no number.
std::optional<size_t> content_length(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size() || ascii_lower(line.substr(0, kName.size())) != kName) {
    return std::nullopt;
  }
  std::string_view value = trim_blanks(line.substr(kName.size()));
  size_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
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
    t->announced_length = 0;
  } else if (t->headers_complete) {
    return n;  // trailers after a chunked body belong to no header block
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (t->headers.size() + line.size() + 2 > t->settings->max_header_bytes) {
    t->too_large = true;
    return 0;
  }
  t->headers.append(line).append("\r\n");
  if (std::optional<size_t> length = content_length(line)) t->announced_length = *length;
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
  if (t->body.empty() && t->announced_length > 0) {
    // Refused before anything is held when it says it is too large; otherwise held in one
    // piece from the start, so growing never holds it twice.
    if (t->announced_length > t->max_body) {
      t->too_large = true;
      return 0;
    }
    t->body.reserve(t->announced_length);
  }
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  if (t->body.size() + n > t->body.capacity()) {
    // Growing holds the old room and the new at once. Past half the bound the room goes
    // straight to the bound: a doubling there would hold nearly twice the bound just before
    // the bound refuses the body.
    size_t room = std::max(2 * t->body.capacity(), t->body.size() + n);
    if (room > t->max_body / 2) room = t->max_body;
    t->body.reserve(room);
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

// libcurl's option setter on one handle.
struct Setter {
  const CurlApi& api;
  CURL* h;
  template <typename T>
  void operator()(CURLoption option, T value) const {
    api.easy_setopt(h, option, value);
  }
};

// Certificates, TLS sessions, the proxy and where cookies live.
void set_connection_options(const Setter& set, HttpEngine::Shared& shared,
                            const HttpSettings& settings, const Prepared& p, bool jar_given) {
  const CurlApi& api = set.api;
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
}

// The verb, and the body where the hop carries one.
void set_method(const Setter& set, const Prepared& p, const Hop& hop, Transfer& t) {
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
}

}  // namespace

CURLcode transfer(HttpEngine::Shared& shared, const HttpSettings& settings, const CurlApi& api,
                  CURL* h, const Prepared& p, const Hop& hop, bool jar_given, Transfer& t) {
  api.easy_reset(h);
  const Setter set{api, h};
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

  set_connection_options(set, shared, settings, p, jar_given);

  set_method(set, p, hop, t);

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

}  // namespace tarnwick
