#pragma once

#include "support/opengl/ppm_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace vrel::test {

// How capture `a` differs from capture `b`, pixel by pixel, in the rows from `first_row` up to `end_row`.
struct CaptureDifference {
    std::size_t pixels = 0;
    std::size_t darker = 0;
    std::size_t brighter = 0;
    int largest = 0;  // the largest fall of a channel from b to a
};

inline CaptureDifference compare_captures(const PpmImage& a, const PpmImage& b, int first_row = 0,
                                          int end_row = std::numeric_limits<int>::max()) {
    CaptureDifference d;
    const std::size_t row = static_cast<std::size_t>(a.width) * 3;
    const std::size_t start = static_cast<std::size_t>(first_row) * row;
    const std::size_t end = std::min({a.pixels.size(), b.pixels.size(), static_cast<std::size_t>(end_row) * row});
    for (std::size_t i = start; i + 2 < end; i += 3) {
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

// Whether the pixel at `index` (of width x height) differs between `a` and `b` by more than `fuzz` of the full
// range, measured as ImageMagick's compare -fuzz does.
inline bool pixel_differs(const PpmImage& a, const PpmImage& b, std::size_t index, double fuzz) {
    double sum = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        const double d = (static_cast<double>(a.pixels[index * 3 + c]) - b.pixels[index * 3 + c]) / 255.0;
        sum += d * d;
    }
    return std::sqrt(sum / 3.0) > fuzz;
}

// The largest patch in which two captures of the same size differ: a whole object one renderer draws and the
// other does not. Rasterisers disagree along edges, in lines a pixel or two wide, so only pixels whose four
// neighbours differ as well count, and the patch is the largest 4-connected region of them.
struct DifferingRegion {
    std::size_t pixels = 0;
    int left = 0, top = 0, right = -1, bottom = -1;  // its bounding box, inclusive
};

inline DifferingRegion largest_differing_region(const PpmImage& a, const PpmImage& b, double fuzz) {
    const int w = a.width;
    const int h = a.height;
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x; };
    std::vector<char> differs(static_cast<std::size_t>(w) * h, 0);
    for (std::size_t i = 0; i < differs.size(); ++i) differs[i] = pixel_differs(a, b, i, fuzz);
    std::vector<char> solid(differs.size(), 0);
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x)
            solid[at(x, y)] = differs[at(x, y)] && differs[at(x - 1, y)] && differs[at(x + 1, y)] &&
                              differs[at(x, y - 1)] && differs[at(x, y + 1)];
    DifferingRegion largest;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < solid.size(); ++start) {
        if (!solid[start]) continue;
        DifferingRegion region{0, w, h, -1, -1};
        solid[start] = 0;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            const int x = static_cast<int>(i % static_cast<std::size_t>(w));
            const int y = static_cast<int>(i / static_cast<std::size_t>(w));
            ++region.pixels;
            region.left = std::min(region.left, x);
            region.right = std::max(region.right, x);
            region.top = std::min(region.top, y);
            region.bottom = std::max(region.bottom, y);
            for (const std::size_t next :
                 {i - 1, i + 1, i - static_cast<std::size_t>(w), i + static_cast<std::size_t>(w)})
                if (solid[next]) {
                    solid[next] = 0;
                    stack.push_back(next);
                }
        }
        if (region.pixels > largest.pixels) largest = region;
    }
    return largest;
}

}  // namespace vrel::test
