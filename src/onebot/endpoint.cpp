#include "onebot/endpoint.h"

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
  return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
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
  if (url.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;

  std::size_t path_start = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, path_start);
  std::string_view rest = path_start == std::string_view::npos ? "" : url.substr(path_start);
  rest = rest.substr(0, rest.find('#'));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!port.empty() && !valid_port(port)) return std::nullopt;

  endpoint.host = std::string(host);
  endpoint.port = port.empty() ? (endpoint.tls ? "443" : "80") : std::string(port);
  // A query without a path still asks for "/".
  endpoint.target = (rest.empty() || rest.front() == '?' ? "/" : "") + std::string(rest);
  return endpoint;
}

}  // namespace tarnwick::onebot
