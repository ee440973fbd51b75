#pragma once
// Starting a program for a measurement: the time from the start to its TARNWICK_SHOWN line,
// and its resident memory then.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick::bench {

struct StartFigures {
  bool shown = false;
  double ms_to_shown = 0;
  long rss_kb = 0;  // after it had shown its window and settled
};

// Runs `argv` with `env` added to this process's environment, waits up to `timeout_ms` for
// the line, lets it settle `settle_ms`, reads its memory and ends it.
StartFigures measure_start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, int timeout_ms, int settle_ms);

// Resident memory of a process ("self" for this one), in KiB; 0 when unknown.
long resident_kb(const std::string& pid);

}  // namespace tarnwick::bench
