#include "regex/subject_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "text/encoding.h"

namespace tarnwick {
namespace {

TEST(WideUnits, FoundOnlyWhenEveryCharacterHasItsPlace) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string local;
    std::optional<std::vector<uint32_t>> wide;
  };
  const Case cases[] = {
      {"ascii", u"ab", "ab", std::vector<uint32_t>{}},
      {"mixed", u"a\u4E2Db\u6587",
       "a\xD6\xD0"
       "b\xCE\xC4",
       std::vector<uint32_t>{1, 3}},
      {"empty", u"", "", std::vector<uint32_t>{}},
      {"unit became ?", u"a\u0E01", "a?", std::nullopt},
      {"one-byte euro then a wide one", u"\u20AC\u554A", "\x80\xB0\xA1", std::nullopt},
      {"trailing lead byte", u"a\u4E2D", "a\xD6", std::nullopt},
      {"longer local text", u"a", "ab", std::nullopt},
      {"different ascii", u"a", "b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_wide_units(c.units, c.local), c.wide) << c.name;
  }
}

TEST(SubjectText, SlicesWithAndWithoutMap) {
  const SubjectText mapped = make_subject_text("中a文b");
  ASSERT_TRUE(mapped.mapped);
  EXPECT_EQ(mapped.local_slice(0, 4), "中a文b");
  EXPECT_EQ(mapped.local_slice(2, 3), "文");
  EXPECT_EQ(mapped.local_slice(1, 3), "a文");
  EXPECT_EQ(mapped.local_slice(3, 3), "");
  EXPECT_EQ(mapped.local_slice(2, 9), "");

  const SubjectText unmapped = make_subject_text("\x80中a");
  ASSERT_FALSE(unmapped.mapped);
  EXPECT_EQ(unmapped.local_slice(1, 3), "中a");
}

TEST(SubjectText, PiecewiseConversionAgreesWithWholeTextConversion) {
  // Bytes around the edges of code page 936: ASCII that can and cannot be a second byte,
  // the one-byte euro sign, lead bytes, bytes that are never valid.
  const unsigned char alphabet[] = {'"',  '?',  '@',  'A',  '~',  0x7F, 0x80, 0x81,
                                    0xA1, 0xB0, 0xD0, 0xD6, 0xFE, 0xFF, 'a',  ' '};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>(alphabet[pick(random)]);
    const SubjectText subject = make_subject_text(text);
    ASSERT_EQ(subject.units, local_to_utf16(text)) << round;
    for (size_t u = 0; u < subject.units.size(); ++u) {
      ASSERT_EQ(subject.local_slice(u, u + 1),
                utf16_to_local(std::u16string_view(subject.units).substr(u, 1)))
          << "round " << round << " unit " << u;
    }
  }
}

}  // namespace
}  // namespace tarnwick
