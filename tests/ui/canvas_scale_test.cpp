/*
 * Checks each canvas tier's fixed-point scale factors and how source coordinates are converted
 * into Var values, including truncation of single-precision products and the error raised for
 * coordinates out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "ui/canvas_scale.hpp"

namespace vrel::ui {
namespace {

TEST(CanvasScale, TierFactorsKeepTheSourceGamesSinglePrecisionRounding) {
    const int x[] = {640, 799, 1024, 1280};
    const int y[] = {640, 799, 1024, 1366};
    for (std::size_t tier = 0; tier < canvas_tier_count; ++tier) {
        EXPECT_EQ(scale_x(tier).raw(), x[tier]) << tier;
        EXPECT_EQ(scale_y(tier).raw(), y[tier]) << tier;
    }
    // Index 4 is one past the four entries in the tables above and must throw out_of_range.
    EXPECT_THROW(scale_x(4), std::out_of_range);
}

TEST(CanvasScale, SourceCoordinatesBecomeVarProducts) {
    struct Case {
        std::size_t tier;
        bool vertical;
        double coordinate;
        std::int32_t raw;
    };
    // Expected raw values are the coordinate times the tier's raw factor: 1024 * 799 = 818176,
    // which is 799.0 canvas units at 1024 raw per unit, and 768 * 1366 = 1049088, which is 1024.5.
    const Case cases[] = {
        {1, false, 1024, 818176},  // 799.0 canvas units, not 800
        {3, true, 768, 1049088},   // 1024.5 canvas units, not 1024
        {2, false, 354, 354 * 1024},
        {0, true, 290, 290 * 640},
        {1, true, 0.1, 79},  // 0.1 as single precision is raw 102; times 799, truncated
        {3, false, -136, -136 * 1280},
    };
    for (const Case& c : cases)
        EXPECT_EQ((c.vertical ? canvas_y(c.tier, c.coordinate) : canvas_x(c.tier, c.coordinate)).raw(), c.raw)
            << c.tier << " " << c.coordinate;
}

TEST(CanvasScale, CoordinatesOutsideTheVarRangeAreRefused) {
    // NaN, infinity and magnitudes past the signed range must each throw with this exact message.
    // At tier 2, 3.0e6 * 1024 is about 3.07e9, above 2^31. Reaching ADD_FAILURE means nothing was
    // thrown.
    for (const double bad :
         {3.0e6, -3.0e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300}) {
        try {
            canvas_x(2, bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Original var conversion exceeds supported signed range");
        }
    }
}

}  // namespace
}  // namespace vrel::ui
