/*
 * Pins the request builders to the exact URLs and bodies the web client sends. URLs must carry a
 * port only when one is configured and percent-encode values that came from the service. A builder
 * returns an empty string when a configured host is not a plain host name. JSON bodies keep a
 * fixed member order without spaces, and send_json carries its message as a JSON string nested
 * inside the outer JSON.
 */
#include "core/protocol_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "text/encoding.h"

namespace tarnwick {
namespace {

// Sets non-default ports, because the tests built on a default Config expect URLs with no port at
// all.
Config config_with_ports(int http_port, int https_port) {
  Config config;
  config.http_port = http_port;
  config.https_port = https_port;
  return config;
}

// Each URL is compared whole, so empty parameters such as psessionid= and login_sig= must appear
// exactly as shown.
TEST(ProtocolRequestsTest, LoginUrlsAreTheWebClientsOwn) {
  Config config;
  EXPECT_EQ(qr_image_url(config, "0.123456789012345"),
            "https://ssl.ptlogin2.qq.com/ptqrshow?appid=501004106&e=0&l=M&s=5&d=72&v=4"
            "&t=0.123456789012345");
  EXPECT_EQ(ptqrlogin_url(config, "108966"),
            "https://ssl.ptlogin2.qq.com/ptqrlogin?ptqrtoken=108966&webqq_type=10"
            "&remember_uin=1&login2qq=1&aid=501004106"
            "&u1=http%3A%2F%2Fw.qq.com%2Fproxy.html%3Flogin2qq%3D1%26webqq_type%3D10"
            "&ptredirect=0&ptlang=2052&daid=164&from_ui=1&pttype=1&dumy=&fp=loginerroralert"
            "&action=0-0-24170&mibao_css=m_webqq&t=undefined&g=1&js_type=0&js_ver=10199"
            "&login_sig=&pt_randsalt=0");
  EXPECT_EQ(getvfwebqq_url(config, "abc123", "1488960000045"),
            "http://s.web2.qq.com/api/getvfwebqq?ptwebqq=abc123&clientid=53999199"
            "&psessionid=&t=1488960000045");
  EXPECT_EQ(discus_list_url(config, "ps", "vf", "1"),
            "http://s.web2.qq.com/api/get_discus_list?clientid=53999199&psessionid=ps"
            "&vfwebqq=vf&t=1");
  EXPECT_EQ(self_info_url(config, "1"), "http://s.web2.qq.com/api/get_self_info2?t=1");
  EXPECT_EQ(online_buddies_url(config, "vf", "ps", "1"),
            "http://d1.web2.qq.com/channel/get_online_buddies2?vfwebqq=vf&clientid=53999199"
            "&psessionid=ps&t=1");
}

// http URLs take http_port (8080) and https URLs take https_port (8443), whichever host they use.
TEST(ProtocolRequestsTest, EveryBuiltUrlCarriesThePortOfItsScheme) {
  Config config = config_with_ports(8080, 8443);
  EXPECT_EQ(login2_url(config), "http://d1.web2.qq.com:8080/channel/login2");
  EXPECT_EQ(recent_list_url(config), "http://d1.web2.qq.com:8080/channel/get_recent_list2");
  EXPECT_EQ(poll2_url(config), "https://d1.web2.qq.com:8443/channel/poll2");
  EXPECT_EQ(send_url(config), "https://d1.web2.qq.com:8443/channel/send_buddy_msg2");
  EXPECT_EQ(friends_url(config), "http://s.web2.qq.com:8080/api/get_user_friends2");
  // rfind at position 0 is a starts-with test, since only the scheme, host and port matter here.
  EXPECT_EQ(qr_image_url(config, "0.5").rfind("https://ssl.ptlogin2.qq.com:8443/ptqrshow?", 0), 0u);
  EXPECT_EQ(self_info_url(config, "1"), "http://s.web2.qq.com:8080/api/get_self_info2?t=1");
}

// The ampersand, equals sign and hash are percent-encoded, so the value can neither add a second
// psessionid key nor cut the query short with a fragment.
TEST(ProtocolRequestsTest, QueryValuesFromTheServiceCannotAddKeys) {
  std::string url = getvfwebqq_url(Config{}, "a&psessionid=x#frag", "1");
  EXPECT_EQ(url,
            "http://s.web2.qq.com/api/getvfwebqq?ptwebqq=a%26psessionid%3Dx%23frag"
            "&clientid=53999199&psessionid=&t=1");
}

// Letters, digits and _ ~ - . pass through untouched, while every other byte becomes an uppercase
// %XX. This covers control bytes and bytes above 0x7F, and a space becomes %20 rather than a plus
// sign.
TEST(ProtocolRequestsTest, QueryValuesKeepTheirSafeBytesAsTheServiceGaveThem) {
  Config config;
  struct Case {
    std::string value, in_query;
  };
  const Case cases[] = {
      {"8368046764001d636f6e6e7365727665725f77656271714031302e3133332e34312e383400001ad00000066b",
       "8368046764001d636f6e6e7365727665725f77656271714031302e3133332e34312e383400001ad00000066b"},
      {"ab_c~d-e.f", "ab_c~d-e.f"},
      {"a&b=c#d%e+f g;h", "a%26b%3Dc%23d%25e%2Bf%20g%3Bh"},
      {"\xB0\xA1\x01\x7F", "%B0%A1%01%7F"},
      {"q\"<>\\{|}^`[]", "q%22%3C%3E%5C%7B%7C%7D%5E%60%5B%5D"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discus_list_url(config, c.value, c.value, "1"),
              "http://s.web2.qq.com/api/get_discus_list?clientid=53999199&psessionid=" +
                  c.in_query + "&vfwebqq=" + c.in_query + "&t=1")
        << c.value;
    EXPECT_EQ(online_buddies_url(config, c.value, c.value, "1"),
              "http://d1.web2.qq.com/channel/get_online_buddies2?vfwebqq=" + c.in_query +
                  "&clientid=53999199&psessionid=" + c.in_query + "&t=1")
        << c.value;
  }
}

// Each host has something beyond a bare name: a query, fragment, userinfo, path, backslash,
// trailing space, port, non-ASCII bytes, or nothing at all.
TEST(ProtocolRequestsTest, RoleHostThatIsNoPlainHostBuildsNoUrl) {
  const std::string hosts[] = {
      "evil.example?x=", "w.qq.com#", "user@evil.example", "evil.example/x",
      "evil.example\\x", "w.qq.com ", "w.qq.com:80",       "",
      "w.\xA1\xA3qq.com"};
  for (const std::string& host : hosts) {
    Config config;
    // All four role hosts are set, so each of the eleven builders meets the bad host whichever
    // role it uses.
    config.login_host = config.api_host = config.channel_host = config.webclient_host = host;
    const std::string urls[] = {qr_image_url(config, "0.5"),
                                ptqrlogin_url(config, "1"),
                                getvfwebqq_url(config, "pt", "1"),
                                login2_url(config),
                                discus_list_url(config, "p", "v", "1"),
                                self_info_url(config, "1"),
                                online_buddies_url(config, "v", "p", "1"),
                                recent_list_url(config),
                                poll2_url(config),
                                send_url(config),
                                friends_url(config)};
    for (const std::string& url : urls) EXPECT_EQ(url, "") << host;
  }
  // Only the web client host goes into the QR poll's u1 value, and is checked there too.
  Config config;
  config.webclient_host = "w.qq.com&u2=x";
  EXPECT_EQ(ptqrlogin_url(config, "1"), "");
  // The QR image URL is built from the default login host, so the bad web client host leaves it
  // intact.
  EXPECT_NE(qr_image_url(config, "0.5"), "");
}

// clientid is written as a number, not a string, and empty members such as psessionid and key are
// still written out.
TEST(ProtocolRequestsTest, JsonBodiesKeepTheirMemberOrderWithoutSpaces) {
  EXPECT_EQ(login2_json("pt"),
            R"({"ptwebqq":"pt","clientid":53999199,"psessionid":"","status":"online"})");
  EXPECT_EQ(recent_list_json("vf", "ps"),
            R"({"vfwebqq":"vf","clientid":53999199,"psessionid":"ps"})");
  EXPECT_EQ(poll2_json("pt", "ps"),
            R"({"ptwebqq":"pt","clientid":53999199,"psessionid":"ps","key":""})");
  EXPECT_EQ(friends_json("vf", "00AB"), R"({"vfwebqq":"vf","hash":"00AB"})");
  // A token with a quote stays one string value.
  EXPECT_EQ(poll2_json("p\"t", "ps"),
            R"({"ptwebqq":"p\"t","clientid":53999199,"psessionid":"ps","key":""})");
}

// Every byte outside the unreserved set is encoded, slash and colon included. Multibyte UTF-8
// becomes one %XX per byte: three for the CJK character and four for the emoji.
TEST(ProtocolRequestsTest, FormBodyEncodesUtf8Bytes) {
  EXPECT_EQ(form_body("{\"a\":\"b c/\"}"), "r=%7B%22a%22%3A%22b%20c%2F%22%7D");
  EXPECT_EQ(form_body("中😀"), "r=%E4%B8%AD%F0%9F%98%80");
  EXPECT_EQ(form_body(""), "r=");
}

// The to and msg_id arguments come out as bare JSON numbers. The content member is a string whose
// inner quotes are backslash-escaped, and the font name stays raw UTF-8.
TEST(SendJsonTest, PlainTextGivesTheServicesBodyByteForByte) {
  EXPECT_EQ(send_json("12345", "hello", "12340001", "abc"),
            "{\"to\":12345,\"content\":\"[\\\"hello\\\",[\\\"font\\\",{\\\"name\\\":\\\"宋体\\\","
            "\\\"size\\\":10,\\\"style\\\":[0,0,0],\\\"color\\\":\\\"000000\\\"}]]\","
            "\"face\":0,\"clientid\":53999199,\"msg_id\":12340001,\"psessionid\":\"abc\"}");
}

// The body decodes as JSON, its content decodes as JSON again, and the text comes out as it
// went in, whatever characters it holds.
TEST(SendJsonTest, AnyTextSurvivesBothJsonLevels) {
  // The cases cover quotes, backslashes, line breaks, tabs, CJK and emoji text, text that mimics
  // the content array's own syntax, and the empty string.
  const std::string texts[] = {
      "hello",       "say \"hi\"", "back\\slash", "two\r\nlines", "tab\there", "中文回复", "😀\\",
      "],[\"font\"", "",
  };
  for (const std::string& text : texts) {
    std::string body = send_json("42", text, "7", "ps\"id");
    // With exceptions off, a parse failure yields a discarded value instead of throwing, so the
    // assertion can print the failing body.
    nlohmann::json outer = nlohmann::json::parse(body, nullptr, false);
    ASSERT_FALSE(outer.is_discarded()) << body;
    EXPECT_EQ(outer["to"], 42);
    EXPECT_EQ(outer["msg_id"], 7);
    // The quote inside psessionid must be escaped in the outer level.
    EXPECT_EQ(outer["psessionid"], "ps\"id");
    // The content string is parsed a second time to reach the inner array.
    nlohmann::json content =
        nlohmann::json::parse(outer["content"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(content.is_array()) << body;
    // Exactly two elements prove that text like ],["font" stayed inside its string instead of
    // adding array members.
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0], text) << body;
    EXPECT_EQ(content[1][0], "font");
    EXPECT_EQ(content[1][1]["size"], 10);
  }
}

}  // namespace
}  // namespace tarnwick
