#include "core/check_sig_link.h"

#include <string>

namespace tarnwick {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A dotted IPv4 address names one machine; its last labels say nothing about the owner.
bool is_ipv4(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The host of an http(s) URL, lower-cased, or empty when the URL is not one or its
// authority is unusual (user information, an IPv6 literal, an empty or bad port).
std::string link_host(std::string_view link) {
  std::string url = lower(link);
  std::size_t after_scheme;
  if (starts_with(url, "https://")) {
    after_scheme = 8;
  } else if (starts_with(url, "http://")) {
    after_scheme = 7;
  } else {
    return {};
  }
  std::size_t end = url.find_first_of("/?#\\", after_scheme);
  std::string authority =
      url.substr(after_scheme, end == std::string::npos ? std::string::npos : end - after_scheme);
  if (authority.find_first_of("@[]%") != std::string::npos) return {};
  std::string host = authority;
  std::size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return {};
    for (char c : port) {
      if (c < '0' || c > '9') return {};
    }
  }
  for (unsigned char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return {};
  }
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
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

bool check_sig_link_allowed(std::string_view link, const Config& config) {
  std::string host = link_host(link);
  if (host.empty()) return false;
  for (const std::string* role :
       {&config.login_host, &config.api_host, &config.channel_host, &config.webclient_host}) {
    if (!role->empty() && host == lower(*role)) return true;
  }
  std::string suffix = registrable_suffix(lower(config.login_host));
  if (suffix.empty()) return false;
  return host == suffix || ends_with(host, "." + suffix);
}

}  // namespace tarnwick
