// Marker extraction over local (GBK) text. This file is compiled to GBK, so "癩" below is
// the two bytes B0 5D: its trailing byte is "]". Likewise "癮" is B0 61 (trailing "a").
#include <gtest/gtest.h>

#include <string>

#include "text/text_between.h"
#include "text/text_search.h"

namespace tarnwick {
namespace {

TEST(TextFindTest, DoubleByteCharactersAreSteppedOverWhole) {
  static_assert(sizeof("癩") == 3, "this file must be compiled to GBK");
  struct Case {
    std::string text, sought;
    int start;
    bool ignore_case;
    int expected;
  };
  const Case cases[] = {
      {"abcabc", "c", 0, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 7, false, 0},  // behind the last byte
      {"abc", "", 3, false, 1},      // empty sought: position 1, whatever the start
      {"abc", "", 4, false, 0},      // ... but only when something is left to search
      {"", "", 0, false, 0},
      {"癩]", "]", 0, false, 3},  // the trailing byte of 癩 is not a "]"
      {"癩x", "]", 0, false, 0},
      {"中癩]", "]", 0, false, 5},
      {"癮a", "A", 0, true, 3},  // case folding never reaches a trailing byte
      // ... nor does it inside the sought text: B0 41 and B0 61 are two characters.
      {"\xB0\x41", "\xB0\x61", 0, true, 0},
      {"x\xB0\x61y", "X\xB0\x41", 0, true, 0},
      {"x\xB0\x41Y", "X\xB0\x41y", 0, true, 1},
      {"xABCx", "abc", 0, true, 2},
      {"xABCx", "abc", 0, false, 0},
      {"ab", "abc", 0, false, 0},  // longer than the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_find(c.text, c.sought, c.start, c.ignore_case), c.expected)
        << "text=" << c.text << " sought=" << c.sought << " start=" << c.start;
  }
}

TEST(TextBetweenTest, CutsBetweenTheFirstLeftMarkerAndTheNextRightMarker) {
  struct Case {
    std::string text, left, right;
    int start;
    std::string expected;
  };
  const Case cases[] = {
      {"a=1;b=2;", "b=", ";", 0, "2"},
      {"x=1;x=2;", "x=", ";", 0, "1"},  // first left marker wins
      {";;a=5;", "a=", ";", 0, "5"},    // right marker in front of the left is ignored
      {"]a=5", "a=", "]", 0, ""},       // ... and does not count as found
      {"a=1;", "b=", ";", 0, ""},
      {"a=;", "a=", ";", 0, ""},       // nothing between the markers
      {"abc]def", "", "]", 0, "abc"},  // empty left: text in front of the right
      {"abc]def", "a", "", 0, ""},     // empty right: always empty
      {"a=1;a=2;", "a=", ";", 2, "2"},
      {"a=1;", "a=", ";", 2, ""},  // start behind the only left marker
      {"a=1;", "a=", ";", 1, "1"},
      {"a=1;", "a=", ";", -5, "1"},
      {"a=1;", "a=", ";", 99, ""},
      {"\"uin\":12345,\"x\"", "#引号uin#引号:", ",", 0, "12345"},
      {"{\"k\":\"v\"}", "#引号", "#引号", 0, "k"},
      {"#引号v#引号", "#引号", "#引号", 0, ""},  // the placeholder's own characters never match
      {"<癩]>x]", "<", "]", 0, "癩"},            // a trailing "]" byte is not a right marker
      {"", "a", "b", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_between(c.text, c.left, c.right, c.start), c.expected)
        << "text=" << c.text << " left=" << c.left << " right=" << c.right << " start=" << c.start;
  }
}

TEST(TextBetweenTest, IgnoreCaseAppliesToBothMarkers) {
  EXPECT_EQ(text_between("NAME=Bob;END", "name=", ";end", 0, true), "Bob");
  EXPECT_EQ(text_between("NAME=Bob;END", "name=", ";end", 0, false), "");
}

TEST(TextSliceTest, EitherMarkerMayBeEmpty) {
  struct Case {
    std::string text, left, right, expected;
  };
  const Case cases[] = {
      {"abc", "", "", "abc"},
      {"", "", "", ""},
      {"abc", "c", "", ""},  // left marker ends the text
      {"k=v", "k=", "", "v"},
      {"[abc]", "[", "]", "abc"},
      {"[abc", "[", "]", ""},
      {"abc]", "", "]", "abc"},
      {"]abc", "", "]", ""},
      {"a]b[c]", "[", "]", "c"},  // the right marker is searched behind the left one only
      {"#引号x#引号", "#引号", "#引号", "x"},  // no placeholder here: plain markers
      {"癩]x]", "", "]", "癩"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(text_slice(text, c.left, c.right), c.expected)
        << "text=" << c.text << " left=" << c.left << " right=" << c.right;
    EXPECT_EQ(text, c.text) << "the caller's text changed without a drop count";
  }
}

TEST(TextSliceTest, DropCountShortensTheCallersText) {
  struct Case {
    int drop;
    std::string text_after, result;
  };
  const Case cases[] = {
      {2, "[cd]ef", "[cd"},      {5, "]ef", ""}, {7, "f", ""}, {8, "", ""}, {99, "", ""},
      {-3, "ab[cd]ef", "ab[cd"},  // asks for more than the text holds: the text stays whole
  };
  for (const Case& c : cases) {
    std::string text = "ab[cd]ef";
    EXPECT_EQ(text_slice(text, "", "]", c.drop), c.result) << "drop=" << c.drop;
    EXPECT_EQ(text, c.text_after) << "drop=" << c.drop;
  }
}

}  // namespace
}  // namespace tarnwick
