#pragma once

#include <array>
#include <cstddef>

namespace vrel::ui {

// The interface is laid out on one of four fixed canvases, chosen once from
// the window size; the tier also picks the tier-bound image variants.
inline constexpr std::size_t canvas_tier_count = 4;

struct CanvasSize {
    int width = 0;
    int height = 0;
};

inline constexpr std::array<CanvasSize, canvas_tier_count> canvas_sizes{{
    {640, 480},
    {800, 600},
    {1024, 768},
    {1280, 1024},
}};

// The largest tier whose canvas fits in a window of that pixel size; tier 0
// for any smaller window.
int canvas_tier(int width, int height);

}  // namespace vrel::ui
