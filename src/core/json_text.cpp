#include "core/json_text.h"

#include "text/encoding.h"

namespace tarnwick {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Four hex digits at `pos`, or nothing.
std::optional<char32_t> read_hex4(std::string_view text, std::size_t pos) {
  // When fewer than four characters remain, there is no value. Each digit shifts the value four
  // bits left, so "00e9" gives 0xE9.
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool is_high_surrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string json_escape(std::string_view local_text) {
  std::string out;
  out.reserve(local_text.size());
  for (std::size_t i = 0; i < local_text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(local_text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHexDigits[c >> 4];
          out += kHexDigits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::optional<JsonString> read_json_string(std::string_view utf8, std::size_t start) {
  std::string out;
  std::size_t i = start;
  while (i < utf8.size()) {
    char c = utf8[i];
    if (c == '"') return JsonString{std::move(out), i + 1};
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A backslash as the last byte is a broken escape, so there is no value.
    if (i + 1 >= utf8.size()) return std::nullopt;
    char e = utf8[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        auto unit = read_hex4(utf8, i);
        if (!unit) return std::nullopt;
        i += 4;
        char32_t cp = *unit;
        if (is_high_surrogate(cp)) {
          std::optional<char32_t> low;
          if (i + 1 < utf8.size() && utf8[i] == '\\' && utf8[i + 1] == 'u') {
            low = read_hex4(utf8, i + 2);
          }
          if (low && is_low_surrogate(*low)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          } else {
            // A lone high surrogate becomes U+FFFD, and whatever follows it is read on its own.
            cp = 0xFFFD;
          }
        } else if (is_low_surrogate(cp)) {
          cp = 0xFFFD;
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // \" \\ \/ and anything the service might escape needlessly: the character itself.
        out += e;
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick
