// UTF-8 characters, the GBK and UTF-16 conversions at the edges, and URL encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/encoding.h"
#include "text/utf8_chars.h"

namespace tarnwick {
namespace {

// With keep_unreserved true, ASCII letters, digits, '-' and '.' pass through while '_' and '~' are
// still encoded; with it false even "ab" becomes %61%62. Each byte of a multi-byte character gets
// its own pair, so "中" gives three.
TEST(UrlEncodeTest, EncodesBytesAsCapitalHexPairs) {
  struct Case {
    std::string text;
    bool keep_unreserved;
    std::string expected;
  };
  // Empty text gives empty output under either flag; JSON punctuation such as braces, quotes and
  // colons is always encoded, while the letter and digit inside are kept.
  const Case cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"a b/c", true, "a%20b%2Fc"},
      {"Az09-._~", true, "Az09-.%5F%7E"},
      {"ab", false, "%61%62"},
      {"=&:*+\n", true, "%3D%26%3A%2A%2B%0A"},
      {"中", true, "%E4%B8%AD"},
      {"a😀", false, "%61%F0%9F%98%80"},
      {std::string("ab\0cd", 5), true, "ab"},  // a C-style text ends at its zero byte
      {"{\"k\":1}", true, "%7B%22k%22%3A1%7D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_encode(c.text, c.keep_unreserved), c.expected)
        << "text=" << c.text << " keep=" << c.keep_unreserved;
  }
}

// sequence is what utf8_sequence_length gives, 0 when no well-formed character begins at pos;
// length is what utf8_char_length gives, which counts such a byte as a one-byte character, so in
// every case here a scan stepping by it moves forward.
TEST(Utf8CharsTest, WellFormedSequencesAreCharactersAndEveryOtherByteStandsAlone) {
  struct Case {
    std::string text;
    std::size_t pos, sequence, length;
  };
  const Case cases[] = {
      {"a", 0, 1, 1},
      {"ö", 0, 2, 2},
      {"中", 0, 3, 3},
      {"😀", 0, 4, 4},
      {"中", 1, 0, 1},  // a continuation byte begins nothing
      {"\xE4\xB8"
       "A",
       0, 0, 1},                      // cut short by an ASCII byte
      {"\xC0\xAF", 0, 0, 1},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0, 1},      // overlong, three bytes
      {"\xED\xA0\x80", 0, 0, 1},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 0, 0, 1},  // beyond U+10FFFF
      {"\xFF", 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_sequence_length(c.text, c.pos), c.sequence) << c.text << " at " << c.pos;
    EXPECT_EQ(utf8_char_length(c.text, c.pos), c.length) << c.text << " at " << c.pos;
  }
  EXPECT_TRUE(is_valid_utf8("中文 schön 😀"));
  EXPECT_FALSE(is_valid_utf8("ab\xE4\xB8"));
  // Each rejected byte becomes its own U+FFFD: the lone FF gives one, the cut-off E4 B8 gives two,
  // and the ASCII around them is kept.
  EXPECT_EQ(valid_utf8("a\xFF"
                       "b\xE4\xB8"),
            "a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(valid_utf8("中😀"), "中😀");
}

TEST(Utf8CharsTest, CharacterStartsAndCutsNeverSplitACharacter) {
  const std::string text =
      "a中😀\x80"
      "b";
  // Positions: 0 is "a", 1 to 3 are 中, 4 to 7 the emoji, 8 the stray 80 (a start, since it stands
  // alone) and 9 is "b".
  const bool starts[] = {true, true, false, false, true, false, false, false, true, true};
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    EXPECT_EQ(starts_utf8_char(text, pos), starts[pos]) << "pos " << pos;
  }
  // utf8_prefix keeps at most n bytes without splitting: 3 bytes end inside 中, so only "a"; 7
  // bytes end inside the emoji, which needs 8.
  EXPECT_EQ(utf8_prefix(text, 3), "a");
  EXPECT_EQ(utf8_prefix(text, 4), "a中");
  EXPECT_EQ(utf8_prefix(text, 7), "a中");
  EXPECT_EQ(utf8_prefix(text, 8), "a中😀");
  EXPECT_EQ(utf8_prefix(text, 99), text);
  // Only ASCII letters fold: Ö against Ö matches byte for byte, but Ö against ö does not.
  EXPECT_TRUE(equal_ascii_case("SchÖN中", "schÖn中"));
  EXPECT_FALSE(equal_ascii_case("schÖn", "schön"));
}

// utf8_to_gbk returns nullopt instead of substituting when a character has no GBK form or the
// input is not UTF-8; where it succeeds, both GBK readers must give back the original, so each row
// is a round trip.
TEST(GbkTest, ConvertsWhatGbkHoldsAndRefusesTheRest) {
  struct Case {
    std::string utf8;
    std::optional<std::string> gbk;
  };
  const Case cases[] = {
      {"", std::string()},
      {"中文 abc　", std::string("\xD6\xD0\xCE\xC4 abc\xA1\xA1")},
      {"€", std::string("\x80")},  // code page 936's one-byte euro sign
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a😀b", std::nullopt},  // never a "?" in its place
      {"schön", std::nullopt},
      {"a\xFF", std::nullopt},  // no UTF-8 at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << c.utf8;
    if (c.gbk) {
      EXPECT_EQ(gbk_to_utf8(*c.gbk), c.utf8);
      EXPECT_EQ(gbk_to_utf8_exact(*c.gbk), c.utf8);
    }
  }
}

TEST(GbkTest, BytesThatAreNoGbkCharacterReadAsReplacementsAndKeepTheAsciiBehind) {
  // A byte that begins no GBK character becomes one U+FFFD and reading resumes at the next byte,
  // so ASCII after a lone lead byte is kept; the exact reader returns nullopt instead.
  EXPECT_EQ(gbk_to_utf8("a\xFF"
                        "b"),
            "a\uFFFDb");
  EXPECT_EQ(gbk_to_utf8("\xD6\xD0\x81"), "中\uFFFD");      // a lead byte at the end
  EXPECT_EQ(gbk_to_utf8("\x81 x\xD6\xD0"), "\uFFFD x中");  // a lead byte before a space
  EXPECT_EQ(gbk_to_utf8_exact("a\xFF"), std::nullopt);
}

// U+1F600 is the pair D83D DE00 in UTF-16; a low surrogate without a high one, or a high one at
// the end, each become one U+FFFD, as does a byte that is not UTF-8 going the other way.
TEST(Utf16Test, SurrogatePairsAndReplacements) {
  const std::u16string with_emoji = u"a中\xD83D\xDE00";
  EXPECT_EQ(utf8_to_utf16("a中😀"), with_emoji);
  EXPECT_EQ(utf16_to_utf8(with_emoji), "a中😀");
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a\uFFFDb");
  const std::u16string lone_low =
      u"a\xDE00"
      "b";
  const std::u16string high_at_end = u"\xD83D";
  EXPECT_EQ(utf16_to_utf8(lone_low), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(high_at_end), "\uFFFD");
}

}  // namespace
}  // namespace tarnwick
