#pragma once
// Timestamps and clock texts over the local clock. The clock is a value the caller passes,
// so tests fix the time without waiting.

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick {

// A reading of the local date and time.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Each call is one reading of the clock.
using ClockSource = std::function<LocalTime()>;

// The computer's local clock.
LocalTime system_local_time();
ClockSource system_clock_source();

// Seconds since local 1970-01-01 08:00:00 followed by the three millisecond digits, padded
// to 13 characters (or the first 10 characters with seconds_only). Milliseconds and seconds
// come from two readings.
std::string make_timestamp(const ClockSource& clock, bool seconds_only = false);
// HH:MM:SS, all three parts from one reading.
std::string clock_text(const ClockSource& clock);

}  // namespace tarnwick
