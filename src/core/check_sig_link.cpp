#include "core/check_sig_link.h"

#include "http/request_url.h"
#include "text/text_blanks.h"

namespace tarnwick {

namespace {

// A dotted IPv4 address names one machine; its last labels say nothing about the owner.
bool is_ipv4(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A name of letters, digits, "-" and "." only: no IPv6 literal, no "_".
bool is_dns_name(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The last two labels of a host name ("qq.com" for "ssl.ptlogin2.qq.com"), or empty when the
// host is a single label or an address: then only the host itself counts.
std::string registrable_suffix(const std::string& host) {
  if (is_ipv4(host)) return {};
  std::size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return {};
  std::size_t second = host.rfind('.', last - 1);
  return second == std::string::npos ? host : host.substr(second + 1);
}

}  // namespace

bool check_sig_host_allowed(std::string_view host_in, const Config& config) {
  std::string host(host_in);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  for (const std::string* role :
       {&config.login_host, &config.api_host, &config.channel_host, &config.webclient_host}) {
    if (!role->empty() && host == ascii_lower(*role)) return true;
  }
  if (!is_dns_name(host)) return false;
  std::string suffix = registrable_suffix(ascii_lower(config.login_host));
  if (suffix.empty()) return false;
  return host == suffix || host.ends_with("." + suffix);
}

std::optional<std::string> check_sig_request_url(std::string_view link, const Config& config,
                                                 HttpEngine& engine) {
  // Only a link that names its scheme: "//host/x" or "host/x" is no link of the service.
  const std::string lowered = ascii_lower(link.substr(0, 8));
  if (!lowered.starts_with("http://") && !lowered.starts_with("https://")) return std::nullopt;
  std::optional<RequestUrl> url = parse_request_url(engine, link);
  if (!url || !check_sig_host_allowed(url->host, config)) return std::nullopt;
  return url->text();
}

}  // namespace tarnwick
