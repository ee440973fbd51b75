/*
 * Parses the URL of a forward WebSocket server into TLS flag, host, port and request target, and a
 * reverse-mode listen address into an IP, port and loopback flag. Malformed input gives nullopt.
 * parse_endpoint checks the scheme without regard to case and refuses blanks, control bytes and
 * user information. It then splits the authority from the path, checks a bracketed or named host
 * and the port, and fills in a missing port from the scheme. listen_address_text writes an address
 * back, adding brackets for IPv6.
 */
#include "onebot/endpoint.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "text/text_blanks.h"

namespace tarnwick::onebot {

namespace {

bool lower_starts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool valid_port(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // A sign, trailing bytes or empty text fail: "80a" stops short of the end, and "-1" parses but
  // is below 1.
  return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// What a host name may hold in a URL: letters, digits and "-._~!$&'()*+,;=%". No colon (that
// one only inside the brackets of an IPv6 literal), no blank, control byte, NUL, backslash,
// quote or byte beyond ASCII: the resolver or the Host header would read such a host otherwise
// than the user does.
bool valid_name_host(std::string_view host) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=%";
  for (char c : host) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kMarks.find(c) == std::string_view::npos) return false;
  }
  return !host.empty();
}

// Inside brackets: hex digits, colons and the dots of an embedded IPv4 address.
bool valid_bracket_host(std::string_view host) {
  for (char c : host) {
    bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9');
    if (!hex && c != ':' && c != '.') return false;
  }
  return host.find(':') != std::string_view::npos;
}

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view url) {
  Endpoint endpoint;
  if (lower_starts_with(url, "ws://")) {
    url.remove_prefix(5);
  } else if (lower_starts_with(url, "wss://")) {
    endpoint.tls = true;
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  if (url.find(' ') != std::string_view::npos || has_control_byte(url)) return std::nullopt;

  std::size_t path_start = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, path_start);
  std::string_view rest = path_start == std::string_view::npos ? "" : url.substr(path_start);
  rest = rest.substr(0, rest.find('#'));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // For "[::1]:6700", close is 4, so host is "::1" and port is "6700"; anything after ']' other
  // than ":port" is refused.
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (!valid_bracket_host(host)) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!valid_name_host(host)) return std::nullopt;
  } else if (!valid_name_host(host)) {
    return std::nullopt;
  }
  if (!port.empty() && !valid_port(port)) return std::nullopt;

  endpoint.host = std::string(host);
  endpoint.port = port.empty() ? (endpoint.tls ? "443" : "80") : std::string(port);
  // A query without a path still asks for "/".
  // Built by appending: GCC 12 at -O3 takes assigning a literal for an overlapping copy
  // (-Wrestrict).
  if (rest.empty() || rest.front() == '?') endpoint.target.push_back('/');
  endpoint.target.append(rest);
  return endpoint;
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    // The port is required, so a bare "[::1]" is refused.
    std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An unbracketed IPv6 literal leaves a colon in the host and is refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  int number = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // Unlike valid_port, 0 is accepted here.
  if (ec != std::errc() || end != port.data() + port.size() || number < 0 || number > 65535) {
    return std::nullopt;
  }
  ListenAddress address;
  address.host = host == "localhost" ? "127.0.0.1" : std::string(host);
  boost::system::error_code bad;
  // Any name other than "localhost" fails here, since make_address takes only IP literals.
  boost::asio::ip::address ip = boost::asio::ip::make_address(address.host, bad);
  if (bad) return std::nullopt;
  address.port = static_cast<unsigned short>(number);
  address.loopback = ip.is_loopback();
  return address;
}

std::string listen_address_text(const ListenAddress& address, int port) {
  // Only IPv6 text holds a colon. The port comes from the argument, not from address.port.
  bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(port);
}

}  // namespace tarnwick::onebot
