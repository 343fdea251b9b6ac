// Ratios of same-run pairs: a benchmark that times two sides in turn, pair
// after pair, reports the min and median of their ratios, so that a noisy
// machine moves both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace benchsupport {

// The median of the values (the mean of the middle two for an even count).
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline void reportPairs(benchmark::State& state, const std::vector<double>& ratios) {
  state.counters["pairs"] = static_cast<double>(ratios.size());
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = median(ratios);
}

}  // namespace benchsupport
