// Shadow cascades around a camera frustum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rendering/shadow_cascades.hpp"

namespace vrel::rendering::quality {
namespace {

using Matrix = std::array<float, 16>;

// Clip to world of a camera at `eye` looking down -Z: 90 degree field, aspect 1, OpenGL depth.
Matrix inverse_view_projection(float near, float far, std::array<double, 3> eye = {0, 0, 0}) {
    // zs and zo are the depth scale and offset of the projection. For near 1 and far 1000, zs =
    // 1001 / 999 ≈ 1.002 and zo = -2000 / 999 ≈ -2.002.
    const double zs = (far + near) / (far - near);
    const double zo = -2.0 * far * near / (far - near);
    // Inverse of the projection [1 0 0 0; 0 1 0 0; 0 0 -zs zo; 0 0 -1 0] (rows), then the translation.
    double m[16] = {};
    // A 90 degree field with aspect 1 leaves the x and y scales at 1. The depth and w rows invert
    // to m[11] = 1 / zo, m[14] = -1 and m[15] = zs / zo, in column-major order.
    m[0] = 1.0;
    m[5] = 1.0;
    m[11] = 1.0 / zo;
    m[14] = -1.0;
    m[15] = zs / zo;
    Matrix out{};
    // Adds eye times each column's w entry to its x, y and z rows. This equals the translation to
    // eye multiplied by the inverse projection.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 3; ++row)
            out[col * 4 + row] = static_cast<float>(m[col * 4 + row] + eye[row] * m[col * 4 + 3]);
    // The w row is not changed by the translation, so it is copied as it is.
    for (int col = 0; col < 4; ++col) out[col * 4 + 3] = static_cast<float>(m[col * 4 + 3]);
    return out;
}

// One light direction for most tests, tilted off the vertical but mostly pointing down -Z.
const std::array<float, 3> down{0.3f, 0.2f, -1.0f};

// Compares against a default-constructed result, so an invalid answer must also carry count 0 and
// default matrices, splits and depth steps, not partly filled values.
bool all_zero(const ShadowCascades& c) {
    const ShadowCascades zero{};
    return !c.valid && c.count == 0 && c.matrices == zero.matrices && c.splits == zero.splits &&
           c.depth_steps == zero.depth_steps;
}

// Each call changes one argument from the good set. Refused cases: cascade count 0 or 5, size 3,
// split weight 1.5, near 0, near equal to far, a zero light, a NaN matrix entry, fifth and sixth
// arguments both 1, and a tenth argument of -1.
TEST(ShadowCascades, UnusableInputsGiveTheInvalidResult) {
    const Matrix m = inverse_view_projection(1, 1000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix bad = m;
    bad[5] = nan;
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, -1, 1, 0, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, -1, 1, 5, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, -1, 1, 4, 3, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, -1, 1, 4, 1024, 1.5f, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 0, 1000, -1, 1, 4, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 10, 10, -1, 1, 4, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, {0, 0, 0}, 1, 1000, -1, 1, 4, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(bad, down, 1, 1000, -1, 1, 4, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, 1, 1, 4, 1024, 1, 0, false)));
    EXPECT_TRUE(all_zero(build_shadow_cascades(m, down, 1, 1000, -1, 1, 4, 1024, 1, -1, false)));
    // An orthographic camera whose near and far corners coincide.
    Matrix flat{};
    flat[0] = flat[5] = flat[15] = 1.0f;
    EXPECT_TRUE(all_zero(build_shadow_cascades(flat, down, 1, 1000, -1, 1, 2, 1024, 1, 0, false)));
}

// A weight of 1 gives logarithmic splits, near × (far / near)^(i / 4): about 5.62, 31.62 and
// 177.8, and the last is exactly far. A weight of 0 gives uniform splits, 1 + 999 / 4 = 250.75 for
// the first.
TEST(ShadowCascades, LogarithmicSplits) {
    const ShadowCascades c =
        build_shadow_cascades(inverse_view_projection(1, 1000), down, 1, 1000, -1, 1, 4, 1024, 1, 0, false);
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.count, 4u);
    EXPECT_NEAR(c.splits[0], std::pow(1000.0, 0.25), 1e-4);
    EXPECT_NEAR(c.splits[1], std::pow(1000.0, 0.5), 1e-4);
    EXPECT_NEAR(c.splits[2], std::pow(1000.0, 0.75), 1e-3);
    EXPECT_EQ(c.splits[3], 1000.0f);
    // In every slot the second depth step is twice the first.
    for (const auto& steps : c.depth_steps) {
        EXPECT_GT(steps[0], 0.0f);
        EXPECT_FLOAT_EQ(steps[1], 2.0f * steps[0]);
    }
    const ShadowCascades uniform =
        build_shadow_cascades(inverse_view_projection(1, 1000), down, 1, 1000, -1, 1, 4, 1024, 0, 0, false);
    EXPECT_NEAR(uniform.splits[0], 1.0 + 999.0 / 4, 1e-3);
}

// With 2 of 4 cascades used, slots 2 and 3 hold the identity matrix, a split equal to far and zero
// depth steps. A used matrix keeps (0, 0, 0, 1) as its last row, entries 3 and 15.
TEST(ShadowCascades, UnusedCascadesStayNeutral) {
    const ShadowCascades c =
        build_shadow_cascades(inverse_view_projection(1, 100), down, 1, 100, -1, 1, 2, 512, 1, 2, true);
    ASSERT_TRUE(c.valid);
    const Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(c.matrices[2], identity);
    EXPECT_EQ(c.matrices[3], identity);
    EXPECT_EQ(c.splits[2], 100.0f);
    EXPECT_EQ(c.splits[3], 100.0f);
    EXPECT_EQ(c.depth_steps[2], (std::array<float, 2>{0, 0}));
    EXPECT_NE(c.matrices[0], identity);
    EXPECT_EQ(c.matrices[0][3], 0.0f);
    EXPECT_EQ(c.matrices[0][15], 1.0f);
}

TEST(ShadowCascades, UpHintFollowsTheLight) {
    const Matrix m = inverse_view_projection(1, 100);
    // Straight down: up hint (0, 1, 0), right = L x up = (1, 0, 0).
    const ShadowCascades vertical = build_shadow_cascades(m, {0, 0, -1}, 1, 100, -1, 1, 1, 512, 1, 0, false);
    ASSERT_TRUE(vertical.valid);
    // Column-major entries 0, 4 and 8 are the first row, the light-space x axis. Here it reads
    // world x only.
    EXPECT_GT(vertical.matrices[0][0], 0.0f);
    EXPECT_EQ(vertical.matrices[0][4], 0.0f);
    EXPECT_EQ(vertical.matrices[0][8], 0.0f);
    // Slanted: up hint (0, 0, 1), right = L x up lies along -Y.
    const ShadowCascades slanted = build_shadow_cascades(m, {1, 0, -0.5f}, 1, 100, -1, 1, 1, 512, 1, 0, false);
    ASSERT_TRUE(slanted.valid);
    // With the slanted light, the first row has no x part and a negative y part, so the right axis
    // points along -Y.
    EXPECT_EQ(slanted.matrices[0][0], 0.0f);
    EXPECT_LT(slanted.matrices[0][4], 0.0f);
}

// The translation is snapped to the shadow texel grid. A 0.01 nudge of the eye leaves entries 12
// and 13 unchanged within 1e-5, while a move of 5 shifts them.
TEST(ShadowCascades, SnappedToShadowTexels) {
    const auto translation = [](std::array<double, 3> eye) {
        const ShadowCascades c =
            build_shadow_cascades(inverse_view_projection(1, 100, eye), {0, 0, -1}, 1, 100, -1, 1, 1, 512, 1, 0, false);
        return std::array<float, 2>{c.matrices[0][12], c.matrices[0][13]};
    };
    const auto base = translation({0.0, 0.0, 0.0});
    const auto nudged = translation({0.01, 0.01, 0.0});
    EXPECT_NEAR(nudged[0], base[0], 1e-5);
    EXPECT_NEAR(nudged[1], base[1], 1e-5);
    const auto moved = translation({5.0, 0.0, 0.0});
    EXPECT_GT(std::fabs(moved[0] - base[0]), 0.01f);
}

}  // namespace
}  // namespace vrel::rendering::quality
