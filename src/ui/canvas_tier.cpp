/*
 * Scans tiers from the largest down and returns the first one whose canvas both dimensions cover;
 * for example, 1100 x 800 gives tier 2.
 */
#include "ui/canvas_tier.hpp"

namespace vrel::ui {

int canvas_tier(int width, int height) {
    for (int tier = static_cast<int>(canvas_tier_count) - 1; tier > 0; --tier) {
        const CanvasSize& canvas = canvas_sizes[static_cast<std::size_t>(tier)];
        if (width >= canvas.width && height >= canvas.height) return tier;
    }
    return 0;
}

}  // namespace vrel::ui
