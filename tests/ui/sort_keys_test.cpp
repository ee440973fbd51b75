/*
 * Tests the key helpers that sorting uses: blank trimming, reading a leading number, turning a
 * date and time into a day count, and ASCII case folding. Each test runs a table of inputs through
 * one function and compares every result with the expected value.
 */
#include "lists/sort_keys.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "text/text_blanks.h"

namespace tarnwick {
namespace {

// Every mode trims its keys with trim_blanks.
TEST(SortKeysTest, TrimDropsAsciiAndIdeographicSpacesOnly) {
  struct Case {
    std::string text, trimmed;
  };
  // Only U+0020 and U+3000 are trimmed, so a tab stays at both ends.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"　 　", ""},
      {" a b ", "a b"},
      {"　中　文　", "中　文"},
      {"\ta\t", "\ta\t"},
      // E3 80 80 is a blank only as a whole character: cut short it is none.
      {"中\xE3\x80", "中\xE3\x80"},
      {"中\u3000\u3000", "中"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_blanks(c.text), c.trimmed) << c.text;
}

TEST(SortKeysTest, LeadingNumberReadsTheDecimalNumberAtTheStart) {
  struct Case {
    std::string text;
    double value;
  };
  // Full-width digits, signs and points read as ASCII ones. A value past the double range clamps
  // to ±DBL_MAX, and one too small becomes 0. An exponent with no digits ("1e", "1e+") is left
  // unread, so only the mantissa counts.
  const Case cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+3.5", 3.5},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"2e+2x", 200},
      {"1e", 1},
      {"1e+", 1},
      {"12abc", 12},
      {"abc12", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"-.e5", 0},
      {"0x10", 0},
      {"1,000", 1},
      {"１２３", 123},
      {"－１．５", -1.5},
      {"＋２ｅ２", 200},
      {"1e400", DBL_MAX},
      {"-1e400", -DBL_MAX},
      {"1e-400", 0},
      // Past the range without an exponent, and at its edges.
      {"0." + std::string(400, '0') + "1", 0},
      {"1" + std::string(400, '0'), DBL_MAX},
      {"1.7976931348623157e308", DBL_MAX},
      {"4.9406564584124654e-324", DBL_TRUE_MIN},
      {"0.1", 0.1},
      {"inf", 0},
      {"nan", 0},
      {"3中", 3},
      {"007", 7},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.value) << c.text;
}

// Day 0 is 1899-12-30, so 1900-01-01 is 2 and 2000-01-01 is 36526. A time adds its share of 86400
// seconds: 12:00 adds 0.5 and 06:00 adds 0.25.
TEST(SortKeysTest, DateTimeNumberCountsDaysWithTheTimeAsFraction) {
  struct Case {
    std::string text;
    double days;
  };
  const Case cases[] = {
      {"1899-12-30", 0},
      {"1899-12-31", 1},
      {"1900-01-01", 2},
      {"2000-01-01", 36526},
      {"2000/1/1", 36526},
      {"2000.01.01", 36526},
      {"2000年1月1日", 36526},
      {"２０００－０１－０１", 36526},
      {"2000-01-01 12:00", 36526.5},
      {"2000-01-01T06:00:00", 36526.25},
      {"2000-01-01　18:00", 36526.75},
      {"12:00", 0.5},
      {"00:00:30", 30.0 / 86400},
      {"00:00:00.5", 0.5 / 86400},
      {"1899-12-29", -1},
      {"2024-02-29", 45351},
      // Not a date and time: 0.
      {"2023-02-29", 0},
      {"2000-13-01", 0},
      {"2000-01-01x", 0},
      {"2000-01/01", 0},
      {"24:00", 0},
      {"12:60", 0},
      {"2000-01-0112:00", 0},
      {"hello", 0},
      {"", 0},
  };
  // A tolerance of 1e-9 days is about 86 microseconds, well under the half-second case of about
  // 5.8e-6 days.
  for (const Case& c : cases) EXPECT_NEAR(date_time_number(c.text), c.days, 1e-9) << c.text;
}

// Text keys without letter case are folded with ascii_lower.
TEST(SortKeysTest, FoldLowersOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("AbZ["), "abz[");
  // Ä is two UTF-8 bytes outside ASCII, so it stays as it is.
  EXPECT_EQ(ascii_lower("ÄA中"), "Äa中");
}

}  // namespace
}  // namespace tarnwick
