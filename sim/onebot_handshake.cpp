/*
 * Reads an upgrade request's channel from its path and its access token from the Authorization
 * header or the query string.
 */
#include "sim/onebot_handshake.h"

#include "sim/wire_text.h"

namespace tarnwick::sim {

namespace beast = boost::beast;
namespace http = beast::http;

std::optional<Channel> channel_for(std::string_view path) {
  if (path == "/") return Channel::both;
  if (path == "/api" || path == "/api/") return Channel::api;
  if (path == "/event" || path == "/event/") return Channel::event;
  return std::nullopt;
}

std::optional<std::string> bearer_token(const http::request<http::string_body>& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string value(it->value());
  // The scheme is matched in any case and spaces around the token are trimmed: "bearer  abc "
  // gives "abc".
  if (value.size() >= 7 && beast::iequals(value.substr(0, 7), "Bearer ")) {
    std::string token = value.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
  }
  return "\n" + value;  // never equal to a configured token: those hold no line feed
}

std::optional<std::string> query_token(std::string_view query) {
  auto form = parse_form(query);
  if (!form) return std::nullopt;
  // A query that parse_form cannot read counts as having no token, the same as one without
  // access_token.
  auto it = form->find("access_token");
  if (it == form->end()) return std::nullopt;
  return it->second;
}

}  // namespace tarnwick::sim
