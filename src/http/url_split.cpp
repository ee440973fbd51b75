// Splitting a URL into host, port and path the way the engine connects.
#include <string>

#include "http/web_request.h"
#include "text/text_blanks.h"
#include "text/text_search.h"

namespace tarnwick {
namespace {

bool starts_with_https(const std::string& url) {
  return ascii_lower(url.substr(0, 5)) == "https";
}

// The URL's host and port as written ("host" or "host:port"), lower-cased.
std::string host_and_port(const std::string& url) {
  std::string lowered = ascii_lower(url);
  if (lowered.empty() || lowered.back() != '/') lowered.push_back('/');
  std::string prefix = "https://";
  if (lowered.rfind(prefix, 0) != 0) {
    prefix = "http://";
    // Only a URL that starts without a scheme gets one: an "http://" further on (in a query
    // value, say) must not be taken for the start of the host.
    if (lowered.rfind(prefix, 0) != 0) lowered.insert(0, prefix);
  }
  const size_t begin = lowered.find(prefix) + prefix.size();
  const size_t slash = lowered.find('/', begin);
  return lowered.substr(begin, slash - begin);
}

}  // namespace

std::string url_host(const std::string& url, bool keep_port) {
  std::string host = host_and_port(url);
  if (!keep_port) {
    const size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  return host;
}

int url_port(const std::string& url) {
  const std::string host = host_and_port(url);
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos) return starts_with_https(url) ? 443 : 80;
  // The decimal number after the colon; what is not a digit ends it.
  long port = 0;
  for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
    port = port * 10 + (host[i] - '0');
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

std::string url_path(const std::string& url) {
  const std::string host = url_host(url);
  // The host is looked for behind the scheme, so a host such as "h" or "tp" is not found
  // inside "http://" itself.
  const std::string scheme = ascii_lower(url.substr(0, 8));
  const int from = scheme == "https://" ? 9 : scheme.rfind("http://", 0) == 0 ? 8 : 0;
  const int at = text_find(url, host, from, true);
  if (at == 0 || host.empty()) return "/";
  const size_t slash = url.find('/', static_cast<size_t>(at) - 1);
  if (slash == std::string::npos) return "/";
  return url.substr(slash);
}

}  // namespace tarnwick
