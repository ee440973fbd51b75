#include "core/check_sig_link.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CheckSigLinkTest, OnlyTheServicesHostsGetTheLoginCookies) {
  Config config;  // login host ssl.ptlogin2.qq.com
  struct Case {
    const char* link;
    bool allowed;
  };
  const Case cases[] = {
      {"https://ptlogin2.web2.qq.com/check_sig?pttype=1&uin=1", true},
      {"http://ptlogin2.web2.qq.com/check_sig", true},
      {"HTTPS://PTLOGIN4.QQ.COM/check_sig", true},
      {"https://qq.com/check_sig", true},
      {"https://ssl.ptlogin2.qq.com:443/check_sig", true},
      {"https://w.qq.com", true},
      {"https://evil.example/check_sig", false},
      {"https://notqq.com/check_sig", false},
      {"https://qq.com.evil.example/check_sig", false},
      {"https://ssl.ptlogin2.qq.com@evil.example/check_sig", false},
      {"https://evil.example\\@qq.com/", false},
      {"https://evil.example?.qq.com/", false},
      {"https://evil.example#.qq.com", false},
      {"ftp://ptlogin2.qq.com/check_sig", false},
      {"javascript:alert(1)//qq.com", false},
      {"//ptlogin2.qq.com/check_sig", false},
      {"https://:443/check_sig", false},
      {"https://ptlogin2.qq.com:x/check_sig", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_sig_link_allowed(c.link, config), c.allowed) << c.link;
}

TEST(CheckSigLinkTest, LoopbackHostsCountOnlyWhenConfigured) {
  Config config;
  config.login_host = "127.0.0.1";
  config.api_host = "127.0.0.1";
  config.channel_host = "localhost";
  config.webclient_host = "127.0.0.1";
  EXPECT_TRUE(check_sig_link_allowed("http://127.0.0.1:40123/check_sig?x=1", config));
  EXPECT_TRUE(check_sig_link_allowed("https://localhost:40124/check_sig", config));
  // An address's last two parts say nothing about its owner.
  EXPECT_FALSE(check_sig_link_allowed("http://10.0.0.1/check_sig", config));
  EXPECT_FALSE(check_sig_link_allowed("http://evil.localhost/check_sig", config));
}

}  // namespace
}  // namespace tarnwick
