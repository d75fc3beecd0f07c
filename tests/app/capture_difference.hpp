#pragma once

#include "support/opengl/ppm_image.hpp"

#include <algorithm>
#include <cstddef>

namespace vrel::test {

// How capture `a` differs from capture `b`, pixel by pixel, in the rows from `first_row` on.
struct CaptureDifference {
    std::size_t pixels = 0;
    std::size_t darker = 0;
    std::size_t brighter = 0;
    int largest = 0;  // the largest fall of a channel from b to a
};

inline CaptureDifference compare_captures(const PpmImage& a, const PpmImage& b, int first_row = 0) {
    CaptureDifference d;
    const std::size_t start = static_cast<std::size_t>(first_row) * static_cast<std::size_t>(a.width) * 3;
    for (std::size_t i = start; i + 2 < a.pixels.size() && i + 2 < b.pixels.size(); i += 3) {
        int sum = 0;
        bool differs = false;
        for (std::size_t c = 0; c < 3; ++c) {
            const int delta = a.pixels[i + c] - b.pixels[i + c];
            differs = differs || delta != 0;
            sum += delta;
            d.largest = std::max(d.largest, -delta);
        }
        if (!differs) continue;
        ++d.pixels;
        if (sum > 0) ++d.brighter;
        if (sum < 0) ++d.darker;
    }
    return d;
}

}  // namespace vrel::test
