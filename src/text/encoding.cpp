#include "text/encoding.h"

#include <algorithm>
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

// Bytes that the character opening with `lead` takes, for byte-wise sources. A UTF-8
// continuation byte is 0x80 or more itself, so one byte at a time keeps a run whole; a GBK
// lead byte brings its trailing byte along, which may look like ASCII.
size_t utf8_step(unsigned char) {
  return 1;
}
size_t local_step(unsigned char lead) {
  return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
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
template <class Out>
void convert_stretch(const IconvConverter& cd, std::string_view in, OutputBuffer<Out>& buffer,
                     size_t (*skip)(const char*, size_t)) {
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  while (src_left > 0) {
    buffer.reserve_bytes(src_left);
    char* dst = buffer.end();
    size_t dst_left = buffer.room();
    const size_t rc = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    buffer.used = static_cast<size_t>(dst - reinterpret_cast<char*>(buffer.out.data()));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      buffer.reserve_bytes(buffer.room() + 16);
      continue;
    }
    const size_t n = skip(src, src_left);
    src += n;
    src_left -= n;
    buffer.put('?');
  }
}

// Runs one conversion into `out`. With a `step` (byte-wise sources whose target writes ASCII
// as itself), stretches of plain ASCII, the bulk of protocol texts, are copied directly and
// only the rest goes through iconv.
template <class Out>
void convert(Route route, std::string_view in, Out& out, size_t initial_units,
             size_t (*skip)(const char*, size_t), size_t (*step)(unsigned char) = nullptr) {
  out.clear();
  if (in.empty()) return;
  const IconvConverter& cd = converter(route);
  OutputBuffer<Out> buffer{out};
  out.resize(initial_units + 8);
  if (!cd.valid()) {
    // Without the code page tables only plain ASCII survives.
    for (char c : in) buffer.put(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  } else if (step == nullptr) {
    cd.reset();
    convert_stretch(cd, in, buffer, skip);
  } else {
    cd.reset();
    // Each iconv call has a fixed cost, so short ASCII stretches ride along with the
    // characters around them and only long ones are copied directly.
    constexpr size_t kMinDirect = 64;
    size_t pending = 0;  // start of the input not yet converted
    size_t i = 0;
    while (i < in.size()) {
      if (static_cast<unsigned char>(in[i]) >= 0x80) {
        i += step(static_cast<unsigned char>(in[i]));
        continue;
      }
      size_t j = i;
      while (j < in.size() && static_cast<unsigned char>(in[j]) < 0x80) ++j;
      if (j - i >= kMinDirect) {
        if (i > pending) convert_stretch(cd, in.substr(pending, i - pending), buffer, skip);
        buffer.put_ascii(in.substr(i, j - i));
        pending = j;
      }
      i = j;
    }
    if (pending < in.size()) convert_stretch(cd, in.substr(pending), buffer, skip);
  }
  out.resize(buffer.used / sizeof(typename Out::value_type));
}

}  // namespace

std::string utf8_to_local(std::string_view bytes) {
  std::string out;
  const std::string_view in = up_to_zero(bytes);
  // Every character takes at most as many bytes in GBK as in UTF-8.
  convert(Route::kUtf8ToLocal, in, out, in.size(), skip_utf8, utf8_step);
  return out;
}

std::string local_to_utf8(std::string_view text) {
  std::string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf8, in, out, in.size() + in.size() / 2, skip_local, local_step);
  return out;
}

std::u16string local_to_utf16(std::string_view text) {
  std::u16string out;
  const std::string_view in = up_to_zero(text);
  convert(Route::kLocalToUtf16, in, out, in.size(), skip_local, local_step);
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
