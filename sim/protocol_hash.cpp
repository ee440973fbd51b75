/*
 * Computes the two checks the service makes: hash33 folds the UTF-16 units of a string into a
 * 31-bit number, and hash2 builds a 16-digit hex key by interleaving XOR-folded ptwebqq units with
 * the account number's bytes.
 */
#include "sim/protocol_hash.h"

#include "sim/wire_text.h"

namespace tarnwick::sim {

std::uint32_t hash33(std::string_view utf8) {
  std::uint32_t e = 0;
  for (char16_t unit : utf16_units(utf8)) e = e * 33u + unit;
  // Example: "ab" gives units 97 and 98, so e = 97, then 97 * 33 + 98 = 3299; the mask leaves
  // 3299.
  return e & 0x7fffffffu;
}

std::string hash2(std::string_view uin, std::string_view ptwebqq) {
  std::uint32_t p[4] = {0, 0, 0, 0};
  std::u16string units = utf16_units(ptwebqq);
  for (std::size_t i = 0; i < units.size(); ++i) p[i % 4] ^= units[i];

  std::uint32_t u = 0;
  // Starting from false for an empty uin makes "" count as 0, just as "12a" does.
  bool digits = !uin.empty();
  for (char c : uin) digits = digits && c >= '0' && c <= '9';
  if (digits)
    for (char c : uin) u = u * 10u + static_cast<std::uint32_t>(c - '0');

  const std::uint32_t k[4] = {((u >> 24) & 0xff) ^ 'E', ((u >> 16) & 0xff) ^ 'C',
                              ((u >> 8) & 0xff) ^ 'O', (u & 0xff) ^ 'K'};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    for (std::uint32_t v : {p[i], k[i]}) {
      out += kHex[(v >> 4) & 0xf];
      out += kHex[v & 0xf];
    }
  }
  return out;
}

}  // namespace tarnwick::sim
