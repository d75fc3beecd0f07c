/*
 * Pins the fixed-point Var type and the math built on it to exact raw values. A Var holds a signed
 * 32-bit raw count of 1024ths, so raw 512 is 0.5; sums and products wrap on overflow, products and
 * quotients truncate toward zero, and division and modulo throw typed exceptions for zero divisors
 * and oversized quotients. Conversions from float or double reject values outside the signed range
 * or not finite. Later cases cover trigonometry, angle wrapping, square root and vector helpers on
 * Var, then the single-precision rotation, vertex placement and 4x4 inverse helpers, which refuse
 * inputs not finite in binary32.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "physics/native_numeric.hpp"

namespace vrel::physics {
namespace {

// Raw units per 1.0 in a Var.
constexpr std::int32_t kOne = 1024;

// Scales by kOne and truncates toward zero, so deg(1.5) is raw 1536; it is used for plain
// quantities as well as angles.
Var deg(double degrees) {
    return Var(static_cast<std::int32_t>(degrees * kOne));
}

// Passes only if call throws this Exception type with what() equal to message; no throw records a
// failure, and any other exception type escapes the catch and fails the test.
template <typename Exception>
void expect_throw_message(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected an exception: " << message;
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), message);
    }
}

TEST(VarArithmetic, ProductsTruncateTowardZeroAndWrap) {
    struct Case {
        std::int32_t a, b, product;
    };
    // The product's raw value is a * b / 1024, truncated toward zero in 32 bits: 1536 * 1536 /
    // 1024 = 2304, -1536 * 3 / 1024 = -4.5 becomes -4, and (2^21)^2 / 1024 = 2^32 wraps to 0,
    // while (2^20)^2 / 1024 = 2^30 still fits.
    const Case cases[] = {
        {1536, 1536, 2304},  // 1.5 * 1.5 = 2.25
        {-1, 1, 0},          // -1/1048576 truncates to 0, not -1
        {-1536, 3, -4},      // -4.5 raw truncates toward zero
        {3, 3, 0},
        {1 << 21, 1 << 21, 0},  // 2048.0 * 2048.0 wraps past 2^31 unchecked
        {1 << 20, 1 << 20, 1 << 30},
    };
    for (const Case& c : cases) EXPECT_EQ((Var(c.a) * Var(c.b)).raw(), c.product) << c.a << " * " << c.b;
    // Addition and subtraction wrap around the int32 range too.
    EXPECT_EQ((Var(INT32_MAX) + Var(1)).raw(), INT32_MIN);
    EXPECT_EQ((Var(INT32_MIN) - Var(1)).raw(), INT32_MAX);
    EXPECT_EQ(Var(512).to_double(), 0.5);
    EXPECT_EQ(Var(-1).to_double(), -1.0 / 1024.0);
    EXPECT_LT(Var(-1), Var(0));
}

TEST(VarArithmetic, Division) {
    // The quotient's raw value is a * 1024 / b truncated toward zero: -3072 * 1024 / 2048 = -1536,
    // and -1 * 1024 / 2048 = -0.5 becomes 0.
    EXPECT_EQ((deg(-3) / deg(2)).raw(), -1536);
    EXPECT_EQ((Var(-1) / Var(1024)).raw(), -1);
    EXPECT_EQ((Var(-1) / Var(2048)).raw(), 0);
    EXPECT_EQ((deg(7) / deg(2)).raw(), 3584);
    expect_throw_message<std::domain_error>([] { (void)(Var(1024) / Var(0)); }, "Original var division by zero");
    // 2,000,000 / 0.5 = 4,000,000, whose raw value 4,096,000,000 exceeds INT32_MAX, so division
    // throws instead of wrapping.
    expect_throw_message<std::overflow_error>([] { (void)(deg(2000000) / Var(512)); },
                                              "Original var division quotient overflow");
}

TEST(VarArithmetic, Modulo) {
    struct Case {
        std::int32_t a, b, result;
    };
    // For moderate negative a the result comes out non-negative whatever the sign of b: -1 mod 3 =
    // 2, -7.5 mod 2 = 0.5, -7.5 mod -2 = 0.5 and -1000 mod 360 = 80.
    const Case cases[] = {
        {-1 * kOne, 3 * kOne, 2 * kOne},
        {7680, 2 * kOne, 1536},       // 7.5 mod 2 = 1.5
        {-7680, 2 * kOne, 512},       // -7.5 mod 2 = 0.5
        {-7680, -2 * kOne, 512},      // -7.5 mod -2 = 0.5
        {5 * kOne, -2 * kOne, kOne},  // truncating remainder keeps a's sign
        {-1000 * kOne, 360 * kOne, 80 * kOne},
        {-2000000 * kOne, 360 * kOne, -200 * kOne},  // below about -1,000,000 the lift is too small
        {0, 3 * kOne, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(var_modulo(Var(c.a), Var(c.b)).raw(), c.result) << c.a << " mod " << c.b;
    // -10 modulo raw 1 throws overflow_error, and a zero divisor throws domain_error for negative,
    // zero and positive a alike.
    expect_throw_message<std::overflow_error>([] { (void)var_modulo(deg(-10), Var(1)); },
                                              "Original modulo division quotient overflow");
    for (const std::int32_t a : {-5, 0, 5}) {
        expect_throw_message<std::domain_error>([a] { (void)var_modulo(Var(a), Var(0)); },
                                                "Original modulo division by zero");
    }
}

TEST(VarArithmetic, HalvingsRoundUpOrTruncate) {
    struct Case {
        std::int32_t raw;
        std::int32_t ceil_half;
        std::int32_t quarter;
    };
    // ceil_half rounds toward +infinity on both signs; raw_divided truncates toward zero.
    const Case cases[] = {
        {0, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {5, 3, 1}, {-5, -2, -1}, {-7, -3, -1}, {2147483647, 1073741824, 536870911}};
    // Worked: -5 halves to -2.5, which ceil_half lifts to -2, while raw_divided by 4 cuts -1.25 to
    // -1; INT32_MAX halves to 2^30 without overflowing.
    for (const auto& c : cases) {
        EXPECT_EQ(ceil_half(Var{c.raw}).raw(), c.ceil_half) << c.raw;
        EXPECT_EQ(raw_divided(Var{c.raw}, 4).raw(), c.quarter) << c.raw;
    }
}

TEST(VarConversion, FromFloat) {
    struct Case {
        float value;
        std::int32_t raw;
    };
    // Raw is value * 1024 truncated toward zero: 0.99999 gives 1023.99, so 1023, and 0.0009 of
    // either sign gives 0; -2097152 is exactly INT32_MIN and accepted, while +2097152 would need
    // 2^31 and is rejected along with NaN and both infinities.
    const Case cases[] = {{1.0f, 1024},  {-2097152.0f, INT32_MIN}, {0.0009f, 0},
                          {-0.0009f, 0}, {-1.5f, -1536},           {0.99999f, 1023}};
    for (const Case& c : cases) EXPECT_EQ(Var::from_float(c.value).raw(), c.raw) << c.value;
    for (const float bad : {2097152.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        expect_throw_message<std::out_of_range>([bad] { (void)Var::from_float(bad); },
                                                "Original var conversion exceeds supported signed range");
    }
}

TEST(VarConversion, FixedVectorNarrowsToSingleFirst) {
    // 0.1 in double rounds up to 0.100000001490116 as a float: raw 102 either way,
    // but 1/1024 - 1e-12 rounds to exactly 1/1024 in single and so survives truncation.
    const Vec3 v = fixed_vector({0.1, 1.0 / 1024.0 - 1e-12, -2.5});
    EXPECT_EQ(v, (Vec3{102.0 / 1024.0, 1.0 / 1024.0, -2.5}));
    expect_throw_message<std::out_of_range>(
        [] {
            (void)fixed_vector({0.0, 0.0, 3e6});
        },
        "Original var conversion exceeds supported signed range");
    // fixed_scalar truncates toward zero as well: -0.0015 * 1024 = -1.536 becomes raw -1.
    EXPECT_EQ(fixed_scalar(1.0 / 1024.0 - 1e-12), 1.0 / 1024.0);
    EXPECT_EQ(fixed_scalar(-0.0015), -1.0 / 1024.0);
}

TEST(VarConversion, BodySource) {
    // 2097151.9999999 * 1024 is just under 2^31 and truncates to INT32_MAX; 2097152 reaches 2^31
    // and throws, as NaN does.
    const ScriptVec v = body_source({2097151.9999999, -1.0 / 1024.0 + 1e-12, -2097152.0});
    EXPECT_EQ(v.x.raw(), INT32_MAX);
    EXPECT_EQ(v.y.raw(), 0);  // no narrowing to single here
    EXPECT_EQ(v.z.raw(), INT32_MIN);
    expect_throw_message<std::out_of_range>(
        [] {
            (void)body_source({0.0, 2097152.0, 0.0});
        },
        "Original Q10 property exceeds supported signed range");
    expect_throw_message<std::out_of_range>(
        [] {
            (void)body_source({std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0});
        },
        "Original Q10 property exceeds supported signed range");
}

TEST(EngineMath, SineAndCosine) {
    struct Case {
        std::int32_t angle;
        std::int32_t sine;
        std::int32_t cosine;
    };
    // Angles are degrees scaled by 1024, so 30720 is 30 degrees; sin 30 comes out as raw 511
    // rather than 512, while cos 60 gives exactly 512, and -90 matches 270.
    const Case cases[] = {
        {30720, 511, 886},
        {deg(90).raw(), 1024, 0},
        {deg(180).raw(), 0, -1024},
        {deg(270).raw(), -1024, 0},
        {deg(-90).raw(), -1024, 0},
        {deg(60).raw(), 886, 512},
        {0, 0, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(var_sin(Var(c.angle)).raw(), c.sine) << c.angle;
        EXPECT_EQ(var_cos(Var(c.angle)).raw(), c.cosine) << c.angle;
    }
}

TEST(EngineMath, AngleNormalisation) {
    struct Case {
        std::int32_t angle;
        std::int32_t normalised;
    };
    const Case cases[] = {
        {30720, 30718},          {deg(270).raw(), -92160},  {deg(180).raw(), -184320}, {deg(540).raw(), -184320},
        {deg(720.5).raw(), 511}, {deg(-180).raw(), -184320}};
    for (const Case& c : cases) EXPECT_EQ(var_ang(Var(c.angle)).raw(), c.normalised) << c.angle;
    // binary_angle maps a full turn to 65536 units: -90 degrees gives -16384, and 30 degrees gives
    // 5461.33, truncated to 5461.
    EXPECT_EQ(binary_angle(Var(30720)), 5461);
    EXPECT_EQ(binary_angle(deg(-90)), -16384);
    EXPECT_EQ(engine_var(-2097152.0).raw(), INT32_MIN);
    // engine_var accepts -2097152 as exactly INT32_MIN but throws overflow_error for +2097152 and
    // for NaN.
    for (const double bad : {2097152.0, std::numeric_limits<double>::quiet_NaN()}) {
        expect_throw_message<std::overflow_error>([bad] { (void)engine_var(bad); },
                                                  "Original numeric conversion exceeds supported signed range");
    }
}

TEST(EngineMath, SquareRootAndInverseSine) {
    // sqrt(2) * 1024 = 1448.15 and sqrt(0.5) * 1024 = 724.08 both truncate; a negative input
    // yields INT32_MIN rather than throwing.
    EXPECT_EQ(var_sqrt(deg(2)).raw(), 1448);
    EXPECT_EQ(var_sqrt(Var(512)).raw(), 724);
    EXPECT_EQ(var_sqrt(Var(-1)).raw(), INT32_MIN);
    EXPECT_EQ(var_sqrt(Var(0)).raw(), 0);
    // var_asin returns degrees scaled by 1024: asin 0.5 is 30 degrees, raw 30720, and inputs of
    // magnitude 5 clamp to plus or minus 90 degrees.
    EXPECT_EQ(var_asin(Var(512)).raw(), 30720);
    EXPECT_EQ(var_asin(deg(5)).raw(), 92160);
    EXPECT_EQ(var_asin(deg(-5)).raw(), -92160);
}

TEST(EngineMath, VectorLength) {
    // The length truncates like the other results: sqrt(3) * 1024 = 1773.6 gives 1773.
    EXPECT_EQ(var_vec_length({deg(3), deg(4), Var(0)}).raw(), 5 * kOne);
    EXPECT_EQ(var_vec_length({Var(0), Var(0), Var(0)}).raw(), 0);
    EXPECT_EQ(var_vec_length({deg(1), deg(1), deg(1)}).raw(), 1773);  // sqrt(3) = 1.7320508
}

TEST(EngineMath, VectorToAngle) {
    // keep supplies the third component of every result and is returned whole when the direction
    // is too short to use.
    const ScriptVec keep{deg(10), deg(20), deg(30)};
    struct Case {
        ScriptVec direction;
        ScriptVec result;
    };
    // x is the heading of (x, y) in the horizontal plane and y the tilt: straight up gives tilt 90
    // with heading 270, (-1, 0) gives 180 and (-1, -1) gives -135; raw 1 is 1/1024 ≈ 0.00098,
    // under the 0.001 cutoff.
    const Case cases[] = {
        {{Var(0), Var(0), deg(1)}, {deg(270), deg(90), deg(30)}},
        {{deg(-1), Var(0), Var(0)}, {deg(180), Var(0), deg(30)}},
        {{deg(1), Var(0), Var(0)}, {deg(0), Var(0), deg(30)}},
        {{Var(0), deg(2), Var(0)}, {deg(90), Var(0), deg(30)}},
        {{Var(0), Var(0), Var(0)}, keep},
        {{Var(1), Var(0), Var(0)}, keep},  // length below 0.001
        {{deg(1), deg(1), Var(0)}, {deg(45), Var(0), deg(30)}},
        {{deg(-1), deg(-1), Var(0)}, {deg(-135), Var(0), deg(30)}},
    };
    for (const Case& c : cases) {
        const ScriptVec r = var_vec_to_angle(c.direction, keep);
        EXPECT_EQ(r.x.raw(), c.result.x.raw()) << c.direction.x.raw() << "," << c.direction.y.raw();
        EXPECT_EQ(r.y.raw(), c.result.y.raw()) << c.direction.x.raw() << "," << c.direction.y.raw();
        EXPECT_EQ(r.z.raw(), c.result.z.raw());
    }
}

TEST(EngineMath, VectorRotate) {
    const ScriptVec turned = var_vec_rotate({deg(1), Var(0), Var(0)}, {deg(90), Var(0), Var(0)});
    EXPECT_EQ(turned.x.raw(), 0);  // cos 90 in single is -4.37e-8, truncated to 0
    EXPECT_EQ(turned.y.raw(), 1024);
    EXPECT_EQ(turned.z.raw(), 0);
    // Zero angles leave the vector unchanged.
    const ScriptVec same = var_vec_rotate({deg(3), deg(-2), deg(1)}, {Var(0), Var(0), Var(0)});
    EXPECT_EQ(same, (ScriptVec{deg(3), deg(-2), deg(1)}));
}

TEST(SingleGeometry, RotationAxes) {
    const RotationAxes identity = rotation_axes({0.0, 0.0, 0.0});
    EXPECT_EQ(identity, (RotationAxes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    const RotationAxes pan90 = rotation_axes({90.0, 0.0, 0.0});
    // The expected cosine repeats the single-precision path: degrees times a float radian factor,
    // cosine taken in double, result narrowed to float, which leaves a small value that is not
    // zero.
    const double cos90 = static_cast<float>(std::cos(static_cast<double>(90.0f * 0.017453292f)));
    // Panning 90 degrees turns forward onto +y and left onto -x and leaves up alone.
    EXPECT_EQ(pan90.forward, (Vec3{cos90, 1.0, 0.0}));
    EXPECT_EQ(pan90.left, (Vec3{-1.0, cos90, 0.0}));
    EXPECT_EQ(pan90.up, (Vec3{0.0, 0.0, 1.0}));
    EXPECT_NEAR(cos90, 0.0, 1e-7);
    // Positive tilt raises the forward axis.
    EXPECT_GT(rotation_axes({0.0, 30.0, 0.0}).forward.z, 0.49);
    // Each axis component must already be a float value, so it survives narrowing to single
    // precision unchanged.
    for (const RotationAxes& axes : {pan90, rotation_axes({12.5, -40.0, 77.0})}) {
        for (const Vec3& axis : {axes.forward, axes.left, axes.up}) {
            EXPECT_EQ(axis.x, static_cast<float>(axis.x));
            EXPECT_EQ(axis.y, static_cast<float>(axis.y));
            EXPECT_EQ(axis.z, static_cast<float>(axis.z));
        }
    }
}

TEST(SingleGeometry, FiniteInputChecks) {
    const double huge = 1e39;  // finite as a double, infinite in single precision
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)rotation_axes({huge, 0, 0});
        },
        "Native rotation requires finite binary32 angles");
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)rotate_vector({0, huge, 0}, {});
        },
        "Native rotation requires finite binary32 vectors");
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)rotate_vector({0, 0, 0}, {0, 0, nan});
        },
        "Native rotation requires finite binary32 angles");
    // In model_vertex_position a bad scale gets the model transform message, while bad angles fall
    // to the rotation check.
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)model_vertex_position({0, 0, 0}, {0, 0, 0}, {}, {1, nan, 1});
        },
        "Native model transform requires finite binary32 inputs");
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)model_vertex_position({0, 0, 0}, {0, 0, 0}, {huge, 0, 0}, {1, 1, 1});
        },
        "Native rotation requires finite binary32 angles");
}

TEST(SingleGeometry, RotateAndPlaceVertices) {
    const Vec3 turned = rotate_vector({2.0, 0.0, 0.0}, {90.0, 0.0, 0.0});
    EXPECT_EQ(turned.y, 2.0);
    EXPECT_NEAR(turned.x, 0.0, 1e-6);
    // With zero angles the vertex is scaled, then offset by the position: (1 * 2 + 10, 2 * -1 +
    // 20, 3 * 0.5 + 30) = (12, 18, 31.5).
    const Vec3 placed = model_vertex_position({1.0, 2.0, 3.0}, {10.0, 20.0, 30.0}, {0.0, 0.0, 0.0}, {2.0, -1.0, 0.5});
    EXPECT_EQ(placed, (Vec3{12.0, 18.0, 31.5}));
    // 0.1 is narrowed to single on the way in and out.
    EXPECT_EQ(model_vertex_position({0.1, 0, 0}, {}, {}, {1, 1, 1}).x, static_cast<double>(0.1f));
}

TEST(SingleGeometry, MatrixInverse) {
    std::array<float, 16> out{};
    out.fill(7.0f);
    const std::array<float, 16> zero{};
    // A singular matrix returns false and leaves out untouched, still filled with 7.
    EXPECT_FALSE(source_matrix_inverse(zero, out));
    for (const float value : out) EXPECT_EQ(value, 7.0f);

    const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The refined reciprocal estimate of 1 is 1 - 2^-24 on this processor family.
    ASSERT_TRUE(source_matrix_inverse(identity, out));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], identity[i], 1e-7f) << i;

    // A scale and a translation: the inverse undoes both.
    const std::array<float, 16> m{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 3, 5, 7, 1};
    ASSERT_TRUE(source_matrix_inverse(m, out));
    // Translation sits in elements 12 to 14; the inverse scales are the reciprocals 0.5, 0.25 and
    // 0.125, and the translation becomes -3 * 0.5, -5 * 0.25 and -7 * 0.125.
    const std::array<float, 16> expected{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -1.5f, -1.25f, -0.875f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

}  // namespace
}  // namespace vrel::physics
