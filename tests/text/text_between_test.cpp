// Marker extraction over UTF-8 text. "中" is E4 B8 AD, "😀" is F0 9F 98 80: a sought text
// that begins with a continuation byte could only match inside them.
#include <gtest/gtest.h>

#include <string>

#include "text/text_between.h"
#include "text/text_search.h"

namespace tarnwick {
namespace {

TEST(TextFindTest, FindsOnlyWhereACharacterBegins) {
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
      {"中]", "]", 0, false, 4},
      {"中", "\xB8\xAD", 0, false, 0},   // the tail of 中
      {"中中", "\xAD", 0, false, 0},     // ... also further on
      {"😀x", "\x98\x80", 0, false, 0},   // inside an emoji
      {"中\xADx", "\xAD", 0, false, 4},  // a stray continuation byte stands alone
      {"\xE4\xB8"
       "A",
       "\xB8", 0, false, 2},  // so does each byte of a cut-off character
      {"\xE4\xB8"
       "A",
       "A", 0, false, 3},  // and it never swallows the ASCII behind it
      {"x中😀", "😀", 0, false, 5},
      {"\xF0\x9F\x98\x80\x80", "\x80", 0, false, 5},
      // Case folding: ASCII letters only, the same rule for every byte beyond ASCII.
      {"xABCx", "abc", 0, true, 2},
      {"xABCx", "abc", 0, false, 0},
      {"\x80"
       "A",
       "\x80"
       "a",
       0, true, 1},
      {"\xB0"
       "A",
       "\xB0"
       "a",
       0, true, 1},
      {"SCHöN", "schön", 0, true, 1},
      {"SCHÖN", "schön", 0, true, 0},  // Ö and ö are other characters, not folded
      {"中", "\xB8\xAD", 0, true, 0},
      {"ab", "abc", 0, false, 0},  // longer than the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_find(c.text, c.sought, c.start, c.ignore_case), c.expected)
        << "text=" << c.text << " sought=" << c.sought << " start=" << c.start
        << " ignore_case=" << c.ignore_case;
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
      {"<😀]>x]", "<", "]", 0, "😀"},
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
      {"中]x]", "", "]", "中"},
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
