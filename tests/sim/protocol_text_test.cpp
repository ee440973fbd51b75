// The hashes the simulator checks and the wire-text tools it parses requests with.
#include <gtest/gtest.h>

#include <regex>

#include "sim/protocol_answers.h"
#include "sim/protocol_hash.h"
#include "sim/sim_options.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

// hash33 folds a string as e = e * 33 + c over its UTF-16 code units and keeps the low 31 bits.
TEST(ProtocolHash, Hash33) {
  EXPECT_EQ(hash33(""), 0u);
  // For "abc": (97 * 33 + 98) * 33 + 99 = 108966.
  EXPECT_EQ(hash33("abc"), 108966u);
  // Wraps modulo 2^32 at every step and keeps 31 bits.
  std::uint32_t e = 0;
  std::string long_text(300, 'z');
  // The reference value is computed in uint32_t, so each step wraps modulo 2^32 before the final
  // mask.
  for (char c : long_text) e = e * 33u + static_cast<unsigned char>(c);
  EXPECT_EQ(hash33(long_text), e & 0x7fffffffu);
  // UTF-16 code units, not UTF-8 bytes: "中" is one unit 0x4E2D.
  EXPECT_EQ(hash33("中"), 0x4E2Du);
  // A character beyond the BMP is two units (a surrogate pair).
  EXPECT_EQ(hash33("😀"), (0xD83Du * 33u + 0xDE00u) & 0x7fffffffu);
}

// Each case gives uin, token and the expected hash. hash2 produces eight bytes as sixteen
// uppercase hex digits.
TEST(ProtocolHash, Hash2) {
  struct Case {
    const char* uin;
    const char* ptwebqq;
    const char* expected;
  } cases[] = {
      // No token: p pairs are 00; no uin: the k pairs are the salt letters E C O K.
      {"", "", "00450043004F004B"},
      {"abc", "", "00450043004F004B"},
      // uin 1 = bytes 00 00 00 01; p0..p3 = 'a','b','c','d'.
      {"1", "abcd",
       "6145624363"
       "4F644A"},
      // Index i mod 4: "abcde" folds 'e' into p0 ('a' ^ 'e' = 0x04).
      {"0", "abcde",
       "0445624363"
       "4F644B"},
      // 2^32 + 1 wraps to 1.
      {"4294967297", "abcd", "61456243634F644A"},
  };
  // The uin is streamed on failure so a bad case can be identified.
  for (const Case& c : cases) EXPECT_EQ(hash2(c.uin, c.ptwebqq), c.expected) << c.uin;
  // 0x12345678: 12^45=57 34^43=77 56^4F=19 78^4B=33.
  EXPECT_EQ(hash2("305419896", "").substr(2, 2), "57");
  EXPECT_EQ(hash2("305419896", ""), "0057007700190033");
  // Even with a long token, the result stays sixteen uppercase hex digits.
  EXPECT_TRUE(
      std::regex_match(hash2("2851231234", std::string(64, 'f')), std::regex("[0-9A-F]{16}")));
}

TEST(WireText, UrlAndFormDecoding) {
  // '+' decodes to a space, %2B to a literal '+', and percent-encoded UTF-8 bytes come back as the
  // multibyte character.
  EXPECT_EQ(url_decode("a%20b+c%2B%E4%B8%AD"), "a b c+中");
  // A truncated escape or non-hex digits make the whole decode fail.
  for (const char* bad : {"%", "%4", "%zz", "abc%g1"}) EXPECT_FALSE(url_decode(bad)) << bad;
  auto form = parse_form("r=%7B%22a%22%3A1%7D&x=1&r=second");
  ASSERT_TRUE(form);
  // When a key repeats, the first value is kept.
  EXPECT_EQ((*form)["r"], "{\"a\":1}");
  EXPECT_EQ((*form)["x"], "1");
  // One bad escape anywhere makes parse_form fail as a whole.
  EXPECT_FALSE(parse_form("r=%ZZ"));
  // Spaces around names and values are trimmed. Items without '=' or with an empty name are
  // dropped, and for a repeated name the first value wins.
  auto cookies = parse_cookie_line(" a=1; b = two ;junk; =x; a=3");
  EXPECT_EQ(cookies["a"], "1");
  EXPECT_EQ(cookies["b"], "two");
  EXPECT_EQ(cookies.count("junk"), 0u);
}

TEST(WireText, JsonQuote) {
  EXPECT_EQ(json_quote("a\"b\\c\n\x01", false), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(json_quote("宋体", false), "\"宋体\"");
  EXPECT_EQ(json_quote("宋体", true), "\"\\u5b8b\\u4f53\"");
  EXPECT_EQ(json_quote("😀", true), "\"\\ud83d\\ude00\"");
  // Malformed UTF-8 never passes through raw.
  EXPECT_EQ(json_quote("a\xff", false), "\"a\xEF\xBF\xBD\"");
}

TEST(WireText, HostHeader) {
  struct Case {
    const char* header;
    const char* host;  // nullptr: refused
  } cases[] = {{"127.0.0.1:8080", "127.0.0.1"},
               {"localhost", "localhost"},
               {" Sim-Host.example:1 ", "Sim-Host.example"},
               {"", nullptr},
               {"a'b:80", nullptr},
               {"host:80x", nullptr},
               {"[::1]:80", nullptr},
               {"evil.example/x", nullptr}};
  for (const Case& c : cases) {
    // host_without_port trims spaces and strips a numeric port. It refuses empty input, quotes, a
    // non-numeric port, bracketed IPv6 and any '/'.
    auto got = host_without_port(c.header);
    if (c.host)
      EXPECT_EQ(got.value_or("<none>"), c.host) << c.header;
    else
      EXPECT_FALSE(got) << c.header;
  }
}

// The bot reads answers by cutting between markers; every answer must cut correctly.
TEST(ProtocolAnswers, CutByTheBotsMarkers) {
  std::string l2 = login2_answer(2851231234u, "abc");
  auto cut = [](const std::string& t, const std::string& l, const std::string& r) {
    std::size_t a = t.find(l);
    if (a == std::string::npos) return std::string("<none>");
    a += l.size();
    std::size_t b = t.find(r, a);
    return b == std::string::npos ? std::string("<none>") : t.substr(a, b - a);
  };
  EXPECT_EQ(cut(l2, "uin\":", ","), "2851231234");
  EXPECT_EQ(cut(l2, "psessionid\":\"", "\""), "abc");
  EXPECT_EQ(cut(vfwebqq_answer("vf1"), "vfwebqq\":\"", "\""), "vf1");

  std::vector<IncomingMessage> msgs(2);
  msgs[0].from_uin = 111;
  msgs[0].text = "第一条 \"quoted\"";
  msgs[1].from_uin = 222;
  msgs[1].text = "second";
  std::string poll = poll_answer(msgs, 999, false);
  EXPECT_EQ(cut(poll, "from_uin\":", ","), "111");
  // Escapes stay as they are in the cut text.
  EXPECT_EQ(cut(poll, "]}],\"", "\"],"), R"(第一条 \"quoted\")");
  msgs[0].text = "你好";
  poll = poll_answer(msgs, 999, false);
  EXPECT_EQ(cut(poll, "]}],\"", "\"],"), "你好");
  EXPECT_EQ(cut(poll_answer(msgs, 999, true), "]}],\"", "\"],"), "\\u4f60\\u597d");
  // An empty message list gives retcode 102 with an empty errmsg.
  EXPECT_EQ(poll_answer({}, 999, false), "{\"retcode\":102,\"errmsg\":\"\"}");

  // Only the accepted send may hold the success marker.
  EXPECT_NE(send_ok_answer().find("100100"), std::string::npos);
  // No error answer may contain "100100", so the bot cannot mistake a refusal for a success.
  for (int code : {kRetSessionLost, kRetNoMessage, kRetBadToken, kRetBadRequest, kRetNotFriend})
    EXPECT_EQ(retcode_answer(code, "x").find("100100"), std::string::npos) << code;

  // The cuts check that the callback's first and third quoted arguments come out intact.
  std::string cb = ptui_callback("0", "http://h:1/check_sig?a=1", "登录成功！", "nick");
  EXPECT_EQ(cut(cb, "ptuiCB('", "'"), "0");
  EXPECT_EQ(cut(cb, "ptuiCB('0','0','", "'"), "http://h:1/check_sig?a=1");
}

TEST(ProtocolAnswers, FriendRecordsMatchTheBotsPatterns) {
  std::vector<Friend> friends = make_roster(30, 7, 1);
  std::string text = friends_answer(friends, false);
  // Lazy groups keep each match inside one record.
  std::regex info(R"re(\{"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)\})re");
  std::regex vip(R"re(\{"vip_level":(.*?),"u":(.*?),"is_vip":(.*?)\})re");
  auto infos = std::vector<std::smatch>(std::sregex_iterator(text.begin(), text.end(), info),
                                        std::sregex_iterator());
  auto vips = std::vector<std::smatch>(std::sregex_iterator(text.begin(), text.end(), vip),
                                       std::sregex_iterator());
  // There must be exactly one info record and one vip record per friend, in roster order.
  ASSERT_EQ(infos.size(), friends.size());
  ASSERT_EQ(vips.size(), friends.size());
  int offline = 0;
  for (std::size_t i = 0; i < friends.size(); ++i) {
    EXPECT_EQ(infos[i][4].str(), std::to_string(friends[i].uin));
    EXPECT_EQ(vips[i][2].str(), std::to_string(friends[i].uin));
    // This counts records whose vip_level field is "0". Both values must occur in the roster, as
    // checked below.
    offline += vips[i][1].str() == "0";
  }
  EXPECT_EQ(infos[0][3].str(), "小明");
  // Friend 14's nick contains quotes. It is cut with its JSON escapes still in place.
  EXPECT_EQ(infos[14][3].str(), "月光\\\"宝盒\\\"");  // escaped as JSON, cut as is
  EXPECT_GT(offline, 0);
  EXPECT_LT(offline, static_cast<int>(friends.size()));
}

}  // namespace
}  // namespace tarnwick::sim

namespace tarnwick::sim {
namespace {

TEST(SimOptions, FlagsAndTheirLimits) {
  // Here the seed is the largest uint64_t value, and a friend count of 10000 is accepted.
  OptionsResult r =
      parse_sim_options({"--http-port", "8080", "--https-port=8443", "--ca-out", "/tmp/ca.pem",
                         "--poll-hold-ms", "250", "--qr-lifetime-ms=1", "--friends", "10000",
                         "--unicode-escapes", "--demo", "--seed", "18446744073709551615"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.http_port, 8080);
  EXPECT_EQ(r.options.https_port, 8443);
  EXPECT_EQ(r.options.ca_out, "/tmp/ca.pem");
  EXPECT_EQ(r.options.config.poll_hold_ms, 250);
  EXPECT_EQ(r.options.config.qr_lifetime_ms, 1);
  EXPECT_EQ(r.options.config.friend_count, 10000);
  EXPECT_TRUE(r.options.config.unicode_escapes);
  EXPECT_TRUE(r.options.demo);
  EXPECT_EQ(r.options.seed.value_or(0), 18446744073709551615ull);

  // Rejected: ports outside 0..65535, more than 10000 friends, trailing junk in a number, a
  // missing value, a value on a switch flag, an empty path, an unknown flag and a stray positional
  // argument.
  const std::vector<std::vector<std::string>> bad = {
      {"--http-port", "65536"}, {"--https-port", "-1"}, {"--friends", "10001"},
      {"--friends", "12x"},     {"--poll-hold-ms"},     {"--demo=yes"},
      {"--ca-out", ""},         {"--port", "1"},        {"stray"},
  };
  for (const auto& args : bad) EXPECT_NE(parse_sim_options(args).error, "") << args[0];
}

}  // namespace
}  // namespace tarnwick::sim
