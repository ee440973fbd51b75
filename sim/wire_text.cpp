/*
 * Converts between wire encodings: UTF-8 to UTF-16 units, percent-encoding both ways, form and
 * Cookie parsing, JSON string quoting, Host header checking, random tokens and the wall clock. The
 * UTF-8 walk in next_code_point is shared by utf16_units and json_quote, so both map malformed
 * input to U+FFFD in the same way. The random tools take the caller's generator and keep no state
 * of their own.
 */
#include "sim/wire_text.h"

#include <chrono>

namespace tarnwick::sim {
namespace {

// Next code point of `s` at `i` (advances i); U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // A byte below 0x80 is a whole character by itself.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte fixes how many continuation bytes follow and the smallest code point that length
  // may encode, so overlong forms can be refused later.
  if ((c & 0xe0) == 0xc0) {
    extra = 1, cp = c & 0x1f, min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    extra = 2, cp = c & 0x0f, min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or a lead of 0xF8 or above consumes one byte only.
    ++i;
    return 0xfffd;
  }
  // The sequence would run past the end of the text.
  if (i + extra >= s.size()) {
    ++i;
    return 0xfffd;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded again as a
      // start of its own.
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (cc & 0x3f);
  }
  i += extra + 1;
  // The whole sequence is consumed before the check; for example C0 80 gives 0 below min 0x80, so
  // it yields one U+FFFD for two bytes.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void append_u_escape(std::string& out, unsigned unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

// Expects at most U+10FFFF, which next_code_point guarantees.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

}  // namespace

std::u16string utf16_units(std::string_view utf8) {
  std::u16string out;
  // There are never more UTF-16 units than UTF-8 bytes, so this room is always enough.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = next_code_point(utf8, i);
    // U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (cp >> 10));
      out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::optional<std::string> url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must exist, so a trailing "%" or "%4" fails.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, '/'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The RFC 3986 unreserved characters pass as they are; a space becomes "%20".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::optional<std::map<std::string, std::string>> parse_form(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // "a=1&&b=2" leaves an empty pair, which is skipped.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = url_decode(pair.substr(0, eq));
    // A pair without '=' gets an empty value.
    auto value =
        url_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    // emplace leaves an existing key alone, so the first value wins.
    out.emplace(std::move(*key), std::move(*value));
  }
  return out;
}

std::map<std::string, std::string> parse_cookie_line(std::string_view line) {
  std::map<std::string, std::string> out;
  while (!line.empty()) {
    std::size_t semi = line.find(';');
    std::string_view item = trim(line.substr(0, semi));
    line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
    std::size_t eq = item.find('=');
    // Items without '=' or with an empty name are dropped.
    if (item.empty() || eq == std::string_view::npos || eq == 0) continue;
    out.emplace(std::string(trim(item.substr(0, eq))), std::string(trim(item.substr(eq + 1))));
  }
  return out;
}

std::string json_quote(std::string_view utf8, bool ascii_only) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = next_code_point(utf8, i);
    // Each continue moves on to the next code point of the for loop, not out of the switch.
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    // The remaining C0 controls have no short escape.
    if (cp < 0x20) {
      append_u_escape(out, static_cast<unsigned>(cp));
    } else if (ascii_only && cp >= 0x80) {
      // Above U+FFFF a surrogate pair is written, as utf16_units does.
      if (cp >= 0x10000) {
        char32_t v = cp - 0x10000;
        append_u_escape(out, 0xd800 + static_cast<unsigned>(v >> 10));
        append_u_escape(out, 0xdc00 + static_cast<unsigned>(v & 0x3ff));
      } else {
        append_u_escape(out, static_cast<unsigned>(cp));
      }
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> host_without_port(std::string_view host_header) {
  host_header = trim(host_header);
  // Only the first colon splits, so an IPv6 literal fails on its characters.
  std::size_t colon = host_header.find(':');
  std::string_view host = host_header.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = host_header.substr(colon + 1);
    // The port must be 1 to 5 digits.
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
  }
  // 253 characters is the longest DNS name.
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  return std::string(host);
}

std::string random_hex(std::mt19937_64& rng, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(length, '0');
  for (char& c : out) c = kHex[rng() % 16];
  return out;
}

std::string random_alnum(std::mt19937_64& rng, std::size_t length) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(length, '0');
  for (char& c : out) c = kChars[rng() % 62];
  return out;
}

std::int64_t unix_time_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tarnwick::sim
