#pragma once
// The two hashes the service checks: the QR token (hash33 of the qrsig cookie) and the
// friend-list hash (hash2 of the account number and ptwebqq). Both work on the UTF-16 code
// units of their UTF-8 arguments, as the browser client computes them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::sim {

// e = e * 33 + unit (mod 2^32) over the code units; the low 31 bits.
std::uint32_t hash33(std::string_view utf8);

// Sixteen uppercase hex digits: p0,k0,p1,k1,p2,k2,p3,k3 where p(i mod 4) ^= unit i of
// ptwebqq and k0..k3 are the uin's bytes (high first) XOR 'E','C','O','K'. A uin that is
// empty or not all digits counts as 0; larger numbers wrap modulo 2^32.
std::string hash2(std::string_view uin, std::string_view ptwebqq);

}  // namespace tarnwick::sim
