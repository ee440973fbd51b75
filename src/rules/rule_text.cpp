#include "rules/rule_text.h"

#include <cstdint>

#include "text/encoding.h"

namespace tarnwick {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Valid UTF-8 throughout, with a sequence of three or four bytes (Chinese takes three).
// GBK pairs often happen to be valid two-byte UTF-8 (微笑 reads as a Greek and a Cyrillic
// letter), and any text of two-byte UTF-8 is also valid GBK.
bool looks_like_utf8(std::string_view bytes) {
  bool long_sequence = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, pos);
    if (length == 0) return false;
    long_sequence = long_sequence || length > 2;
    pos += length;
  }
  return long_sequence;
}

// Text of ASCII saved as UTF-16 is half NUL bytes; GBK and UTF-8 text holds one only where
// another editor put it.
bool looks_like_utf16(std::string_view bytes) {
  std::size_t nuls = 0;
  for (char c : bytes) nuls += c == '\0';
  return nuls > 0 && nuls * 4 >= bytes.size();
}

std::uint32_t unit_at(std::string_view units, std::size_t i, bool big_endian) {
  const std::uint32_t first = byte_at(units, i);
  const std::uint32_t second = byte_at(units, i + 1);
  return big_endian ? (first << 8 | second) : (second << 8 | first);
}

void put_utf16_unit(std::string& out, std::uint32_t unit, bool big_endian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += big_endian ? high : low;
  out += big_endian ? low : high;
}

std::string utf16_to_utf8_kept(std::string_view units, bool big_endian) {
  std::string out;
  out.reserve(units.size() * 3 / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const std::uint32_t unit = unit_at(units, i, big_endian);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
      const std::uint32_t low = unit_at(units, i + 2, big_endian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, unit);  // an unpaired surrogate too, in three bytes
  }
  return out;
}

// The inverse of utf16_to_utf8_kept (three-byte surrogates included); a byte that opens no
// sequence, which only an edit from outside could bring, becomes U+FFFD.
std::string utf8_to_utf16_kept(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char lead = byte_at(text, pos);
    std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0 && lead == 0xED && pos + 2 < text.size() &&
        (byte_at(text, pos + 1) & 0xE0) == 0xA0 && (byte_at(text, pos + 2) & 0xC0) == 0x80) {
      length = 3;  // a surrogate kept from the file
    }
    if (length == 0) {
      put_utf16_unit(out, 0xFFFD, big_endian);
      ++pos;
      continue;
    }
    std::uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte_at(text, pos + i) & 0x3F);
    if (cp >= 0x10000) {
      put_utf16_unit(out, 0xD800 + ((cp - 0x10000) >> 10), big_endian);
      put_utf16_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), big_endian);
    } else {
      put_utf16_unit(out, cp, big_endian);
    }
    pos += length;
  }
  return out;
}

std::string_view mark_of(RuleEncoding encoding) {
  switch (encoding) {
    case RuleEncoding::kUtf8Bom:
      return kUtf8Mark;
    case RuleEncoding::kUtf16Le:
      return kUtf16LeMark;
    case RuleEncoding::kUtf16Be:
      return kUtf16BeMark;
    default:
      return {};
  }
}

}  // namespace

RuleEncoding detect_rule_encoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return RuleEncoding::kUtf16Le;
  if (bytes.starts_with(kUtf16BeMark)) return RuleEncoding::kUtf16Be;
  if (bytes.starts_with(kUtf8Mark)) return RuleEncoding::kUtf8Bom;
  if (looks_like_utf8(bytes)) return RuleEncoding::kUtf8;
  return looks_like_utf16(bytes) ? RuleEncoding::kUnknown : RuleEncoding::kGbk;
}

RuleText decode_rule_bytes(std::string_view bytes) {
  RuleText rules;
  rules.state = RuleFileState::kRead;
  rules.encoding = detect_rule_encoding(bytes);
  const std::string_view body = bytes.substr(mark_of(rules.encoding).size());
  switch (rules.encoding) {
    case RuleEncoding::kGbk:
    case RuleEncoding::kUtf8:
    case RuleEncoding::kUtf8Bom:
      rules.text = body;
      break;
    case RuleEncoding::kUtf16Le:
    case RuleEncoding::kUtf16Be: {
      std::string_view units = body;
      if (units.size() % 2 != 0) {
        // The byte itself, not a one-byte view of it: GCC 12 at -O3 takes that copy for an
        // overlapping one (-Wrestrict).
        rules.odd_byte.assign(1, units.back());
        units.remove_suffix(1);
      }
      rules.text = utf16_to_utf8_kept(units, rules.encoding == RuleEncoding::kUtf16Be);
      break;
    }
    case RuleEncoding::kUnknown:
      rules.text = bytes;  // kept for no one to read: nothing is written to such a file
      break;
  }
  return rules;
}

std::string encode_rule_bytes(const RuleText& rules) {
  std::string bytes(mark_of(rules.encoding));
  if (rules.encoding == RuleEncoding::kUtf16Le || rules.encoding == RuleEncoding::kUtf16Be) {
    bytes += utf8_to_utf16_kept(rules.text, rules.encoding == RuleEncoding::kUtf16Be);
    bytes += rules.odd_byte;
  } else {
    bytes += rules.text;
  }
  return bytes;
}

ProfileCharset rule_charset(RuleEncoding encoding) {
  return encoding == RuleEncoding::kGbk ? ProfileCharset::kGbk : ProfileCharset::kUtf8;
}

std::optional<std::string> to_rule_charset(std::string_view utf8, RuleEncoding encoding) {
  switch (encoding) {
    case RuleEncoding::kGbk:
      return utf8_to_gbk(utf8);
    case RuleEncoding::kUnknown:
      return std::nullopt;
    default:
      return std::string(utf8);
  }
}

std::string from_rule_charset(std::string_view text, RuleEncoding encoding) {
  text = up_to_zero(text);
  return encoding == RuleEncoding::kGbk ? gbk_to_utf8(text) : std::string(text);
}

std::optional<RuleText> rule_text_as_utf8(const RuleText& rules) {
  if (rules.encoding != RuleEncoding::kGbk) return std::nullopt;
  std::optional<std::string> utf8 = gbk_to_utf8_exact(rules.text);
  if (!utf8) return std::nullopt;
  RuleText converted = rules;
  converted.text = std::move(*utf8);
  converted.encoding = RuleEncoding::kUtf8Bom;
  return converted;
}

}  // namespace tarnwick
