#pragma once
// The script texts behind the protocol values ptqrtoken (hash33), the friend-list hash
// (hash2), msg_id (getMsgId) and the QR request's random t, and the calls that run them.

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

class ScriptHost;

// The two salts that hash2 mixes into the account number's bytes; the simulator checks
// hashes with the same pair.
inline constexpr std::string_view kHash2FirstSalt = "EC";
inline constexpr std::string_view kHash2SecondSalt = "OK";

// hash33(t): e = e * 33 + code unit, modulo 2^32, over t; the low 31 bits in decimal.
const std::string& hash33_script();
// hash2(uin, ptwebqq): 16 capital hex digits (with the helper byte2hex).
const std::string& hash2_script();
// getMsgId(): (Unix seconds mod 10000) * 10000 plus a counter that starts at 0 each time
// the text runs.
const std::string& get_msg_id_script();
// The single statement that defines time(), a random number in [0, 1).
inline constexpr std::string_view kTimeScript = "function time(){return Math.random()}";

// Each runs its script in a fresh engine; the empty text when the engine fails.
std::string compute_hash33(std::string_view qrsig);
std::string compute_hash2(std::string_view uin, std::string_view ptwebqq);
// The id getMsgId gives from a fresh engine now ((Unix seconds mod 10000) * 10000 + 1),
// computed without one.
std::string compute_msg_id();

// How many numbers random_fraction_text draws before it builds its text another way.
inline constexpr int kRandomFractionMaxDraws = 1000;

// The QR request's t: "0." and 15 digits, 17 characters. Draws time() in an engine of its
// own until its text (with a "0" put in front when it lacks one) is exactly 17 characters
// long, calling `between_draws` (may be empty) after every draw it throws away so the
// window stays responsive.
std::string random_fraction_text(const std::function<void()>& between_draws);

// The drawing loop over an engine in which time() is already defined. After `max_draws`
// draws without a 17-character text, the result is "0." and 15 digits from the C++
// library's random source, so the request still carries a valid value.
std::string draw_fraction_text(ScriptHost& host, const std::function<void()>& between_draws,
                               int max_draws = kRandomFractionMaxDraws);

}  // namespace tarnwick
