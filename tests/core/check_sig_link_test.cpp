#include "core/check_sig_link.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The engine's parser reads the link: the same reading decides the host and is requested.
HttpEngine& engine() {
  static HttpEngine shared;
  return shared;
}

TEST(CheckSigLinkTest, OnlyTheServicesHostsGetTheLoginCookies) {
  Config config;  // login host ssl.ptlogin2.qq.com
  struct Case {
    std::string link;
    const char* requested;  // empty: refused
  };
  const Case cases[] = {
      {"https://ptlogin2.web2.qq.com/check_sig?pttype=1&uin=1",
       "https://ptlogin2.web2.qq.com/check_sig?pttype=1&uin=1"},
      {"http://ptlogin2.web2.qq.com/check_sig", "http://ptlogin2.web2.qq.com/check_sig"},
      {"HTTPS://PTLOGIN4.QQ.COM/check_sig", "https://ptlogin4.qq.com/check_sig"},
      {"https://qq.com/check_sig", "https://qq.com/check_sig"},
      {"https://qq.com./check_sig", "https://qq.com./check_sig"},
      {"https://ssl.ptlogin2.qq.com:443/check_sig", "https://ssl.ptlogin2.qq.com:443/check_sig"},
      {"https://w.qq.com", "https://w.qq.com/"},
      {"https://evil.example/check_sig", ""},
      {"https://notqq.com/check_sig", ""},
      {"https://qq.com.evil.example/check_sig", ""},
      // User information, written plainly or hidden behind a backslash, an escape or a
      // blank: a reader sees the service's host, libcurl would connect elsewhere.
      {"https://a.qq.com\\@evil.example/check_sig", ""},
      {"https://a.qq.com@evil.example/check_sig", ""},
      {"https://ssl.ptlogin2.qq.com@evil.example/check_sig", ""},
      {"https://a.qq.com:443@evil.example/check_sig", ""},
      {"https://a.qq.com%40evil.example/check_sig", ""},
      {"https://a.qq.com\\\\evil.example/check_sig", ""},
      {"https://a.qq.com\t@evil.example/check_sig", ""},
      {"https://a.qq.com\t.evil.example/check_sig", ""},
      {"https://evil.example\\@qq.com/", ""},
      {"https:\\\\a.qq.com/check_sig", ""},
      // "?" and "#" end the host for every reader: what stands before them is the host.
      {"https://evil.example?.qq.com/", ""},
      {"https://evil.example#.qq.com", ""},
      {"https://evil.example?@a.qq.com/check_sig", ""},
      {"https://evil.example#@a.qq.com/check_sig", ""},
      {"https://a.qq.com?@evil.example/check_sig", "https://a.qq.com/?@evil.example/check_sig"},
      {"https://a.qq.com#@evil.example/check_sig", "https://a.qq.com/"},
      // Dots that are no ASCII dot (ideographic full stop in UTF-8 and in code page 936,
      // fullwidth full stop): an IDN-aware reader could take them for one.
      {"https://evil.example\xE3\x80\x82qq.com/check_sig", ""},
      {"https://evil.example\xA1\xA3qq.com/check_sig", ""},
      {"https://evil.example\xEF\xBC\x8Eqq.com/check_sig", ""},
      {"https://[::1]/check_sig", ""},
      {"ftp://ptlogin2.qq.com/check_sig", ""},
      {"javascript:alert(1)//qq.com", ""},
      {"//ptlogin2.qq.com/check_sig", ""},
      {"ptlogin2.qq.com/check_sig", ""},
      {"https://:443/check_sig", ""},
      {"https://ptlogin2.qq.com:x/check_sig", ""},
      {"https://ptlogin2.qq.com:/check_sig", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_sig_request_url(c.link, config, engine()).value_or(""), c.requested) << c.link;
  }
}

TEST(CheckSigLinkTest, LoopbackHostsCountOnlyWhenConfigured) {
  Config config;
  config.login_host = "127.0.0.1";
  config.api_host = "127.0.0.1";
  config.channel_host = "localhost";
  config.webclient_host = "127.0.0.1";
  EXPECT_TRUE(check_sig_request_url("http://127.0.0.1:40123/check_sig?x=1", config, engine()));
  EXPECT_TRUE(check_sig_request_url("https://localhost:40124/check_sig", config, engine()));
  // An address's last two parts say nothing about its owner.
  EXPECT_FALSE(check_sig_request_url("http://10.0.0.1/check_sig", config, engine()));
  EXPECT_FALSE(check_sig_request_url("http://evil.localhost/check_sig", config, engine()));
  EXPECT_FALSE(check_sig_host_allowed("127.0.0.2", config));
}

}  // namespace
}  // namespace tarnwick
