/*
 * Sorts its own copy of the samples and reads both figures by index; an empty input gives zeros
 * with count 0.
 */
#include "latency_figures.h"

#include <algorithm>

namespace tarnwick::bench {

LatencyFigures latency_figures(std::vector<double> samples_ms) {
  LatencyFigures f;
  f.count = samples_ms.size();
  if (samples_ms.empty()) return f;
  std::sort(samples_ms.begin(), samples_ms.end());
  f.median_ms = samples_ms[samples_ms.size() / 2];
  // For 10 samples, 10*99/100 = 9, the last index; the min keeps the index in range.
  f.p99_ms = samples_ms[std::min(samples_ms.size() - 1, samples_ms.size() * 99 / 100)];
  return f;
}

}  // namespace tarnwick::bench
