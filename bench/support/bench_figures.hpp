#pragma once

// The percentile counters the benches report, named the same way in each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vrel::bench {

// Sorts `values` and sets `<prefix>p50_<unit>` and `<prefix>p99_<unit>`.
inline void percentile_counters(benchmark::State& state, std::vector<double>& values, const std::string& prefix,
                                const std::string& unit) {
    std::sort(values.begin(), values.end());
    state.counters[prefix + "p50_" + unit] = values[values.size() / 2];
    state.counters[prefix + "p99_" + unit] = values[(values.size() * 99) / 100];
}

// Per-update times in microseconds: p50_us, p99_us and max_us.
inline void update_counters(benchmark::State& state, std::vector<double>& micros) {
    percentile_counters(state, micros, "", "us");
    state.counters["max_us"] = micros.back();
}

}  // namespace vrel::bench
