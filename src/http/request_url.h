#pragma once
// A URL as the engine requests it, read once by libcurl's URL parser: the host that a
// caller checks is the host the request goes to, because both come from this one reading.

#include <optional>
#include <string>
#include <string_view>

#include "http/curl_api.h"

namespace tarnwick {

class HttpEngine;

struct RequestUrl {
  bool https = false;
  // Lower-cased: a name of letters, digits, "-", "_" and ".", or a bracketed IPv6 address.
  std::string host;
  // The port connected to: the URL's own, or the scheme's default.
  int port = 0;
  bool port_given = false;
  // From "/" on, the query included (the fragment is never sent); "." and ".." segments
  // stay as written.
  std::string path;

  // The URL as it is requested: scheme, host, the port when the URL named one, path.
  std::string text() const;
};

// Reads `url`; a URL without a scheme is http. Nothing when libcurl is not loaded or the
// URL is not one the engine requests: another scheme, user information, a backslash, a
// blank or control byte, a host that is not a plain name or address, or an authority whose
// text the parser reads differently (a host ended early by "?" or "#" reads the same;
// anything that would make the parser and a reader of the text disagree is refused).
std::optional<RequestUrl> parse_request_url(HttpEngine& engine, std::string_view url);
std::optional<RequestUrl> parse_request_url(const CurlApi& api, std::string_view url);

// Where a redirect's Location leads from `base` (a relative location is resolved against
// it), under the same rules; nothing when the location is not such a URL.
std::optional<RequestUrl> resolve_location(const CurlApi& api, const RequestUrl& base,
                                           std::string_view location);

}  // namespace tarnwick
