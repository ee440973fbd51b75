#include "text/encoding.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "text/iconv_converter.h"

namespace tarnwick {
namespace {

constexpr const char* kLocalCode = "CP936";
constexpr const char* kUtf16Code =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Conversions run for every message on several threads: each thread keeps its own
// descriptors (iconv descriptors must not be shared unguarded), opened on first use.
enum class Route { kUtf8ToLocal, kLocalToUtf8, kLocalToUtf16, kUtf16ToLocal };

const IconvConverter& converter(Route route) {
  switch (route) {
    case Route::kUtf8ToLocal: {
      thread_local const IconvConverter cd(kLocalCode, "UTF-8");
      return cd;
    }
    case Route::kLocalToUtf8: {
      thread_local const IconvConverter cd("UTF-8", kLocalCode);
      return cd;
    }
    case Route::kLocalToUtf16: {
      thread_local const IconvConverter cd(kUtf16Code, kLocalCode);
      return cd;
    }
    case Route::kUtf16ToLocal:
    default: {
      thread_local const IconvConverter cd(kLocalCode, kUtf16Code);
      return cd;
    }
  }
}

// Text up to its first zero byte (or unit): local text ends there.
template <class Char>
std::basic_string_view<Char> up_to_zero(std::basic_string_view<Char> text) {
  const size_t zero = text.find(Char{0});
  return zero == std::basic_string_view<Char>::npos ? text : text.substr(0, zero);
}

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0 when it is not one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence_length(const unsigned char* s, size_t n, char32_t* code_point = nullptr) {
  if (n == 0) return 0;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    if (code_point) *code_point = b0;
    return 1;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (code_point) *code_point = cp;
  return len;
}

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// How many input bytes to pass over where iconv stopped: the whole character when it is
// well formed but has no place in the target code page, else the one bad byte (or unit).
size_t skip_utf8(const char* at, size_t left) {
  const size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(at), left);
  return n == 0 ? 1 : n;
}

size_t skip_local(const char* at, size_t left) {
  const auto lead = static_cast<unsigned char>(at[0]);
  if (left >= 2 && lead >= 0x81 && lead <= 0xFE) {
    const auto trail = static_cast<unsigned char>(at[1]);
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return 2;  // unmapped pair
  }
  return 1;
}

size_t skip_utf16(const char* at, size_t left) {
  if (left < sizeof(char16_t)) return left;
  char16_t units[2] = {};
  std::memcpy(units, at, left >= 4 ? 4 : 2);
  if (left >= 4 && is_high_surrogate(units[0]) && is_low_surrogate(units[1])) return 4;
  return 2;
}

// Runs one conversion into `out`. Where the input cannot be converted (ill-formed, or a
// character the target cannot hold) one "?" stands for it and the conversion goes on.
template <class Out>
void convert(Route route, std::string_view in, Out& out, size_t initial_units,
             size_t (*skip)(const char*, size_t)) {
  using Unit = typename Out::value_type;
  out.clear();
  if (in.empty()) return;
  const IconvConverter& cd = converter(route);
  if (!cd.valid()) {
    // Without the code page tables only plain ASCII survives.
    for (char c : in) out.push_back(static_cast<unsigned char>(c) < 0x80 ? Unit(c) : Unit('?'));
    return;
  }
  cd.reset();
  out.resize(initial_units + 8);
  size_t used = 0;  // bytes written
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  while (src_left > 0) {
    const size_t capacity = out.size() * sizeof(Unit);
    char* dst = reinterpret_cast<char*>(out.data()) + used;
    size_t dst_left = capacity - used;
    const size_t rc = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    used = capacity - dst_left;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const size_t n = skip(src, src_left);
    src += n;
    src_left -= n;
    if (used + sizeof(Unit) > out.size() * sizeof(Unit)) out.resize(out.size() * 2);
    out[used / sizeof(Unit)] = Unit('?');
    used += sizeof(Unit);
  }
  out.resize(used / sizeof(Unit));
}

}  // namespace

std::string utf8_to_local(std::string_view bytes) {
  std::string out;
  const std::string_view in = up_to_zero(bytes);
  // Every character takes at most as many bytes in GBK as in UTF-8.
  convert(Route::kUtf8ToLocal, in, out, in.size(), skip_utf8);
  return out;
}

std::string local_to_utf8(std::string_view text) {
  std::string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf8, in, out, in.size() + in.size() / 2, skip_local);
  return out;
}

std::u16string local_to_utf16(std::string_view text) {
  std::u16string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf16, in, out, in.size(), skip_local);
  return out;
}

std::string utf16_to_local(std::u16string_view text) {
  std::string out;
  const std::u16string_view in = up_to_zero(text);
  const std::string_view bytes(reinterpret_cast<const char*>(in.data()),
                               in.size() * sizeof(char16_t));
  convert(Route::kUtf16ToLocal, bytes, out, in.size() * 2, skip_utf16);
  return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    if (s[i] < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    char32_t cp = 0;
    const size_t n = utf8_sequence_length(s + i, bytes.size() - i, &cp);
    if (n == 0) {
      out.push_back(u'?');
      ++i;
      continue;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      out.push_back('?');
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string url_encode(std::string_view text, bool keep_unreserved, bool utf8_first) {
  text = up_to_zero(text);
  if (text.empty()) return {};
  std::string utf8;
  std::string_view bytes = text;
  if (utf8_first) {
    utf8 = local_to_utf8(text);
    bytes = utf8;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = b == '-' || b == '.' || (b >= '0' && b <= '9') ||
                            (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (keep_unreserved && unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

}  // namespace tarnwick
