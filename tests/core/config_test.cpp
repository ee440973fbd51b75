#include "core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick {
namespace {

TEST(ConfigTest, BaseUrlPutsThePortOfItsSchemeOnlyWhenSet) {
  struct Case {
    int http_port, https_port;
    bool https;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, false, "http://h.example"},         {0, 0, true, "https://h.example"},
      {8080, 0, false, "http://h.example:8080"}, {8080, 0, true, "https://h.example"},
      {0, 8443, true, "https://h.example:8443"}, {0, 8443, false, "http://h.example"},
  };
  for (const Case& c : cases) {
    Config config;
    config.http_port = c.http_port;
    config.https_port = c.https_port;
    EXPECT_EQ(config.base_url(c.https, "h.example"), c.expected)
        << c.http_port << "/" << c.https_port << " https=" << c.https;
  }
}

class ConfigEnvironmentTest : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {
      "TARNWICK_LOGIN_HOST",     "TARNWICK_API_HOST",  "TARNWICK_CHANNEL_HOST",
      "TARNWICK_WEBCLIENT_HOST", "TARNWICK_LINK_HOST", "TARNWICK_HTTP_PORT",
      "TARNWICK_HTTPS_PORT",     "TARNWICK_CA_FILE",   "TARNWICK_HOME"};
  void SetUp() override {
    for (const char* name : kNames) unsetenv(name);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(ConfigEnvironmentTest, UnsetEnvironmentGivesTheBuiltInHostsAndTheProgramFolder) {
  Config config = config_from_environment("/opt/bot");
  EXPECT_EQ(config.login_host, "ssl.ptlogin2.qq.com");
  EXPECT_EQ(config.channel_host, "d1.web2.qq.com");
  EXPECT_EQ(config.http_port, 0);
  EXPECT_EQ(config.https_port, 0);
  EXPECT_EQ(config.ca_file, "");
  EXPECT_EQ(config.home, "/opt/bot");
}

TEST_F(ConfigEnvironmentTest, EveryVariableReachesItsField) {
  setenv("TARNWICK_LOGIN_HOST", "login.test", 1);
  setenv("TARNWICK_API_HOST", "api.test", 1);
  setenv("TARNWICK_CHANNEL_HOST", "channel.test", 1);
  setenv("TARNWICK_WEBCLIENT_HOST", "web.test", 1);
  setenv("TARNWICK_LINK_HOST", "link.test", 1);
  setenv("TARNWICK_HTTP_PORT", "8080", 1);
  setenv("TARNWICK_HTTPS_PORT", "8443", 1);
  setenv("TARNWICK_CA_FILE", "/tmp/ca.pem", 1);
  setenv("TARNWICK_HOME", "/tmp/home", 1);
  Config config = config_from_environment("/opt/bot");
  EXPECT_EQ(config.login_host, "login.test");
  EXPECT_EQ(config.api_host, "api.test");
  EXPECT_EQ(config.channel_host, "channel.test");
  EXPECT_EQ(config.webclient_host, "web.test");
  EXPECT_EQ(config.link_host, "link.test");
  EXPECT_EQ(config.http_port, 8080);
  EXPECT_EQ(config.https_port, 8443);
  EXPECT_EQ(config.ca_file, "/tmp/ca.pem");
  EXPECT_EQ(config.home, "/tmp/home");
}

TEST_F(ConfigEnvironmentTest, PortThatIsNoPortFallsBackToTheDefault) {
  for (const char* bad : {"80x", "-1", "65536", "abc", " 80", "99999999999"}) {
    setenv("TARNWICK_HTTP_PORT", bad, 1);
    EXPECT_EQ(config_from_environment("/").http_port, 0) << bad;
  }
}

}  // namespace
}  // namespace tarnwick
