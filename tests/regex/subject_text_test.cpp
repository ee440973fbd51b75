#include "regex/subject_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

TEST(UnitByteMap, LinesUpOnlyWhenEveryCharacterHasItsPlace) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string local;
    std::vector<uint32_t> map;  // empty: no map
  };
  const Case cases[] = {
      {"ascii", u"ab", "ab", {0, 1, 2}},
      {"mixed",
       u"a\u4E2Db",
       "a\xD6\xD0"
       "b",
       {0, 1, 3, 4}},
      {"empty", u"", "", {0}},
      {"unit became ?", u"a\u0E01", "a?", {}},
      {"one-byte euro then a wide one", u"\u20AC\u554A", "\x80\xB0\xA1", {}},
      {"trailing lead byte", u"a\u4E2D", "a\xD6", {}},
      {"longer local text", u"a", "ab", {}},
      {"different ascii", u"a", "b", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_units_to_bytes(c.units, c.local), c.map) << c.name;
  }
}

TEST(SubjectText, SlicesWithAndWithoutMap) {
  const SubjectText mapped = make_subject_text("中a文b");
  ASSERT_FALSE(mapped.unit_to_byte.empty());
  EXPECT_EQ(mapped.local_slice(1, 3), "a文");
  EXPECT_EQ(mapped.local_slice(3, 3), "");
  EXPECT_EQ(mapped.local_slice(2, 9), "");

  const SubjectText unmapped = make_subject_text("\x80中a");
  ASSERT_TRUE(unmapped.unit_to_byte.empty());
  EXPECT_EQ(unmapped.local_slice(1, 3), "中a");
}

}  // namespace
}  // namespace tarnwick
