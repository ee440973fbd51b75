// Code page conversions and URL encoding. This file is compiled to GBK: "..." literals are
// local text, u8"..." literals are UTF-8 and u"..." literals UTF-16.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "text/encoding.h"

namespace tarnwick {
namespace {

std::string u8s(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

TEST(UrlEncodeTest, EncodesBytesAsCapitalHexPairs) {
  struct Case {
    std::string text;
    bool keep_unreserved, utf8_first;
    std::string expected;
  };
  const Case cases[] = {
      {"", false, false, ""},
      {"", true, true, ""},
      {"a b/c", true, false, "a%20b%2Fc"},
      {"Az09-._~", true, false, "Az09-.%5F%7E"},
      {"ab", false, false, "%61%62"},
      {"=&:*+\n", true, false, "%3D%26%3A%2A%2B%0A"},
      {"中", true, false, "%D6%D0"},    // the two GBK bytes
      {"中", true, true, "%E4%B8%AD"},  // the three UTF-8 bytes
      {"a中", false, true, "%61%E4%B8%AD"},
      {"{\"k\":1}", true, false, "%7B%22k%22%3A1%7D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_encode(c.text, c.keep_unreserved, c.utf8_first), c.expected)
        << "text=" << c.text << " keep=" << c.keep_unreserved << " utf8=" << c.utf8_first;
  }
}

TEST(Utf8ToLocalTest, ConvertsAndRendersWhatGbkCannotHoldAsQuestionMarks) {
  struct Case {
    std::string bytes, expected;
  };
  const Case cases[] = {
      {"", ""},
      {u8s(u8"中文 abc　"), "中文 abc　"},  // with the ideographic space
      {std::string("ab\0cd", 5), "ab"},     // cut at the zero byte
      {u8s(u8"€"), "\x80"},                 // code page 936's single-byte euro sign
      {u8s(u8"a😀b"), "a?b"},                // outside the BMP: one mark for the character
      {u8s(u8"aกb"), "a?b"},                // Thai: not in GBK
      {"a\xFF"
       "b",
       "a?b"},  // not UTF-8 at all
      {"a\xC0\xAF"
       "b",
       "a??b"},  // overlong "/" is not taken for a slash
      {"a\xED\xA0\x80"
       "b",
       "a???b"},             // an encoded surrogate is not a character
      {"x\xE4\xB8", "x??"},  // cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_local(c.bytes), c.expected) << c.bytes;
}

TEST(LocalToUtf8Test, RoundTripsEveryTextGbkHolds) {
  const std::string texts[] = {"", "plain ascii ~!@#", "影子QQ 未知命令　等待验证...", "\x80",
                               "癩癮癆"};
  for (const std::string& text : texts) {
    EXPECT_EQ(utf8_to_local(local_to_utf8(text)), text) << text;
  }
  EXPECT_EQ(local_to_utf8("中文"), u8s(u8"中文"));
}

TEST(LocalToUtf8Test, BrokenLocalTextGivesQuestionMarks) {
  EXPECT_EQ(local_to_utf8("a\xFF"), "a?");
  EXPECT_EQ(local_to_utf8("a\x81"), "a?");  // a lead byte without its trailing byte
  EXPECT_EQ(local_to_utf8(std::string("ab\0cd", 5)), "ab");
}

TEST(Utf16Test, ConvertsLocalAndUtf8TextToCodeUnitsAndBack) {
  // The test macros spell their arguments out as GBK text, which holds no emoji: keep
  // characters outside GBK in variables.
  const std::u16string with_emoji = u"a中😀";
  const std::string with_emoji_utf8 = u8s(u8"a中😀");
  const std::u16string lone_high{u'a', char16_t(0xD800), u'b'};
  const std::u16string lone_low{u'a', char16_t(0xDC00), u'b'};
  const std::u16string high_at_end{char16_t(0xD83D)};

  EXPECT_EQ(local_to_utf16("中a　"), u"中a　");
  EXPECT_EQ(utf16_to_local(u"中a　"), "中a　");
  EXPECT_EQ(utf16_to_local(with_emoji), "a中?");
  EXPECT_EQ(utf16_to_local(lone_high), "a?b");
  EXPECT_EQ(local_to_utf16(""), u"");

  EXPECT_EQ(utf8_to_utf16(with_emoji_utf8), with_emoji);
  EXPECT_EQ(utf16_to_utf8(with_emoji), with_emoji_utf8);
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a?b");
  EXPECT_EQ(utf16_to_utf8(lone_low), "a?b");
  EXPECT_EQ(utf16_to_utf8(high_at_end), "?");
}

TEST(EncodingTest, LongTextsConvertWhole) {
  // Long enough to outgrow the first output buffer several times.
  std::string local;
  for (int i = 0; i < 5000; ++i)
    local +=
        "中\x80"
        "a";
  const std::string utf8 = local_to_utf8(local);
  EXPECT_EQ(utf8.size(), 5000u * (3 + 3 + 1));
  EXPECT_EQ(utf8_to_local(utf8), local);
  EXPECT_EQ(utf16_to_local(local_to_utf16(local)), local);
}

TEST(EncodingTest, TextsFullOfUnconvertibleCharactersConvertWhole) {
  // Pieces in a fixed pseudo-random order, so that the characters that fail fall at every
  // distance from each other and from the ends of the stretches that are converted whole.
  struct Piece {
    std::string utf8, local;
  };
  const Piece pieces[] = {
      {u8s(u8"中文"), "中文"},
      {"\xF0\x9F\x98\x80", "?"},  // an emoji
      {"\xE0\xB8\x81", "?"},      // a Thai letter
      {"\xFF", "?"},              // not UTF-8
      {u8s(u8"€"), "\x80"},
      {std::string(70, 'a'), std::string(70, 'a')},  // long enough to be copied directly
      {"b", "b"},
  };
  std::string utf8, local;
  unsigned seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const Piece& piece = pieces[(seed >> 16) % std::size(pieces)];
    utf8 += piece.utf8;
    local += piece.local;
  }
  EXPECT_EQ(utf8_to_local(utf8), local);
  EXPECT_EQ(utf16_to_local(utf8_to_utf16(utf8)), local);

  // The other way: local text with bytes that are no GBK character.
  std::string broken, expected;
  for (int i = 0; i < 20000; ++i) {
    broken += i % 3 == 0 ? "\xFF" : "中";
    expected += i % 3 == 0 ? "?" : u8s(u8"中");
  }
  EXPECT_EQ(local_to_utf8(broken), expected);
}

TEST(EncodingTest, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      const std::string text = "线程" + std::to_string(t) + " 未知命令";
      for (int i = 0; i < 2000; ++i) {
        if (utf8_to_local(local_to_utf8(text)) != text) ++failures[t];
        if (utf16_to_local(local_to_utf16(text)) != text) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tarnwick
