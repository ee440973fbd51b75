#include "text/clock.h"

#include <ctime>

namespace tarnwick {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string two_digits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

}  // namespace

LocalTime system_local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  localtime_r(&now.tv_sec, &fields);
  LocalTime t;
  t.year = fields.tm_year + 1900;
  t.month = fields.tm_mon + 1;
  t.day = fields.tm_mday;
  t.hour = fields.tm_hour;
  t.minute = fields.tm_min;
  // A leap second reads as :60 on some systems; the calendar arithmetic wants 0-59.
  t.second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return t;
}

ClockSource system_clock_source() {
  return system_local_time;
}

std::string make_timestamp(const ClockSource& clock, bool seconds_only) {
  std::string millis = std::to_string(clock().millisecond);
  if (millis.size() < 3) millis.insert(0, 3 - millis.size(), '0');

  // The service's clock is counted from 08:00 local time on 1970-01-01, from the local
  // calendar fields: on a computer in UTC+8 this is Unix time, elsewhere it is off by the
  // zone's distance from UTC+8, as the service's own web client computes it.
  const LocalTime now = clock();
  const long long seconds =
      days_from_civil(now.year, static_cast<unsigned>(now.month), static_cast<unsigned>(now.day)) *
          86400 +
      now.hour * 3600LL + now.minute * 60LL + now.second - 8 * 3600LL;
  std::string text = std::to_string(seconds < 0 ? -seconds : seconds) + millis;

  if (seconds_only) {
    if (text.size() > 10) text.resize(10);
    if (text.size() < 10) text.append(10 - text.size(), '0');
  } else if (text.size() < 13) {
    text.append(13 - text.size(), '0');
  }
  return text;
}

std::string clock_text(const ClockSource& clock) {
  // One reading for all three fields: read one by one, a change of hour between them shows
  // 12:00:00 for 13:00:00.
  const LocalTime now = clock();
  return two_digits(now.hour) + ":" + two_digits(now.minute) + ":" + two_digits(now.second);
}

}  // namespace tarnwick
