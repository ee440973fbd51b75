#include "regex/subject_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/encoding.h"

namespace tarnwick {
namespace {

TEST(SubjectText, UnitsMapBackToTheCallersBytes) {
  const SubjectText subject = make_subject_text(
      "中a😀b\xFF"
      "c");
  // 中, a, the two halves of 😀, b, U+FFFD for the stray byte, c.
  ASSERT_EQ(subject.units,
            u"\u4E2Da\xD83D\xDE00"
            u"b\uFFFDc");
  const std::size_t offsets[] = {0, 3, 4, 8, 8, 9, 10, 11};
  for (std::size_t u = 0; u <= subject.units.size(); ++u) {
    EXPECT_EQ(subject.byte_offset(u), offsets[u]) << "unit " << u;
  }
  EXPECT_EQ(subject.slice(0, 2), "中a");
  EXPECT_EQ(subject.slice(2, 4), "😀");
  EXPECT_EQ(subject.slice(5, 6), "\xFF");  // the caller's own byte, not the replacement
  EXPECT_EQ(subject.slice(3, 3), "");
  EXPECT_EQ(subject.slice(2, 9), "");
  EXPECT_EQ(make_subject_text(std::string("ab\0cd", 5)).text, "ab");
}

TEST(SubjectText, EveryUnitsBytesConvertToThatUnit) {
  // Bytes around the edges of UTF-8: ASCII, lead bytes of every length, continuation bytes,
  // bytes that never begin anything.
  const unsigned char alphabet[] = {'"',  'a',  0x7F, 0x80, 0x9F, 0xBF, 0xC2, 0xC3,
                                    0xE4, 0xB8, 0xAD, 0xED, 0xF0, 0x9F, 0xF4, 0xFF};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>(alphabet[pick(random)]);
    const SubjectText subject = make_subject_text(text);
    ASSERT_EQ(subject.units, utf8_to_utf16(text)) << round;
    ASSERT_EQ(subject.byte_offset(subject.units.size()), text.size()) << round;
    for (size_t u = 0; u < subject.units.size(); ++u) {
      const std::string bytes = subject.slice(u, u + 1);
      const char16_t unit = subject.units[u];
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A pair's first unit holds the character's bytes, its second none.
        ASSERT_EQ(utf8_to_utf16(bytes), subject.units.substr(u, 2)) << round;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        ASSERT_EQ(bytes, "") << round;
      } else {
        ASSERT_EQ(utf8_to_utf16(bytes), subject.units.substr(u, 1))
            << "round " << round << " unit " << u;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
