#include "text/encoding.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/iconv_converter.h"

namespace tarnwick {
namespace {

constexpr const char* kLocalCode = "CP936";
constexpr const char* kUtf16Code =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Conversions run for every message on several threads: each thread keeps its own
// descriptors (iconv descriptors must not be shared unguarded), opened on first use.
enum class Route { kUtf8ToLocal, kLocalToUtf8, kLocalToUtf16, kUtf16ToLocal };

// glibc loads a code page module with the first descriptor that needs it and unloads it
// with the last one. Worker threads come and go, each closing its descriptors on exit, so
// one set of descriptors held for the process's life keeps the modules loaded once instead
// of unloading and reloading them with every thread. They are never used for converting.
void keep_modules_loaded() {
  static const IconvConverter held[] = {{kLocalCode, "UTF-8"},
                                        {"UTF-8", kLocalCode},
                                        {kUtf16Code, kLocalCode},
                                        {kLocalCode, kUtf16Code}};
  (void)held;
}

const IconvConverter& converter(Route route) {
  keep_modules_loaded();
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

// Where a byte-wise source is scanned for ASCII runs: the length of the character at `at`
// (at least 1), and whether no target here can hold it, so that it becomes "?" without a
// trip through iconv. Code page 936 has nothing beyond the Basic Multilingual Plane: a
// message of emoji would otherwise be one iconv error per character.
struct SourceChar {
  size_t length = 1;
  bool never = false;
  char32_t code_point = 0;  // of a well-formed UTF-8 character; 0 for local text
};

SourceChar utf8_char(const char* at, size_t left) {
  char32_t cp = 0;
  const size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(at), left, &cp);
  if (n == 0) return {1, true, 0};  // ill-formed: one "?" for the byte
  return {n, n == 4, cp};
}

SourceChar local_char(const char* at, size_t left) {
  const auto lead = static_cast<unsigned char>(at[0]);
  // A GBK lead byte brings its trailing byte along, which may look like ASCII.
  return {lead >= 0x81 && lead <= 0xFE && left >= 2 ? size_t{2} : size_t{1}, false, 0};
}

// The characters of the Basic Multilingual Plane that iconv refused during one conversion
// from UTF-8: a text that repeats a few of them (a message in Thai) costs one iconv error
// for each distinct character instead of one for each occurrence.
class RefusedChars {
 public:
  bool has(char32_t cp) const {
    return !bits_.empty() && cp < 0x10000 && (bits_[cp / 64] >> (cp % 64) & 1) != 0;
  }
  // Notes the well-formed UTF-8 character at `at`, which iconv has just refused.
  void note(const char* at, size_t left) {
    const SourceChar c = utf8_char(at, left);
    if (c.never || c.code_point >= 0x10000) return;
    if (bits_.empty()) bits_.assign(0x10000 / 64, 0);
    bits_[c.code_point / 64] |= uint64_t{1} << (c.code_point % 64);
  }

 private:
  std::vector<uint64_t> bits_;  // empty until the first refusal
};

// For UTF-16 input, which is converted without the ASCII scan: the bytes of a surrogate
// (a pair, or a lone one) at `at`, else 0.
size_t utf16_never(const char* at, size_t left) {
  if (left < sizeof(char16_t)) return 0;
  char16_t unit = 0;
  std::memcpy(&unit, at, sizeof unit);
  if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) return 0;
  return skip_utf16(at, left);
}

// Output written so far, counted in bytes, over a buffer that grows by doubling.
template <class Out>
struct OutputBuffer {
  using Unit = typename Out::value_type;
  Out& out;
  size_t used = 0;

  void reserve_bytes(size_t bytes) {
    if (used + bytes > out.size() * sizeof(Unit)) {
      out.resize(std::max(out.size() * 2, (used + bytes) / sizeof(Unit) + 1));
    }
  }
  char* end() { return reinterpret_cast<char*>(out.data()) + used; }
  size_t room() const { return out.size() * sizeof(Unit) - used; }
  // Plain ASCII, which every target here writes as itself.
  void put_ascii(std::string_view text) {
    reserve_bytes(text.size() * sizeof(Unit));
    Unit* dst = out.data() + used / sizeof(Unit);
    if constexpr (sizeof(Unit) == 1) {
      std::memcpy(dst, text.data(), text.size());
    } else {
      for (char c : text) *dst++ = static_cast<Unit>(c);
    }
    used += text.size() * sizeof(Unit);
  }
  void put(char c) {
    reserve_bytes(sizeof(Unit));
    out[used / sizeof(Unit)] = static_cast<Unit>(static_cast<unsigned char>(c));
    used += sizeof(Unit);
  }
};

// One stretch of input through iconv. Where the input cannot be converted (ill-formed, or a
// character the target cannot hold) one "?" stands for it and the conversion goes on.
//
// After such an error iconv is handed a short window of the input, growing by doubling
// while the text converts cleanly: a multi-step conversion redoes the work of its whole
// internal buffer to report an error, so handing it the whole rest again after every bad
// character made a text full of them quadratic. An error now costs at most the window that
// the clean text before it earned.
template <class Out>
void convert_stretch(const IconvConverter& cd, std::string_view in, OutputBuffer<Out>& buffer,
                     size_t (*skip)(const char*, size_t),
                     size_t (*never)(const char*, size_t) = nullptr,
                     RefusedChars* refused = nullptr) {
  constexpr size_t kFirstWindow = 64;  // even: a UTF-16 unit is never cut
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  size_t window = src_left;
  while (src_left > 0) {
    if (never != nullptr) {
      if (const size_t n = never(src, src_left); n > 0) {
        src += n;
        src_left -= n;
        buffer.put('?');
        continue;
      }
    }
    if (refused != nullptr) {
      if (const SourceChar c = utf8_char(src, src_left); refused->has(c.code_point)) {
        src += c.length;
        src_left -= c.length;
        buffer.put('?');
        continue;
      }
    }
    const size_t fed = std::min(window, src_left);
    size_t fed_left = fed;
    buffer.reserve_bytes(fed);
    char* dst = buffer.end();
    size_t dst_left = buffer.room();
    const size_t rc = iconv(cd.get(), &src, &fed_left, &dst, &dst_left);
    buffer.used = static_cast<size_t>(dst - reinterpret_cast<char*>(buffer.out.data()));
    const size_t consumed = fed - fed_left;
    src_left -= consumed;
    if (rc != static_cast<size_t>(-1)) {
      window = std::max(window, fed * 2);
      continue;
    }
    if (errno == E2BIG) {
      buffer.reserve_bytes(buffer.room() + 16);
      continue;
    }
    if (errno == EINVAL && fed_left < src_left) {
      // The window ended inside a character; the rest of it follows in the next window.
      if (consumed == 0) window *= 2;
      continue;
    }
    if (refused != nullptr && errno == EILSEQ) refused->note(src, src_left);
    const size_t n = skip(src, src_left);
    src += n;
    src_left -= n;
    buffer.put('?');
    window = kFirstWindow;
  }
}

// Runs one conversion into `out`. With a `scan` (byte-wise sources whose target writes
// ASCII as itself), stretches of plain ASCII, the bulk of protocol texts, are copied
// directly, characters that no target holds become "?" directly, and only the rest goes
// through iconv.
template <class Out>
void convert(Route route, std::string_view in, Out& out, size_t initial_units,
             size_t (*skip)(const char*, size_t), SourceChar (*scan)(const char*, size_t),
             size_t (*never)(const char*, size_t) = nullptr, bool utf8_source = false) {
  out.clear();
  if (in.empty()) return;
  const IconvConverter& cd = converter(route);
  OutputBuffer<Out> buffer{out};
  out.resize(initial_units + 8);
  if (!cd.valid()) {
    // Without the code page tables only plain ASCII survives.
    for (char c : in) buffer.put(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  } else if (scan == nullptr) {
    cd.reset();
    convert_stretch(cd, in, buffer, skip, never);
  } else {
    cd.reset();
    // Each iconv call has a fixed cost, so short ASCII stretches ride along with the
    // characters around them and only long ones are copied directly.
    constexpr size_t kMinDirect = 64;
    size_t pending = 0;  // start of the input not yet converted
    size_t i = 0;
    RefusedChars refused;
    RefusedChars* const remember = utf8_source ? &refused : nullptr;
    const auto flush_to = [&](size_t end) {
      if (end > pending) {
        convert_stretch(cd, in.substr(pending, end - pending), buffer, skip, nullptr, remember);
      }
    };
    while (i < in.size()) {
      if (static_cast<unsigned char>(in[i]) >= 0x80) {
        const SourceChar c = scan(in.data() + i, in.size() - i);
        if (c.never || refused.has(c.code_point)) {
          flush_to(i);
          buffer.put('?');
          pending = i + c.length;
        }
        i += c.length;
        continue;
      }
      size_t j = i;
      while (j < in.size() && static_cast<unsigned char>(in[j]) < 0x80) ++j;
      if (j - i >= kMinDirect) {
        flush_to(i);
        buffer.put_ascii(in.substr(i, j - i));
        pending = j;
      }
      i = j;
    }
    flush_to(in.size());
  }
  out.resize(buffer.used / sizeof(typename Out::value_type));
}

}  // namespace

std::string utf8_to_local(std::string_view bytes) {
  std::string out;
  const std::string_view in = up_to_zero(bytes);
  // Every character takes at most as many bytes in GBK as in UTF-8.
  convert(Route::kUtf8ToLocal, in, out, in.size(), skip_utf8, utf8_char, nullptr, true);
  return out;
}

std::string local_to_utf8(std::string_view text) {
  std::string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf8, in, out, in.size() + in.size() / 2, skip_local, local_char);
  return out;
}

std::u16string local_to_utf16(std::string_view text) {
  std::u16string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf16, in, out, in.size(), skip_local, local_char);
  return out;
}

std::string utf16_to_local(std::u16string_view text) {
  std::string out;
  const std::u16string_view in = up_to_zero(text);
  const std::string_view bytes(reinterpret_cast<const char*>(in.data()),
                               in.size() * sizeof(char16_t));
  convert(Route::kUtf16ToLocal, bytes, out, in.size() * 2, skip_utf16, nullptr, utf16_never);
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
    append_utf8(out, cp);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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
  std::string out(bytes.size() * 3, '\0');
  char* dst = out.data();
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = b == '-' || b == '.' || (b >= '0' && b <= '9') ||
                            (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (keep_unreserved && unreserved) {
      *dst++ = ch;
    } else {
      *dst++ = '%';
      *dst++ = kHex[b >> 4];
      *dst++ = kHex[b & 0x0F];
    }
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

}  // namespace tarnwick
