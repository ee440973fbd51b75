#pragma once
// Small text tools for what travels on the wire: URL and form decoding, Cookie lines,
// JSON string quoting, Host headers and random tokens.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace tarnwick::sim {

// UTF-16 code units of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::u16string utf16_units(std::string_view utf8);

// Percent-decoding with '+' as a blank (form encoding). A '%' not followed by two hex
// digits makes the whole text invalid: nullopt.
std::optional<std::string> url_decode(std::string_view text);

// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~
std::string url_encode(std::string_view text);

// key=value pairs of a form body or query (decoded); the first occurrence of a key wins.
// nullopt when any part fails to decode.
std::optional<std::map<std::string, std::string>> parse_form(std::string_view body);

// name -> value of one or more Cookie header values joined by "; "; the first occurrence
// of a name wins (clients put their newest value first).
std::map<std::string, std::string> parse_cookie_line(std::string_view line);

// The text as a JSON string literal with its quotes. `ascii_only` writes every character
// beyond ASCII as \u escapes (surrogate pairs above U+FFFF). Malformed UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view utf8, bool ascii_only);

// The host name of a Host header without its port; nullopt for anything that is not a
// plain host name or IPv4 address (it ends up inside a URL we hand out).
std::optional<std::string> host_without_port(std::string_view host_header);

// Random tokens: lowercase hex, or letters and digits.
std::string random_hex(std::mt19937_64& rng, std::size_t length);
std::string random_alnum(std::mt19937_64& rng, std::size_t length);

// Milliseconds since 1970 (UTC).
std::int64_t unix_time_ms();

}  // namespace tarnwick::sim
