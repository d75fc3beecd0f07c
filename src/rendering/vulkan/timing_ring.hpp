#pragma once

// A fixed ring of the most recent durations and the summary the diagnostics
// report of it: the lower median and the 95th percentile.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vrel::rendering {

template <std::size_t Size>
struct TimingRing {
    std::array<std::uint64_t, Size> entries{};
    std::uint64_t count = 0;

    void push(std::uint64_t value) {
        entries[count % Size] = value;
        ++count;
    }
};

struct TimingSummary {
    std::uint64_t median = 0;
    std::uint64_t p95 = 0;
};

// Over the first min(recorded, ring size) entries; with nothing recorded the
// previous summary stands.
inline TimingSummary summarize_timings(std::span<const std::uint64_t> ring, std::uint64_t recorded,
                                       TimingSummary previous) {
    if (recorded == 0 || ring.empty()) return previous;
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(recorded, ring.size()));
    std::vector<std::uint64_t> sorted(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(m));
    std::sort(sorted.begin(), sorted.end());
    return {sorted[(m - 1) / 2], sorted[(95 * m + 99) / 100 - 1]};
}

}  // namespace vrel::rendering
