// Blanks, splitting and letter case over UTF-8 text. The ideographic space is E3 80 80; an
// emoji ends in 80, so an emoji and two stray bytes hold the bytes 80 80 too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_blanks.h"

namespace tarnwick {
namespace {

TEST(TextBlanksTest, TrimAndRemoveSpacesOfBothWidths) {
  struct Case {
    std::string text, trimmed, removed;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "ab"},
      {"　a　b　", "a　b", "ab"},
      {"\ta\n", "\ta\n", "\ta\n"},  // tabs and line breaks are not blanks
      {"   ", "", ""},
      {"", "", ""},
      {"\xE3\x80x", "\xE3\x80x", "\xE3\x80x"},  // a space cut short is none
      {"😀\x80\x80", "😀\x80\x80", "😀\x80\x80"},
      {" 😀 ", "😀", "😀"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_blanks(c.text), c.trimmed) << c.text;
    EXPECT_EQ(remove_blanks(c.text), c.removed) << c.text;
  }
}

TEST(TextBlanksTest, SplitKeepsInnerEmptyPiecesAndDropsTheLast) {
  struct Case {
    std::string text, separator;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", ";", {}},
      {"a;b", ";", {"a", "b"}},
      {"a;;b;", ";", {"a", "", "b"}},
      {";a", ";", {"", "a"}},
      {"a; b; c", "; ", {"a", "b", "c"}},
      {"x\r\ny\r\n\r\nz\r\n", "\r\n", {"x", "y", "", "z"}},
      {"中;😀;b", ";", {"中", "😀", "b"}},
      {"中中;", "\xAD", {"中中;"}},  // the tail of 中 is no separator
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> got = split_text(c.text, c.separator);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.pieces) << c.text;
  }
}

TEST(TextBlanksTest, AsciiLowerFoldsAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("QRSIG=Ab"), "qrsig=ab");
  EXPECT_EQ(ascii_lower("SCHÖN中A"), "schÖn中a");
}

}  // namespace
}  // namespace tarnwick
