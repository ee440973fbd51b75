// GBK (code page 936) to and from UTF-8, through iconv. Only rule files kept in GBK need it,
// so the conversions favour exactness over speed: a text converts whole or not at all, and
// a lenient read goes on character by character only past the bytes that do not convert.
#include <cerrno>

#include "text/encoding.h"
#include "text/iconv_converter.h"

namespace tarnwick {
namespace {

constexpr const char* kGbkCode = "CP936";

enum class Route { kGbkToUtf8, kUtf8ToGbk };

// Each thread keeps its own descriptors (iconv descriptors must not be shared unguarded).
const IconvConverter& converter(Route route) {
  if (route == Route::kGbkToUtf8) {
    thread_local const IconvConverter cd("UTF-8", kGbkCode);
    return cd;
  }
  thread_local const IconvConverter cd(kGbkCode, "UTF-8");
  return cd;
}

std::optional<std::string> convert_exact(Route route, std::string_view in) {
  std::string out;
  if (in.empty()) return out;
  const IconvConverter& cd = converter(route);
  if (!cd.valid()) return std::nullopt;
  cd.reset();
  out.resize(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  std::size_t used = 0;
  while (src_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t rc = ::iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    used = static_cast<std::size_t>(dst - out.data());
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

// Length of the GBK character at `pos`: a byte from 0x81 to 0xFE opens a pair.
std::size_t gbk_char_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  return lead >= 0x81 && lead <= 0xFE && pos + 1 < text.size() ? 2 : 1;
}

}  // namespace

std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk) {
  return convert_exact(Route::kGbkToUtf8, gbk);
}

std::string gbk_to_utf8(std::string_view gbk) {
  if (auto whole = convert_exact(Route::kGbkToUtf8, gbk)) return *whole;
  std::string out;
  out.reserve(gbk.size() * 3 / 2 + 8);
  std::size_t plain = 0;  // start of the bytes not yet converted
  for (std::size_t pos = 0; pos < gbk.size();) {
    const std::size_t n = gbk_char_length(gbk, pos);
    if (static_cast<unsigned char>(gbk[pos]) < 0x80 ||
        convert_exact(Route::kGbkToUtf8, gbk.substr(pos, n))) {
      pos += n;
      continue;
    }
    // Only the lead byte is lost: the byte behind it may be an ASCII one of its own.
    out += convert_exact(Route::kGbkToUtf8, gbk.substr(plain, pos - plain)).value_or("");
    append_utf8(out, U'\uFFFD');
    plain = ++pos;
  }
  out += convert_exact(Route::kGbkToUtf8, gbk.substr(plain)).value_or("");
  return out;
}

std::optional<std::string> utf8_to_gbk(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return std::nullopt;
  return convert_exact(Route::kUtf8ToGbk, utf8);
}

}  // namespace tarnwick
