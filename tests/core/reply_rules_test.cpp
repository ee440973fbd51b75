#include <gtest/gtest.h>

#include "core/reply_rules.h"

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
  for (const Case& c : cases) EXPECT_EQ(reply_for(kRules, c.content), c.reply) << c.content;
}

TEST(ReplyForTest, WithoutFallbackOrFileTheReplyIsEmpty) {
  const std::string no_fallback = "[hello]\r\n回复内容=world\r\n";
  EXPECT_EQ(reply_for(no_fallback, "hello"), "world");
  EXPECT_EQ(reply_for(no_fallback, "other"), "");
  EXPECT_EQ(reply_for("", "hello"), "");
  EXPECT_EQ(reply_for("", ""), "");
}

}  // namespace
}  // namespace tarnwick
