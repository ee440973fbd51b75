// Blanks, splitting and letter case over GBK text. "啊" is B0 A1 and "鞍" is B0 B0: put side
// by side with A1 and B0 bytes they hold an A1 A1 pair that is no ideographic space.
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
      {"啊\xA1\xB0", "啊\xA1\xB0", "啊\xA1\xB0"},  // the middle A1 A1 straddles two characters
      {" 癩 ", "癩", "癩"},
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
      {"癮a;b", "a", {"癮", ";b"}},  // the trailing "a" byte of 癮 is no separator
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> got = split_text(c.text, c.separator);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.pieces) << c.text;
  }
}

TEST(TextBlanksTest, AsciiLowerLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(ascii_lower("QRSIG=Ab"), "qrsig=ab");
  EXPECT_EQ(ascii_lower("癆A"), "癆a");  // 癆 is B0 41: its "A" byte stays
}

}  // namespace
}  // namespace tarnwick
