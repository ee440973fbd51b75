#include <gtest/gtest.h>

#include "core/reply_rules.h"
#include "rules/rule_file.h"

namespace tarnwick {
namespace {

// word.ini as the keyword window writes it: code page 936, CR LF.
const std::string kRules =
    "[hello]\r\n回复内容=world\r\n"
    "[你好]\r\n回复内容=您好\r\n"
    "[mute]\r\n回复内容=\r\n"
    "[x]\r\n回复内容=says hello inside\r\n"
    "[未知命令]\r\n回复内容=unknown\r\n";

TEST(ReplyForTest, OnlyAnExactSectionNameIsAKeyword) {
  struct Case {
    std::string content;
    std::string reply;
  };
  const Case cases[] = {
      {"hello", "world"},
      {"你好", "您好"},
      {"Hello", "unknown"},     // case-sensitive
      {"hel", "unknown"},       // part of a section name
      {"inside", "unknown"},    // only inside a reply
      {"回复内容", "unknown"},  // the key name
      {"mute", ""},             // an empty reply mutes its keyword
      {"", "unknown"},
      {"nothing like it", "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_for(decode_rule_bytes(kRules), c.content), c.reply) << c.content;
}

TEST(ReplyForTest, WithoutFallbackOrFileTheReplyIsEmpty) {
  const std::string no_fallback = "[hello]\r\n回复内容=world\r\n";
  EXPECT_EQ(reply_for(decode_rule_bytes(no_fallback), "hello"), "world");
  EXPECT_EQ(reply_for(decode_rule_bytes(no_fallback), "other"), "");
  EXPECT_EQ(reply_for(RuleText{}, "hello"), "");
  EXPECT_EQ(reply_for(RuleText{}, ""), "");
}

const std::string K = "回复内容";

std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The list and the bot see one text whatever the file's encoding; the bot's keyword is the
// section spelled exactly as the message.
TEST(ReplyForTest, TheBotAndTheListSeeTheSameTextInEveryEncoding) {
  const std::u16string rules =
      u"[你好]\r\n回复内容=您好\r\n[Hi]\r\n回复内容=A\r\n[hi]\r\n回复内容=a\r\n"
      u"[未知命令]\r\n回复内容=听不懂\r\n";
  std::string utf8;
  for (char16_t unit : rules) {
    // Only BMP characters below: a plain three-byte encoding is enough for the test.
    if (unit < 0x80) {
      utf8 += static_cast<char>(unit);
    } else if (unit < 0x800) {
      utf8 += static_cast<char>(0xC0 | (unit >> 6));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (unit >> 12));
      utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  const std::string local = "[你好]\r\n" + K + "=您好\r\n[Hi]\r\n" + K + "=A\r\n[hi]\r\n" + K +
                            "=a\r\n[未知命令]\r\n" + K + "=听不懂\r\n";
  for (const std::string& bytes : {local, utf8, "\xEF\xBB\xBF" + utf8, utf16le(rules)}) {
    const RuleText text = decode_rule_bytes(bytes);
    EXPECT_EQ(list_keywords(text), (std::vector<std::string>{"你好", "Hi", "hi", "未知命令"}));
    EXPECT_EQ(reply_for(text, "你好"), "您好");
    EXPECT_EQ(reply_for(text, "hi"), "a");
    EXPECT_EQ(reply_for(text, "Hi"), "A");
    EXPECT_EQ(reply_for(text, "HI"), "听不懂");
    EXPECT_EQ(reply_for(text, "别的"), "听不懂");
  }
}

}  // namespace
}  // namespace tarnwick
