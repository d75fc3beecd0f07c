/*
 * Fits the canvas into a drawable as a centred rectangle of the same aspect ratio, and maps
 * drawable points back to canvas units.
 */
#include <algorithm>
#include <cmath>

#include "ui/ui_frame.hpp"

namespace vrel::ui {

Viewport Viewport::fit(int drawable_width, int drawable_height, float canvas_width, float canvas_height) {
    if (drawable_width <= 0 || drawable_height <= 0 || !std::isfinite(canvas_width) || !std::isfinite(canvas_height) ||
        canvas_width <= 0.0f || canvas_height <= 0.0f)
        return {};
    const auto w = static_cast<float>(drawable_width);
    const auto h = static_cast<float>(drawable_height);
    Viewport v;
    // The smaller ratio wins; for example, 1920 by 1080 with a 640 by 480 canvas gives scale 2.25,
    // width 1440 and x 240.
    v.scale = std::min(h / canvas_height, w / canvas_width);
    v.width = canvas_width * v.scale;
    v.height = canvas_height * v.scale;
    v.x = (w - v.width) * 0.5f;
    v.y = (h - v.height) * 0.5f;
    return v;
}

bool Viewport::map(float px, float py, float& cx, float& cy) const {
    // The negated test also rejects NaN and the all-zero viewport that fit returns for invalid
    // input.
    if (!(scale > 0.0f)) return false;
    if (px < x || py < y || px >= x + width || py >= y + height) return false;
    cx = (px - x) / scale;
    cy = (py - y) / scale;
    return true;
}

}  // namespace vrel::ui
