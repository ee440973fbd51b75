#pragma once
// Where a OneBot implementation's forward WebSocket server listens, from its ws:// or wss://
// URL.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::onebot {

struct Endpoint {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;  // "80" / "443" when the URL gives none
  // Path and query; "/" when the URL has no path.
  std::string target;
};

// nullopt for anything but a ws:// or wss:// URL with a host and, when given, a port from 1
// to 65535. User information ("user:pass@") is refused: it would end up in logs.
std::optional<Endpoint> parse_endpoint(std::string_view url);

}  // namespace tarnwick::onebot
