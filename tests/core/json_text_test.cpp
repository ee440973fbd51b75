/*
 * Checks json_escape and read_json_string: escaping only what JSON requires, and decoding a string
 * body from a given index up to its closing quote, where end is the index just past that quote.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(JsonEscapeTest, EscapesWhatJsonForbidsAndNothingElse) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"", ""},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"a/b", "a/b"},
      {"l1\r\nl2\tx", "l1\\r\\nl2\\tx"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      // A two-byte character whose trailing byte is 0x5C stays whole.
      {"😀\\\"", "😀\\\\\\\""},
      // A byte beyond ASCII never takes the byte behind it along unescaped.
      {"\x95\"", "\x95\\\""},
      {"中文", "中文"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}

TEST(ReadJsonStringTest, DecodesEscapesUpToTheClosingQuote) {
  struct Case {
    std::string text;  // starts just behind the opening quote
    std::string value;
    std::size_t end;
  };
  const Case cases[] = {
      {"abc\"rest", "abc", 4},
      {"\"", "", 1},
      {"a\\\"b\\\\c\\/d\"", "a\"b\\c/d", 11},
      {"x\\ny\\tz\\r\"", "x\ny\tz\r", 10},
      {"\\u4f60\\u597D\"", "\xe4\xbd\xa0\xe5\xa5\xbd", 13},
      {"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80", 13},
      {"\\ude00x\"", "\xef\xbf\xbdx", 8},
      {"\\ud83dx\"", "\xef\xbf\xbdx", 8},
      {"a\\\"],\\\"b\"", "a\"],\"b", 9},
  };
  for (const Case& c : cases) {
    auto got = read_json_string(c.text, 0);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->utf8, c.value) << c.text;
    EXPECT_EQ(got->end, c.end) << c.text;
  }
}

TEST(ReadJsonStringTest, UnfinishedStringsGiveNoValue) {
  for (std::string text : {"abc", "abc\\\"", "\\u12", "\\u12zz\"", "abc\\"}) {
    EXPECT_FALSE(read_json_string(text, 0).has_value()) << text;
  }
}

TEST(ReadJsonStringTest, StartsAtTheGivenIndex) {
  std::string text = R"({"a":"first","b":"second"})";
  auto got = read_json_string(text, text.find("second"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->utf8, "second");
  EXPECT_EQ(text.substr(got->end), "}");
}

}  // namespace
}  // namespace tarnwick
