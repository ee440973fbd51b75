#include "core/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "temp_folder.h"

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

TEST(ConfigTest, BaseUrlRefusesAHostThatIsNoPlainHost) {
  Config config;
  for (const char* host : {"h.example?x", "h.example#", "u@h.example", "h/x", "h\\x", "h x", "h\tx",
                           "h:1", "", "h\xA1\xA3x"}) {
    EXPECT_EQ(config.base_url(false, host), "") << host;
    EXPECT_FALSE(role_host_usable(host)) << host;
  }
  for (const char* host : {"h.example", "127.0.0.1", "my_host", "[::1]", "H-1.Example"}) {
    EXPECT_TRUE(role_host_usable(host)) << host;
  }
}

class ConfigEnvironmentTest : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {
      "TARNWICK_LOGIN_HOST",     "TARNWICK_API_HOST",  "TARNWICK_CHANNEL_HOST",
      "TARNWICK_WEBCLIENT_HOST", "TARNWICK_LINK_HOST", "TARNWICK_HTTP_PORT",
      "TARNWICK_HTTPS_PORT",     "TARNWICK_CA_FILE",   "TARNWICK_HOME"};
  // Not SetUp() again at the end: a derived fixture's SetUp would make its folder again.
  static void clear_environment() {
    for (const char* name : kNames) unsetenv(name);
  }
  void SetUp() override { clear_environment(); }
  void TearDown() override { clear_environment(); }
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

// A home folder of its own with the given tarnwick.ini.
class SettingsFileTest : public ConfigEnvironmentTest {
 protected:
  void SetUp() override {
    ConfigEnvironmentTest::SetUp();
    unsetenv("TARNWICK_ONEBOT_URL");
    ASSERT_TRUE(temp_.ok());
    home_ = temp_.path();
    setenv("TARNWICK_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TARNWICK_ONEBOT_URL");
    ConfigEnvironmentTest::TearDown();
  }
  void write_settings(const std::string& text, mode_t mode = 0600) {
    std::string path = (home_ / "tarnwick.ini").string();
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  test::TempFolder temp_{"settings"};
  std::filesystem::path home_;
};

TEST_F(SettingsFileTest, FileFillsWhatTheEnvironmentLeavesAndTheEnvironmentWins) {
  write_settings(
      "\xEF\xBB\xBF[Service]\r\nLOGIN_HOST = file-login.test\r\napi_host=file-api.test\r\n"
      "http_port=8081\r\n[onebot]\r\nurl=ws://file.test:6700\r\n");
  setenv("TARNWICK_API_HOST", "env-api.test", 1);
  setenv("TARNWICK_ONEBOT_URL", "ws://env.test:3001", 1);
  Config config = config_from_environment("/opt/bot");
  EXPECT_EQ(config.login_host, "file-login.test");  // behind a byte-order mark, any case
  EXPECT_EQ(config.api_host, "env-api.test");
  EXPECT_EQ(config.channel_host, "d1.web2.qq.com");
  EXPECT_EQ(config.http_port, 8081);
  EXPECT_TRUE(config.settings.exists);
  EXPECT_FALSE(config.settings.readable_by_others);
  EXPECT_EQ(setting_text(config.settings, "TARNWICK_ONEBOT_URL", "onebot", "url"),
            "ws://env.test:3001");
  unsetenv("TARNWICK_ONEBOT_URL");
  EXPECT_EQ(setting_text(config.settings, "TARNWICK_ONEBOT_URL", "onebot", "url"),
            "ws://file.test:6700");
  EXPECT_EQ(setting_text(config.settings, nullptr, "onebot", "token"), std::nullopt);
}

TEST_F(SettingsFileTest, MissingFileAndModeBitsAreReported) {
  Config none = config_from_environment("/opt/bot");
  EXPECT_FALSE(none.settings.exists);
  EXPECT_EQ(setting_text(none.settings, nullptr, "onebot", "url"), std::nullopt);
  write_settings("[onebot]\nurl=ws://x\n", 0644);
  EXPECT_TRUE(config_from_environment("/opt/bot").settings.readable_by_others);
}

TEST_F(SettingsFileTest, WholeNumbersOutsideTheirRangeAreIgnoredAndSaidSo) {
  write_settings("[reply]\na=5\nb=-1\nc=12x\nd=\ne=0\n");
  const SettingsFile file = config_from_environment("/opt/bot").settings;
  struct Case {
    const char* key;
    int value;
    bool ignored;
  };
  const Case cases[] = {{"a", 5, false}, {"b", 7, true},  {"c", 7, true},
                        {"d", 7, false}, {"e", 0, false}, {"missing", 7, false}};
  for (const Case& c : cases) {
    IntSetting got = setting_int(file, nullptr, "reply", c.key, 7, 0, 100);
    EXPECT_EQ(got.value, c.value) << c.key;
    EXPECT_EQ(got.ignored, c.ignored) << c.key;
  }
  // A bad port in the file falls back as a bad one in the environment does.
  write_settings("[service]\nhttp_port=70000\n");
  EXPECT_EQ(config_from_environment("/opt/bot").http_port, 0);
}

}  // namespace
}  // namespace tarnwick
