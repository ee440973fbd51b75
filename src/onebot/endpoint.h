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

// Where the bot listens for an implementation that connects to it (reverse mode).
struct ListenAddress {
  std::string host;  // an IP address, without brackets
  unsigned short port = 0;
  bool loopback = false;
};

// "host:port" or "[v6]:port"; the host an IP address or "localhost" (taken as 127.0.0.1), the
// port 0 (any free one) to 65535. nullopt for anything else.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// host:port as the user wrote it for an IPv4 address, [host]:port for IPv6.
std::string listen_address_text(const ListenAddress& address, int port);

}  // namespace tarnwick::onebot
