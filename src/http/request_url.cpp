#include "http/request_url.h"

#include <memory>

#include "http/http_shared.h"
#include "text/text_blanks.h"

namespace tarnwick {
namespace {

struct UrlCleanup {
  const CurlApi* api = nullptr;
  void operator()(CURLU* handle) const { api->url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlCleanup>;

// One part of a parsed URL; nothing when the URL has no such part.
std::optional<std::string> url_part(const CurlApi& api, CURLU* handle, CURLUPart what) {
  char* part = nullptr;
  if (api.url_get(handle, what, &part, 0) != CURLUE_OK || part == nullptr) return std::nullopt;
  std::string text(part);
  api.free(part);
  return text;
}

bool has_forbidden_byte(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\') return true;
  }
  return false;
}

bool is_plain_host(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2)) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
      if (!ok) return false;
    }
    return true;
  }
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// True when the URL begins with a scheme and "://"; an "http://" further on (in a query
// value, say) does not count.
bool names_its_scheme(std::string_view url) {
  const size_t end = url.find("://");
  if (end == std::string_view::npos || end == 0) return false;
  for (char c : url.substr(0, end)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The authority as the text writes it: after "://" up to the first "/", "?" or "#".
std::string_view written_authority(std::string_view url) {
  const size_t begin = url.find("://") + 3;
  const size_t end = url.find_first_of("/?#", begin);
  return url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// The checks on what the parser read, and the request URL made of it.
std::optional<RequestUrl> read_parsed(const CurlApi& api, CURLU* handle,
                                      std::optional<std::string_view> written) {
  const std::optional<std::string> scheme = url_part(api, handle, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  if (url_part(api, handle, CURLUPART_USER) || url_part(api, handle, CURLUPART_PASSWORD) ||
      url_part(api, handle, CURLUPART_OPTIONS)) {
    return std::nullopt;
  }
  const std::optional<std::string> host = url_part(api, handle, CURLUPART_HOST);
  if (!host) return std::nullopt;
  RequestUrl out;
  out.https = *scheme == "https";
  out.host = ascii_lower(*host);
  if (!is_plain_host(out.host)) return std::nullopt;

  std::string authority = out.host;
  const std::optional<std::string> port = url_part(api, handle, CURLUPART_PORT);
  if (port) {
    if (port->empty() || port->size() > 5) return std::nullopt;
    int number = 0;
    for (char c : *port) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number <= 0 || number > 65535) return std::nullopt;
    out.port = number;
    out.port_given = true;
    authority += ":" + *port;
  } else {
    out.port = out.https ? 443 : 80;
  }
  // The text must say what the parser read, so no other reader of the link (a check, a
  // log, a person) can take it for another host.
  if (written && ascii_lower(*written) != authority) return std::nullopt;

  const std::optional<std::string> path = url_part(api, handle, CURLUPART_PATH);
  out.path = path && !path->empty() ? *path : "/";
  if (out.path.front() != '/') return std::nullopt;
  if (const std::optional<std::string> query = url_part(api, handle, CURLUPART_QUERY)) {
    out.path += "?" + *query;
  }
  return out;
}

CurlUrl make_url(const CurlApi& api) {
  return CurlUrl(api.url(), UrlCleanup{&api});
}

}  // namespace

std::string RequestUrl::text() const {
  std::string url = https ? "https://" : "http://";
  url += host;
  if (port_given) {
    // Not ":" + a temporary: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
    url += ':';
    url += std::to_string(port);
  }
  return url + path;
}

namespace {

// `flags` for libcurl's parser: CURLU_PATH_AS_IS keeps "." and ".." segments.
std::optional<RequestUrl> parse_with(const CurlApi& api, std::string_view url, unsigned flags) {
  if (url.empty() || has_forbidden_byte(url)) return std::nullopt;
  std::string full(url);
  if (!names_its_scheme(full)) full.insert(0, "http://");
  CurlUrl handle = make_url(api);
  if (!handle || api.url_set(handle.get(), CURLUPART_URL, full.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  return read_parsed(api, handle.get(), written_authority(full));
}

}  // namespace

std::optional<RequestUrl> parse_request_url(const CurlApi& api, std::string_view url) {
  // The path goes out as the caller wrote it: the server decides what "/a/../b" means.
  return parse_with(api, url, CURLU_PATH_AS_IS);
}

std::optional<RequestUrl> parse_request_url(HttpEngine& engine, std::string_view url) {
  const CurlApi* api = engine.shared().curl.api();
  if (api == nullptr) return std::nullopt;
  return parse_request_url(*api, url);
}

std::optional<RequestUrl> resolve_location(const CurlApi& api, const RequestUrl& base,
                                           std::string_view location) {
  if (location.empty() || has_forbidden_byte(location)) return std::nullopt;
  CurlUrl handle = make_url(api);
  if (!handle) return std::nullopt;
  const std::string from = base.text();
  const std::string to(location);
  if (api.url_set(handle.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      api.url_set(handle.get(), CURLUPART_URL, to.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // A relative location inherits the base's authority; an absolute one is checked as
  // written.
  const bool absolute = names_its_scheme(to);
  std::optional<RequestUrl> resolved = read_parsed(api, handle.get(), std::nullopt);
  if (!resolved || !absolute) return resolved;
  // A Location is a reference, whose dot segments are resolved like a relative one's.
  return parse_with(api, to, 0);
}

}  // namespace tarnwick
