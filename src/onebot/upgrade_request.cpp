/*
 * Decides whether a reverse-mode upgrade request may become a WebSocket. read_upgrade checks in a
 * fixed order and returns the first failing status: WebSocket upgrade headers, then the token,
 * then X-Client-Role and X-Self-ID. On success it returns ok with the role and self id. The token
 * comes from the Authorization header when one is present, otherwise from access_token in the
 * query. The comparison does not stop early at the first differing byte.
 */
#include "onebot/upgrade_request.h"

#include <openssl/crypto.h>

#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <charconv>
#include <optional>
#include <string_view>

namespace tarnwick::onebot {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

bool same_word(std::string_view text, std::string_view word) {
  return beast::iequals(beast::string_view(text.data(), text.size()),
                        beast::string_view(word.data(), word.size()));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX and '+' decoded; nullopt for a broken escape.
std::optional<std::string> decode_query_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // A '%' needs two more characters, so "a%4" fails, while "a%20b+c" decodes to "a b c".
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

std::optional<std::string> query_token(std::string_view target) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Only the first access_token pair counts; a broken escape in it yields nullopt, which is
    // refused as a missing token.
    if (pair.starts_with("access_token=")) return decode_query_value(pair.substr(13));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The token the request presents: the header's when it has one, else the query's.
std::optional<std::string> presented_token(const http::request<http::string_body>& req) {
  auto it = req.find(http::field::authorization);
  if (it != req.end()) {
    std::string_view value(it->value().data(), it->value().size());
    // The scheme is matched case-insensitively; a bare "Bearer " with nothing after it falls
    // through like another scheme.
    if (value.size() > 7 && same_word(value.substr(0, 7), "Bearer ")) {
      return std::string(value.substr(7));
    }
    // Another scheme presents no token the bot knows: it counts as a wrong one.
    return std::string("\n");
  }
  return query_token(std::string_view(req.target().data(), req.target().size()));
}

bool same_secret(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the contents differ; only a length mismatch returns
  // early.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<Role> read_role(std::string_view value) {
  // A missing header arrives here as an empty value and means Universal.
  if (value.empty() || same_word(value, "Universal")) return Role::kUniversal;
  if (same_word(value, "API")) return Role::kApi;
  if (same_word(value, "Event")) return Role::kEvent;
  return std::nullopt;
}

}  // namespace

Upgrade read_upgrade(const http::request<http::string_body>& req, const std::string& token) {
  Upgrade upgrade;
  if (!beast::websocket::is_upgrade(req)) {
    upgrade.status = http::status::bad_request;
    return upgrade;
  }
  // An empty configured token skips both token checks, so any request with valid upgrade headers
  // gets through.
  if (!token.empty()) {
    std::optional<std::string> presented = presented_token(req);
    if (!presented) {
      upgrade.status = http::status::unauthorized;
      return upgrade;
    }
    if (!same_secret(*presented, token)) {
      upgrade.status = http::status::forbidden;
      return upgrade;
    }
  }
  auto role_it = req.find("X-Client-Role");
  std::optional<Role> role = read_role(
      role_it == req.end() ? std::string_view()
                           : std::string_view(role_it->value().data(), role_it->value().size()));
  auto id_it = req.find("X-Self-ID");
  std::uint64_t self_id = 0;
  if (id_it != req.end()) {
    std::string_view text(id_it->value().data(), id_it->value().size());
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), self_id);
    // The id must be all digits and fit in 64 bits; "12a", an empty value or an overflowing number
    // clears the role, and the request gets 400.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) role.reset();
  }
  if (!role) {
    upgrade.status = http::status::bad_request;
    return upgrade;
  }
  upgrade.role = *role;
  upgrade.self_id = self_id;
  return upgrade;
}

}  // namespace tarnwick::onebot
