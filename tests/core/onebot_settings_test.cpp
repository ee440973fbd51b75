// Which transport the start command takes, from the environment and tarnwick.ini.

#include "core/onebot_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace tarnwick {
namespace {

// Each test writes tarnwick.ini into a temporary home with a chosen file mode, reads it back
// through read_settings_file and passes the resulting Config to onebot_settings, whose chosen,
// endpoint, listen, token, token_exposed and error fields it then checks. The three
// TARNWICK_ONEBOT_ variables are cleared before and after every test, so neither the shell running
// the suite nor an earlier test can decide a case. The file is rewritten with trunc each time, so
// cases in a loop never see an earlier case's text.
class OneBotSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TARNWICK_ONEBOT_URL");
    unsetenv("TARNWICK_ONEBOT_LISTEN");
    unsetenv("TARNWICK_ONEBOT_TOKEN");
    ASSERT_TRUE(temp_.ok());
    home = temp_.path();
  }
  void TearDown() override {
    unsetenv("TARNWICK_ONEBOT_URL");
    unsetenv("TARNWICK_ONEBOT_LISTEN");
    unsetenv("TARNWICK_ONEBOT_TOKEN");
  }
  // The mode is applied after writing because token_exposed depends on it: 0600 keeps the file to
  // its owner, while 0644 lets others read it.
  Config config_with_file(const std::string& text, mode_t mode) {
    std::string path = home + "/tarnwick.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    Config config;
    config.home = home;
    config.settings = read_settings_file(home);
    return config;
  }
  test::TempFolder temp_{"obset"};
  std::string home;
};

TEST_F(OneBotSettingsTest, TheWebClientStaysTheDefault) {
  OneBotSettings none = onebot_settings(config_with_file("[service]\r\nhttp_port=1\r\n", 0600));
  EXPECT_FALSE(none.chosen);
  // A section with an empty url is treated like no section at all.
  OneBotSettings empty = onebot_settings(config_with_file("[onebot]\r\nurl=\r\n", 0600));
  EXPECT_FALSE(empty.chosen);
}

TEST_F(OneBotSettingsTest, FileGivesUrlAndTokenAndTheEnvironmentWins) {
  // The section name is written "[OneBot]" here and "[onebot]" elsewhere, and both are accepted.
  Config config = config_with_file("[OneBot]\r\nurl=ws://127.0.0.1:3001\r\ntoken=abc\r\n", 0600);
  OneBotSettings from_file = onebot_settings(config);
  ASSERT_TRUE(from_file.chosen);
  ASSERT_TRUE(from_file.endpoint);
  EXPECT_EQ(from_file.endpoint->port, "3001");
  EXPECT_FALSE(from_file.endpoint->tls);
  EXPECT_EQ(from_file.token, "abc");
  EXPECT_FALSE(from_file.token_exposed);

  // Both the environment URL and token replace the file's values, and the wss scheme turns tls on.
  setenv("TARNWICK_ONEBOT_URL", "wss://bot.example:6700/ws", 1);
  setenv("TARNWICK_ONEBOT_TOKEN", "xyz", 1);
  OneBotSettings from_env = onebot_settings(config);
  ASSERT_TRUE(from_env.endpoint);
  EXPECT_TRUE(from_env.endpoint->tls);
  EXPECT_EQ(from_env.endpoint->host, "bot.example");
  EXPECT_EQ(from_env.endpoint->target, "/ws");
  EXPECT_EQ(from_env.token, "xyz");
}

TEST_F(OneBotSettingsTest, BadUrlStillChoosesOneBotAndAnOpenFileExposesItsToken) {
  // An unusable scheme still counts as choosing OneBot; it only leaves the endpoint unset.
  OneBotSettings bad = onebot_settings(config_with_file("[onebot]\r\nurl=http://x:1\r\n", 0600));
  EXPECT_TRUE(bad.chosen);
  EXPECT_FALSE(bad.endpoint);

  // The same open mode warns only when the file holds a token.
  EXPECT_TRUE(onebot_settings(config_with_file("[onebot]\r\nurl=ws://h\r\ntoken=t\r\n", 0644))
                  .token_exposed);
  // Nothing secret in an open file: no warning.
  EXPECT_FALSE(onebot_settings(config_with_file("[onebot]\r\nurl=ws://h\r\n", 0644)).token_exposed);
}

TEST_F(OneBotSettingsTest, ListenAddressAndWhatCannotWorkIsSaidAtStart) {
  struct Case {
    const char* onebot_section;
    const char* error;  // empty: usable
  };
  const Case cases[] = {
      {"listen=127.0.0.1:6700\r\n", ""},
      {"listen=localhost:0\r\ntoken=t\r\n", ""},
      {"listen=[::1]:6700\r\n", ""},
      {"listen=0.0.0.0:6700\r\ntoken=t\r\n", ""},
      {"url=ws://127.0.0.1:6700\r\nlisten=127.0.0.1:6700\r\n", "只能选择一种连接方式"},
      {"listen=0.0.0.0:6700\r\n", "在本机以外的地址监听必须设置令牌.."},
      {"listen=bot.example:6700\r\ntoken=t\r\n", "监听地址无效.."},
      {"listen=127.0.0.1\r\n", "监听地址无效.."},
      {"listen=127.0.0.1:70000\r\n", "监听地址无效.."},
      {"url=ws://127.0.0.1:6700\r\ntoken=t\xC3\xA9\r\n",
       "令牌含有请求头无法携带的字符（非ASCII字符或首尾空白）.."},
      {"listen=127.0.0.1:6700\r\ntoken=a\tb\r\n",
       "令牌含有请求头无法携带的字符（非ASCII字符或首尾空白）.."},
  };
  for (const Case& c : cases) {
    OneBotSettings s =
        onebot_settings(config_with_file(std::string("[onebot]\r\n") + c.onebot_section, 0600));
    EXPECT_TRUE(s.chosen) << c.onebot_section;
    EXPECT_EQ(s.error, c.error) << c.onebot_section;
    // Every case that yields no error must also yield a listen address.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(s.listen) << c.onebot_section;
    }
  }

  // A blank at either end of a token given in the environment would be cut off on the way.
  setenv("TARNWICK_ONEBOT_TOKEN", "tok ", 1);
  // The file holds no token here, so the error comes from the environment token alone.
  EXPECT_EQ(onebot_settings(config_with_file("[onebot]\r\nlisten=127.0.0.1:1\r\n", 0600)).error,
            "令牌含有请求头无法携带的字符（非ASCII字符或首尾空白）..");
  setenv("TARNWICK_ONEBOT_LISTEN", "127.0.0.1:7000", 1);
  setenv("TARNWICK_ONEBOT_TOKEN", "tok", 1);
  OneBotSettings from_env = onebot_settings(config_with_file("", 0600));
  ASSERT_TRUE(from_env.listen);
  EXPECT_EQ(from_env.listen->port, 7000);
  EXPECT_TRUE(from_env.listen->loopback);
}

}  // namespace
}  // namespace tarnwick
