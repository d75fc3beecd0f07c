/*
 * Checks the vector helpers and the two triangle queries against exact values: a segment from
 * start to start + delta against a triangle, and a unit sphere swept along that segment. Every
 * case goes through expect_hit, which uses exact equality, so results must match to the bit rather
 * than within a tolerance. A miss must report fraction 1.0 with a zero normal and point.
 * Non-finite input must throw std::invalid_argument with a fixed message.
 */
#include "physics/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vrel::physics {
namespace {

// With a, b, c counterclockwise seen from +z, the normal of this triangle is (0, 0, 1).
const Triangle kUnit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

struct Expected {
    bool hit;
    bool inside;
    double fraction;
    Vec3 normal;
    Vec3 point;
};

// EXPECT_EQ on doubles and Vec3 leaves no tolerance, so every field must be bit-equal; the label
// names the failing case.
void expect_hit(const TriangleHit& actual, const Expected& expected, const std::string& label) {
    EXPECT_EQ(actual.hit, expected.hit) << label;
    EXPECT_EQ(actual.inside, expected.inside) << label;
    EXPECT_EQ(actual.fraction, expected.fraction) << label;
    EXPECT_EQ(actual.normal, expected.normal) << label;
    EXPECT_EQ(actual.point, expected.point) << label;
}

const Expected kMiss{false, false, 1.0, {}, {}};

TEST(GeometryHelpers, LengthAndNormalise) {
    EXPECT_EQ(length({3, 4, 0}), 5.0);
    EXPECT_EQ(length({0, 0, 0}), 0.0);
    EXPECT_EQ(length({1e300, 1e300, 0}), 1e300 * std::sqrt(2.0));  // no overflow in the squares
    EXPECT_EQ(normalized({0, 0, -7}), (Vec3{0, 0, -1}));
    // The zero vector normalises to zero rather than to a NaN vector.
    EXPECT_EQ(normalized({}), (Vec3{}));
    EXPECT_EQ(triangle_normal(kUnit), (Vec3{0, 0, 1}));
    // Swapping b and c reverses the winding and flips the normal; a repeated vertex or three
    // collinear corners give the zero vector.
    EXPECT_EQ(triangle_normal({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}), (Vec3{0, 0, -1}));
    EXPECT_EQ(triangle_normal({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}), (Vec3{}));
    EXPECT_EQ(triangle_normal({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), (Vec3{}));
    try {
        (void)normalized({std::numeric_limits<double>::infinity(), 0, 0});
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "nonfinite geometry vector");
    }
}

TEST(RayTriangle, Cases) {
    struct Case {
        const char* label;
        Vec3 start;
        Vec3 delta;
        Triangle triangle;
        Expected expected;
    };
    // From above starts at z = 1 and moves by -2, crossing z = 0 halfway, so fraction 0.5; the
    // normal faces the side the segment starts on, hence (0, 0, -1) from below. Edges and vertices
    // count as hits, and a segment ending exactly on the plane hits at fraction 1.0.
    const Case cases[] = {
        {"from above", {0.25, 0.25, 1}, {0, 0, -2}, kUnit, {true, false, 0.5, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"from below", {0.25, 0.25, -1}, {0, 0, 2}, kUnit, {true, false, 0.5, {0, 0, -1}, {0.25, 0.25, 0}}},
        {"through the edge", {0.5, 0.5, 1}, {0, 0, -2}, kUnit, {true, false, 0.5, {0, 0, 1}, {0.5, 0.5, 0}}},
        {"through a vertex", {1, 0, 1}, {0, 0, -2}, kUnit, {true, false, 0.5, {0, 0, 1}, {1, 0, 0}}},
        {"outside the edge", {0.6, 0.6, 1}, {0, 0, -2}, kUnit, kMiss},
        {"parallel in the plane", {-1, 0.25, 0}, {3, 0, 0}, kUnit, kMiss},
        {"parallel above", {-1, 0.25, 1}, {3, 0, 0}, kUnit, kMiss},
        {"too short", {0.25, 0.25, 1}, {0, 0, -0.5}, kUnit, kMiss},
        {"behind the start", {0.25, 0.25, -1}, {0, 0, -2}, kUnit, kMiss},
        {"ends on the plane", {0.25, 0.25, 1}, {0, 0, -1}, kUnit, {true, false, 1.0, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"degenerate", {0.25, 0.25, 1}, {0, 0, -2}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, kMiss},
    };
    for (const Case& c : cases) expect_hit(ray_triangle(c.start, c.delta, c.triangle), c.expected, c.label);
}

TEST(SweepUnitSphere, Cases) {
    struct Case {
        const char* label;
        Vec3 start;
        Vec3 delta;
        Triangle triangle;
        Expected expected;
    };
    // Face from above reaches z = 1, where the sphere touches the plane, after 2 of 4 units, so
    // fraction 0.5. In the bc case the closest point on line bc lies past b, so the sphere meets
    // vertex b: (x - 1)^2 + 0.25 = 1 gives x ≈ 1.866, travel 1.134 of 4, fraction ≈ 0.2835, normal
    // from b to the centre. At vertex a, 2s^2 + 0.25 = 1 gives s ≈ -0.612 and fraction (2 - 0.612)
    // / 4 ≈ 0.3469.
    const Case cases[] = {
        {"face from above", {0.25, 0.25, 3}, {0, 0, -4}, kUnit, {true, false, 0.5, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"starts overlapping", {0.25, 0.25, 0.5}, {0, 0, -1}, kUnit, {true, true, 0.0, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"starts on the face", {0.25, 0.25, 0}, {0, 0, 1}, kUnit, {true, true, 0.0, {0, 0, -1}, {0.25, 0.25, 0}}},
        {"starts on the face moving down",
         {0.25, 0.25, 0},
         {0, 0, -1},
         kUnit,
         {true, true, 0.0, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"touching and leaving", {0.25, 0.25, 1}, {0, 0, 1}, kUnit, kMiss},
        {"touching and approaching",
         {0.25, 0.25, 1},
         {0, 0, -1},
         kUnit,
         {true, false, 0.0, {0, 0, 1}, {0.25, 0.25, 0}}},
        {"parallel to edge ab", {3, -1, 0}, {-4, 0, 0}, kUnit, {true, false, 0.5, {0, -1, 0}, {1, 0, 0}}},
        {"edge bc contact outside the edge",
         {3, 0.5, 0},
         {-4, 0, 0},
         kUnit,
         {true, false, 0.28349364905389035, {0.8660254037844385, 0.5, 0}, {1, 0, 0}}},
        {"vertex a",
         {-2, -2, 0.5},
         {4, 4, 0},
         kUnit,
         {true, false, 0.3469068910760513, {-0.6123724356957946, -0.6123724356957946, 0.49999999999999994}, {0, 0, 0}}},
        {"passes beside", {3, 3, 0}, {0, 0, 1}, kUnit, kMiss},
        {"stops short", {0.25, 0.25, 3}, {0, 0, -1.5}, kUnit, kMiss},
        {"degenerate", {0.25, 0.25, 3}, {0, 0, -4}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, kMiss},
    };
    // A sphere overlapping or resting on the face reports inside with fraction 0 and a normal
    // against the motion; one that merely touches hits at 0 only while approaching.
    for (const Case& c : cases) expect_hit(sweep_unit_sphere(c.start, c.delta, c.triangle), c.expected, c.label);
}

TEST(TriangleTests, RejectNonFiniteInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Vec3 start;
        Vec3 delta;
        Triangle triangle;
        const char* message;
    };
    const Case cases[] = {
        {{nan, 0, 0}, {0, 0, 1}, kUnit, "nonfinite geometry query"},
        {{0, 0, 0}, {0, -inf, 1}, kUnit, "nonfinite geometry query"},
        {{0, 0, 0}, {0, 0, 1}, {{0, 0, 0}, {1, 0, inf}, {0, 1, 0}}, "nonfinite triangle vertex"},
        {{nan, 0, 0}, {0, 0, 1}, {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "nonfinite geometry query"},
    };
    for (const Case& c : cases) {
        // Both queries share a signature and must throw the same message for each input; the last
        // case is bad in both start and vertex and expects the query message, so the query is
        // checked before the triangle.
        for (auto* test : {&ray_triangle, &sweep_unit_sphere}) {
            try {
                (void)test(c.start, c.delta, c.triangle);
                ADD_FAILURE() << c.message;
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

}  // namespace
}  // namespace vrel::physics
