/*
 * Tests Viewport::fit, which centres the largest canvas of the given aspect inside a window and
 * records its scale. It also tests Viewport::map, which turns window positions into canvas
 * positions and reports whether they fall inside. A zero, negative, NaN or infinite size gives a
 * default Viewport, which maps nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/ui_frame.hpp"

namespace vrel::ui {
namespace {

TEST(Viewport, FitCentresTheLargestCanvasOfItsAspect) {
    struct Case {
        int w, h;
        float cw, ch;
        Viewport expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For 1920x1080 with a 640x480 canvas the height limits: scale 1080 / 480 = 2.25, width 640 *
    // 2.25 = 1440, x = (1920 - 1440) / 2 = 240. A larger canvas such as 1024x768 in 800x600 scales
    // down by 600 / 768 = 0.78125. For 1280x2048 the width limits and y = (2048 - 1024) / 2 = 512.
    const Case cases[] = {
        {1920, 1080, 640, 480, {240, 0, 1440, 1080, 2.25f}},
        {800, 600, 1024, 768, {0, 0, 800, 600, 0.78125f}},
        {1280, 2048, 1280, 1024, {0, 512, 1280, 1024, 1.0f}},
        {0, 600, 640, 480, {}},
        {800, -1, 640, 480, {}},
        {800, 600, 0, 480, {}},
        {800, 600, nan, 480, {}},
        {800, 600, 640, inf, {}},
    };
    for (const Case& c : cases) {
        const Viewport v = Viewport::fit(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(v.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(v.height, c.expected.height) << c.w << "x" << c.h;
        EXPECT_EQ(v.scale, c.expected.scale) << c.w << "x" << c.h;
    }
}

TEST(Viewport, MapTakesTheTopLeftEdgesAndLeavesOutsidePositionsAlone) {
    const Viewport v{240, 0, 1440, 1080, 2.25f};
    struct Case {
        float px, py;
        bool inside;
        float cx, cy;
    };
    const Case cases[] = {
        {240, 0, true, 0, 0},       {1680, 500, false, -1, -1}, {239.9f, 500, false, -1, -1},
        {960, 540, true, 320, 240}, {500, 1080, false, -1, -1}, {1679, 1079, true, 640.0f - 1 / 2.25f, 479.555542f},
    };
    for (const Case& c : cases) {
        // The -1 values show that an outside position leaves cx and cy as they were.
        float cx = -1, cy = -1;
        EXPECT_EQ(v.map(c.px, c.py, cx, cy), c.inside) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(cx, c.cx) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(cy, c.cy) << c.px << "," << c.py;
    }
    float cx = -1, cy = -1;
    EXPECT_FALSE(Viewport{}.map(0, 0, cx, cy));
    EXPECT_EQ(cx, -1);
}

}  // namespace
}  // namespace vrel::ui
