#pragma once
// The median and 99th percentile of a run's latency samples.

#include <cstddef>
#include <vector>

namespace tarnwick::bench {

struct LatencyFigures {
  double median_ms = 0;
  double p99_ms = 0;
  std::size_t count = 0;
};

LatencyFigures latency_figures(std::vector<double> samples_ms);

}  // namespace tarnwick::bench
