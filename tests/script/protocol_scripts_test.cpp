/*
 * Checks the protocol helpers against reference code written in this file and against their own
 * scripts run in a script host. The two hashes are compared with straightforward loops over UTF-16
 * code units, plus fixed expected strings. The message id is checked against the process clock and
 * against the script with `Date` replaced by a fixed reading. The fraction text is checked for its
 * 17-character shape, for differing between calls, and for how `draw_fraction_text` retries and
 * falls back.
 */
#include "script/protocol_scripts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>

#include <unistd.h>

#include "script/script_host.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

// The hashes written straight from their definitions, over UTF-16 code units.
std::string reference_hash33(std::string_view local) {
  // Multiplies by 33 and adds each unit, wrapping modulo 2^32, then keeps the low 31 bits: "abc"
  // gives 97, then 97*33+98 = 3299, then 3299*33+99 = 108966.
  uint32_t e = 0;
  for (char16_t c : utf8_to_utf16(local)) e = e * 33u + c;
  return std::to_string(e & 0x7FFFFFFFu);
}

std::string reference_hash2(std::string_view uin, std::string_view ptwebqq) {
  uint32_t p[4] = {0, 0, 0, 0};
  const std::u16string token = utf8_to_utf16(ptwebqq);
  // Each token unit is XORed into slot i mod 4, so "ab" leaves p = {0x61, 0x62, 0, 0}.
  for (size_t i = 0; i < token.size(); ++i) p[i % 4] ^= token[i];
  uint32_t u = 0;
  // Only a non-empty, all-digit uin is parsed; "12a" or "" leave u at 0, so these inputs hash like
  // an empty uin.
  bool digits = !uin.empty();
  for (char c : uin) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    for (char c : uin) u = u * 10u + static_cast<uint32_t>(c - '0');  // wraps modulo 2^32
  }
  // Each byte of u, high to low, is XORed with one salt letter; u = 1 gives 0x45, 0x43, 0x4F and
  // 1^0x4B = 0x4A.
  const uint32_t k[4] = {((u >> 24) & 255) ^ 'E', ((u >> 16) & 255) ^ 'C', ((u >> 8) & 255) ^ 'O',
                         (u & 255) ^ 'K'};
  const uint32_t order[8] = {p[0], k[0], p[1], k[1], p[2], k[2], p[3], k[3]};
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Only the low byte of each value is printed, as two hex digits, giving 16 characters: with uin
  // "1" and token "ab" the output is "61456243004F004A".
  for (uint32_t v : order) {
    out += hex[(v >> 4) & 15];
    out += hex[v & 15];
  }
  return out;
}

TEST(Hash33, KnownValuesAndWrapping) {
  EXPECT_EQ(compute_hash33(""), "0");
  EXPECT_EQ(compute_hash33("abc"), "108966");

  std::string long_text;
  for (int i = 0; i < 20000; ++i) {
    // Stays within printable ASCII ('!' plus 0..89), with a multi-byte character every 97 steps so
    // the units differ from the bytes.
    long_text += static_cast<char>('!' + (i * 7) % 90);
    if (i % 97 == 0) long_text += "汉";
  }
  const std::string qrsig_like = "k7Ho*SV3bBPz7tQ4p-VxkqjzZt0Y2wfk2lRJ5kYhUQ7WcbUu9p0p5Vg3qsjX";
  for (const std::string& text : {long_text, qrsig_like, std::string("中文")}) {
    const std::string got = compute_hash33(text);
    EXPECT_EQ(got, reference_hash33(text)) << text.substr(0, 20);
    // A 31-bit result must parse and lie in [0, 2^31-1].
    const long long value = std::stoll(got);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 2147483647);
  }
}

TEST(Hash2, ShapesAndAccountNumberReduction) {
  struct Case {
    const char* uin;
    const char* ptwebqq;
    const char* expected;  // nullptr: checked against the reference only
  };
  const Case cases[] = {
      // Empty uin: the salt letters' codes show in the even pairs.
      {"", "", "00450043004F004B"},
      {"1", "ab", "61456243004F004A"},
      {"", "abcdef", nullptr},
      // 2^32 reduces to 0, 2^32 + 1 to 1, 2^64 + 1 (past exact doubles) to 1.
      {"4294967296", "", "00450043004F004B"},
      {"4294967297", "ab", "61456243004F004A"},
      {"18446744073709551617", "ab", "61456243004F004A"},
      {"12a", "", "00450043004F004B"},
      {"2960173581", "a9f3c2e0b1d4f6a8c7e5b3d2f1a0e9c8d7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2", nullptr},
      {"123456", "中文令牌", nullptr},  // bits above 7 are dropped
      {"99", "ab\0cd", nullptr},
  };
  for (const Case& c : cases) {
    const std::string got = compute_hash2(c.uin, c.ptwebqq);
    EXPECT_EQ(got, reference_hash2(c.uin, c.ptwebqq)) << c.uin << " / " << c.ptwebqq;
    // Cases without an expected string are compared only with the reference.
    if (c.expected) {
      EXPECT_EQ(got, c.expected) << c.uin;
    }
    EXPECT_EQ(got.size(), 16u);
    EXPECT_EQ(got.find_first_not_of("0123456789ABCDEF"), std::string::npos) << got;
  }
  // These are the four letters XORed into k, in pairs.
  EXPECT_EQ(kHash2FirstSalt, "EC");
  EXPECT_EQ(kHash2SecondSalt, "OK");
}

TEST(MsgId, FollowsTheClockAtTheCall) {
  // <chrono> cannot be compiled into GBK; time() reads the same clock in whole seconds.
  auto id_at = [](std::time_t s) { return std::to_string(s % 10000 * 10000 + 1); };
  for (int i = 0; i < 5; ++i) {
    const std::time_t before = std::time(nullptr);
    const std::string id = compute_msg_id();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(id == id_at(before) || id == id_at(after))
        << id << " not in [" << id_at(before) << ", " << id_at(after) << "]";
  }
  // The same id as the script run afresh in an engine, read within one second.
  for (int tries = 0; tries < 5; ++tries) {
    const std::string ours = compute_msg_id();
    const std::string script = ScriptHost::run_function(get_msg_id_script(), "getMsgId");
    // Comparing against a second reading discards a try that straddled a second boundary.
    if (ours != compute_msg_id()) continue;  // a second began in between
    EXPECT_EQ(ours, script);
    return;
  }
  ADD_FAILURE() << "the clock's second changed at every try";
}

TEST(MsgId, ArithmeticAtFixedClockReadings) {
  // The engine's clock replaced by a fixed reading, in milliseconds.
  struct Case {
    const char* millis;
    const char* expected;
  };
  const Case cases[] = {
      {"1488961234500", "12340001"},
      {"1488960000000", "1"},
      {"1488960000999", "1"},
      {"9999999", "99990001"},
  };
  for (const Case& c : cases) {
    // `Date` is overridden before the script is loaded, so `getMsgId` reads the fixed value:
    // 1488960000999 ms is second 1488960000, and 0 mod 10000 gives "1".
    const std::string code =
        std::string("Date = function () { return { getTime: function () { return ") + c.millis +
        "; } }; };" + get_msg_id_script();
    EXPECT_EQ(ScriptHost::run_function(code, "getMsgId"), c.expected) << c.millis;
  }
}

bool is_fraction_text(const std::string& text) {
  // Requires "0." followed by exactly 15 digits.
  if (text.size() != 17 || text.compare(0, 2, "0.") != 0) return false;
  return text.find_first_not_of("0123456789", 2) == std::string::npos;
}

TEST(RandomFraction, AlwaysSeventeenCharactersFromZero) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = random_fraction_text(nullptr);
    EXPECT_TRUE(is_fraction_text(text)) << text;
  }
}

TEST(RandomFraction, DiffersBetweenRequests) {
  // Duktape seeds each heap from the millisecond clock and the heap's address, so two
  // engines made within one millisecond may repeat; QR requests lie much further apart.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    seen.insert(random_fraction_text(nullptr));
    usleep(2000);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(RandomFraction, DrawsUntilSeventeenCharactersOrGivesUp) {
  struct Case {
    const char* name;
    const char* time_script;
    int max_draws;
    const char* expected;  // nullptr: a fallback text
    int callbacks;
  };
  // The callback counts rejected draws: a fitting third draw gives 2, and a 16-character text
  // gains a leading "0" on the first draw with no callback. When no draw fits, the count equals
  // `max_draws` and a fallback text is returned.
  const Case cases[] = {
      {"third draw fits",
       "var n = 0; function time(){ n++; return n < 3 ? 0.5 : 0.123456789012345 }", 50,
       "0.123456789012345", 2},
      {"a zero is put in front", "function time(){ return '.12345678901234x' }", 50,
       "0.12345678901234x", 0},
      {"too long after the zero", "function time(){ return '12345678901234567' }", 7, nullptr, 7},
      {"never fits", "function time(){ return 0.5 }", 25, nullptr, 25},
      {"no time function", "", 10, nullptr, 10},
  };
  for (const Case& c : cases) {
    ScriptHost host;
    host.execute_statement(c.time_script);
    int calls = 0;
    const std::string text = draw_fraction_text(
        host, [&] { ++calls; }, c.max_draws);
    if (c.expected) {
      EXPECT_EQ(text, c.expected) << c.name;
    } else {
      EXPECT_TRUE(is_fraction_text(text)) << c.name << ": " << text;
    }
    EXPECT_EQ(calls, c.callbacks) << c.name;
  }

  // A released host still yields a well-formed fallback, and a null callback is accepted.
  ScriptHost gone;
  gone.release();
  EXPECT_TRUE(is_fraction_text(draw_fraction_text(gone, nullptr, 3)));
}

}  // namespace
}  // namespace tarnwick
