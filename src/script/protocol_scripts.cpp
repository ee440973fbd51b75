#include "script/protocol_scripts.h"

#include <ctime>
#include <random>

#include "script/script_host.h"

namespace tarnwick {
namespace {

constexpr size_t kFractionLength = 17;

std::string char_code_of(std::string_view salt, size_t index) {
  return std::to_string(static_cast<unsigned char>(salt[index]));
}

std::string build_hash2_script() {
  // The account number is reduced modulo 2^32 digit by digit, so numbers past 2^53 stay
  // exact; anything but plain digits counts as 0.
  return std::string(
             "var byte2hex = function (bytes) {"
             " var digits = '0123456789ABCDEF', out = '';"
             " for (var i = 0; i < bytes.length; i++) {"
             "  out += digits.charAt((bytes[i] >> 4) & 15) + digits.charAt(bytes[i] & 15);"
             " }"
             " return out;"
             "};"
             "var hash2 = function (uin, ptwebqq) {"
             " uin = String(uin); ptwebqq = String(ptwebqq);"
             " var p = [0, 0, 0, 0], i;"
             " for (i = 0; i < ptwebqq.length; i++) p[i % 4] ^= ptwebqq.charCodeAt(i);"
             " var u = 0;"
             " if (/^[0-9]+$/.test(uin)) {"
             "  for (i = 0; i < uin.length; i++) u = (u * 10 + (uin.charCodeAt(i) - 48)) % "
             "4294967296;"
             " }"
             " var k = [((u >>> 24) & 255) ^ ") +
         char_code_of(kHash2FirstSalt, 0) + ", ((u >>> 16) & 255) ^ " +
         char_code_of(kHash2FirstSalt, 1) + ", ((u >>> 8) & 255) ^ " +
         char_code_of(kHash2SecondSalt, 0) + ", (u & 255) ^ " + char_code_of(kHash2SecondSalt, 1) +
         "];"
         " return byte2hex([p[0], k[0], p[1], k[1], p[2], k[2], p[3], k[3]]);"
         "};";
}

std::string fallback_fraction_text() {
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<int> digit(0, 9);
  std::string text = "0.";
  while (text.size() < kFractionLength) text += static_cast<char>('0' + digit(draw));
  return text;
}

}  // namespace

const std::string& hash33_script() {
  // (e + (e << 5) + c) >>> 0 is e * 33 + c modulo 2^32 with every step exact.
  static const std::string text =
      "var hash33 = function (t) {"
      " t = String(t);"
      " var e = 0;"
      " for (var i = 0; i < t.length; i++) e = (e + (e << 5) + t.charCodeAt(i)) >>> 0;"
      " return e & 2147483647;"
      "};";
  return text;
}

const std::string& hash2_script() {
  static const std::string text = build_hash2_script();
  return text;
}

const std::string& get_msg_id_script() {
  static const std::string text =
      "var sequence = 0;"
      "var timeBase = new Date().getTime();"
      "timeBase = (timeBase - timeBase % 1000) / 1000;"
      "timeBase = timeBase % 10000 * 10000;"
      "function getMsgId() { sequence++; return timeBase + sequence; }";
  return text;
}

std::string compute_hash33(std::string_view qrsig) {
  return ScriptHost::run_function(hash33_script(), "hash33", qrsig);
}

std::string compute_hash2(std::string_view uin, std::string_view ptwebqq) {
  return ScriptHost::run_function(hash2_script(), "hash2", uin, ptwebqq);
}

std::string compute_msg_id() {
  // What the script gives when its text runs afresh for every message, as it does: the
  // counter is 1 at the call. Worked out here without building an engine, which cost each
  // reply more than the TLS set-up of its send.
  const long long seconds = static_cast<long long>(std::time(nullptr));
  return std::to_string(seconds % 10000 * 10000 + 1);
}

std::string draw_fraction_text(ScriptHost& host, const std::function<void()>& between_draws,
                               int max_draws) {
  for (int draw = 0; draw < max_draws; ++draw) {
    std::string text = host.run("time");
    // Not insert(0, "0"): GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
    if (text.empty() || text[0] != '0') text = "0" + text;
    if (text.size() == kFractionLength) return text;
    if (between_draws) between_draws();
  }
  return fallback_fraction_text();
}

std::string random_fraction_text(const std::function<void()>& between_draws) {
  ScriptHost host;
  host.execute_statement(kTimeScript);
  return draw_fraction_text(host, between_draws);
}

}  // namespace tarnwick
