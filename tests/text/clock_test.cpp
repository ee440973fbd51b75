#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "text/clock.h"

namespace tarnwick {
namespace {

ClockSource fixed(LocalTime t) {
  return [t] { return t; };
}

// A clock whose successive readings are the given ones (the last one repeats).
ClockSource readings(std::vector<LocalTime> times) {
  auto next = std::make_shared<size_t>(0);
  return [times, next] {
    const LocalTime t = times[std::min(*next, times.size() - 1)];
    ++*next;
    return t;
  };
}

TEST(MakeTimestampTest, CountsSecondsFromEightOClockOnNewYear1970) {
  struct Case {
    LocalTime time;
    std::string full, seconds_only;
  };
  const Case cases[] = {
      {{2017, 3, 8, 16, 0, 0, 45}, "1488960000045", "1488960000"},
      {{2017, 3, 8, 16, 0, 0, 0}, "1488960000000", "1488960000"},
      {{2017, 3, 8, 16, 0, 0, 7}, "1488960000007", "1488960000"},
      {{2024, 2, 29, 23, 59, 59, 999}, "1709222399999", "1709222399"},  // leap day
      {{2000, 1, 1, 8, 0, 0, 123}, "9466848001230", "9466848001"},      // 9-digit seconds
      {{1970, 1, 1, 8, 0, 0, 5}, "0005000000000", "0005000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_timestamp(fixed(c.time)), c.full) << c.full;
    EXPECT_EQ(make_timestamp(fixed(c.time), true), c.seconds_only) << c.seconds_only;
  }
}

TEST(MakeTimestampTest, MillisecondsAndSecondsComeFromTwoReadings) {
  // The first reading gives the milliseconds, the second one the seconds.
  const ClockSource clock = readings({{2017, 3, 8, 16, 0, 0, 999}, {2017, 3, 8, 16, 0, 1, 2}});
  EXPECT_EQ(make_timestamp(clock), "1488960001999");
}

TEST(MakeTimestampTest, SystemClockIsReadInLocalFields) {
  // Outside UTC+8 the seconds differ from Unix time by the zone's distance from UTC+8.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // The same clock as the stamp's: time() reads a coarse clock that can lag a tick behind.
  const auto now_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = now_seconds();
  const long long seconds = std::stoll(make_timestamp(system_clock_source(), true));
  const long long after = now_seconds();
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_GE(seconds, before - 8 * 3600);
  EXPECT_LE(seconds, after - 8 * 3600);
}

TEST(ClockTextTest, TwoDigitFieldsFromOneReading) {
  struct Case {
    LocalTime time;
    std::string expected;
  };
  const Case cases[] = {
      {{2017, 3, 8, 0, 0, 0, 0}, "00:00:00"},
      {{2017, 3, 8, 23, 59, 59, 999}, "23:59:59"},
      {{2017, 3, 8, 9, 5, 7, 0}, "09:05:07"},
      {{2017, 3, 8, 10, 10, 10, 0}, "10:10:10"},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_text(fixed(c.time)), c.expected);

  // The clock turns the hour between readings: the text is one moment, not a mix of two.
  const ClockSource across_the_hour =
      readings({{2017, 3, 8, 12, 59, 59, 999}, {2017, 3, 8, 13, 0, 0, 0}});
  EXPECT_EQ(clock_text(across_the_hour), "12:59:59");
  EXPECT_EQ(clock_text(across_the_hour), "13:00:00");
}

}  // namespace
}  // namespace tarnwick
