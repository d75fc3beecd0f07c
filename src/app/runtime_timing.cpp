/*
 * Turns a ring of nanosecond timing samples into millisecond statistics. It returns nothing for an
 * empty ring; otherwise it sorts a copy of the retained samples and reads the minimum, median,
 * 95th percentile and maximum by index.
 */
#include "app/runtime_diagnostics.hpp"

#include <algorithm>

namespace vrel {

std::optional<RuntimeTimingStatistics> timing_statistics(const RuntimeTimingSamples& ring) {
    if (ring.count == 0) return std::nullopt;
    const std::uint64_t retained = std::min(ring.count, RuntimeTimingSamples::capacity);
    std::array<std::uint64_t, RuntimeTimingSamples::capacity> sorted = ring.samples;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(retained));
    const auto ms = [](std::uint64_t ns) { return static_cast<double>(ns) / 1'000'000.0; };

    RuntimeTimingStatistics stats;
    stats.total_samples = ring.count;
    stats.retained_samples = retained;
    stats.min_ms = ms(sorted[0]);
    stats.median_ms = (ms(sorted[(retained - 1) / 2]) + ms(sorted[retained / 2])) * 0.5;
    // Nearest-rank p95: 10 samples give (950+99)/100-1 = 9, the largest; 100 samples give index
    // 94.
    stats.p95_ms = ms(sorted[(95 * retained + 99) / 100 - 1]);
    stats.max_ms = ms(sorted[retained - 1]);
    return stats;
}

}  // namespace vrel
