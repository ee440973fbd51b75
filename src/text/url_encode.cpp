/*
 * Percent-encodes the text that up_to_zero leaves: each byte becomes %XX in upper-case hex, except
 * ASCII letters, digits, '-' and '.' when keep_unreserved is set, so "a b" gives "a%20b".
 */
#include "text/encoding.h"

namespace tarnwick {

std::string url_encode(std::string_view text, bool keep_unreserved) {
  text = up_to_zero(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Sized for the worst case of three bytes per input byte; the resize at the end trims the unused
  // tail.
  std::string out(text.size() * 3, '\0');
  char* dst = out.data();
  for (char ch : text) {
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
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

}  // namespace tarnwick
