/*
 * Builds rotation axes from pan, tilt and roll in degrees and applies them to vectors and model
 * vertices. Every intermediate is narrowed to single precision, so results follow float arithmetic
 * step by step. It also inverts 4x4 float matrices. rotation_axes is the shared core:
 * rotate_vector combines its axes with a vector, and model_vertex_position first scales them and
 * then adds a position. The matrix inverse uses cofactors and the SSE reciprocal estimate, whose
 * exact bits can differ between processors.
 */
#include <immintrin.h>

#include <cmath>
#include <stdexcept>

#include "physics/native_numeric.hpp"

namespace vrel::physics {

namespace {

// This is the float value of pi/180. Multiplying in float rounds the radians to single before the
// double sin and cos run.
constexpr float kRadiansPerDegree = 0.017453292f;

// Tests finiteness after narrowing, so a finite double beyond float's range, such as 1e39, is
// rejected.
bool finite_single(double value) {
    return std::isfinite(static_cast<float>(value));
}

bool finite_single(Vec3 v) {
    return finite_single(v.x) && finite_single(v.y) && finite_single(v.z);
}

Vec3 single_vector(Vec3 v) {
    return {to_single(v.x), to_single(v.y), to_single(v.z)};
}

struct SineCosine {
    double sine = 0.0;
    double cosine = 1.0;
};

// Zero degrees returns exactly sine 0 and cosine 1 without calling sin or cos. Other angles are
// evaluated in double from float radians, and each result is rounded to single. For 90 degrees the
// float radians are not exactly pi/2, so the cosine comes out as a tiny nonzero value.
SineCosine angle_sine_cosine(float degrees) {
    if (degrees == 0.0f) return {};
    const float radians = degrees * kRadiansPerDegree;
    return {to_single(std::sin(static_cast<double>(radians))), to_single(std::cos(static_cast<double>(radians)))};
}

}  // namespace

// angles.x is pan about z, y is tilt and z is roll. forward, left and up are the rotated x, y and
// z axes. For example, pan 90 with no tilt or roll gives forward of about (0, 1, 0) and left of
// about (-1, 0, 0). Non-finite angles throw.
RotationAxes rotation_axes(Vec3 angles) {
    if (!finite_single(angles)) throw std::invalid_argument("Native rotation requires finite binary32 angles");
    const SineCosine pan = angle_sine_cosine(static_cast<float>(angles.x));
    const SineCosine tilt = angle_sine_cosine(static_cast<float>(angles.y));
    const SineCosine roll = angle_sine_cosine(static_cast<float>(angles.z));
    const double sp = pan.sine, cp = pan.cosine;
    const double st = tilt.sine, ct = tilt.cosine;
    const double sr = roll.sine, cr = roll.cosine;
    RotationAxes axes;
    // Each component is evaluated in double from single inputs and rounded to single once.
    axes.forward = single_vector({ct * cp, ct * sp, st});
    axes.left = single_vector({-sp * cr - st * sr * cp, cp * cr - st * sr * sp, sr * ct});
    axes.up = single_vector({sr * sp - st * cr * cp, -sr * cp - st * cr * sp, cr * ct});
    return axes;
}

Vec3 rotate_vector(Vec3 v, Vec3 angles) {
    if (!finite_single(v)) throw std::invalid_argument("Native rotation requires finite binary32 vectors");
    const RotationAxes axes = rotation_axes(angles);
    const Vec3 s = single_vector(v);
    // The result is s.x forward + s.y left + s.z up, so the axes act as the columns of the
    // rotation matrix. Each component sum is rounded once.
    return single_vector({s.x * axes.forward.x + s.y * axes.left.x + s.z * axes.up.x,
                          s.x * axes.forward.y + s.y * axes.left.y + s.z * axes.up.y,
                          s.x * axes.forward.z + s.y * axes.left.z + s.z * axes.up.z});
}

Vec3 model_vertex_position(Vec3 vertex, Vec3 position, Vec3 angles, Vec3 scale) {
    if (!finite_single(vertex) || !finite_single(position) || !finite_single(scale)) {
        throw std::invalid_argument("Native model transform requires finite binary32 inputs");
    }
    const RotationAxes axes = rotation_axes(angles);
    const Vec3 v = single_vector(vertex);
    const Vec3 p = single_vector(position);
    const Vec3 s = single_vector(scale);
    // Each axis element is scaled and narrowed before it meets the vertex.
    const Vec3 f = single_vector(axes.forward * s.x);
    const Vec3 l = single_vector(axes.left * s.y);
    const Vec3 u = single_vector(axes.up * s.z);
    // The result is the position plus the scaled axes weighted by the vertex coordinates. For
    // example, vertex (1, 0, 0) with scale (2, 1, 1), no rotation and position (5, 0, 0) gives (7,
    // 0, 0).
    return single_vector({p.x + f.x * v.x + l.x * v.y + u.x * v.z, p.y + f.y * v.x + l.y * v.y + u.y * v.z,
                          p.z + f.z * v.x + l.z * v.y + u.z * v.z});
}

bool source_matrix_inverse(const std::array<float, 16>& m, std::array<float, 16>& out) {
    // Row-major m[row * 4 + column]. The 2x2 minors of the top and bottom row pairs.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    // These are the matching minors of rows 2 and 3, named in reverse so that s_k and c_(5-k)
    // cover complementary column pairs.
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];

    // Cofactors of the first row; the determinant is their dot product with that row.
    std::array<float, 16> cof{};
    cof[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    cof[1] = -(m[4] * c5 - m[6] * c2 + m[7] * c1);
    cof[2] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    cof[3] = -(m[4] * c3 - m[5] * c1 + m[6] * c0);
    const float det = m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2] + m[3] * cof[3];
    // A zero determinant returns before the other twelve cofactors are computed and before out is
    // written. A tiny nonzero determinant still proceeds.
    if (det == 0.0f) return false;

    // These are the remaining three rows of cofactors, expanded with the complementary minors,
    // with signs alternating by row plus column.
    cof[4] = -(m[1] * c5 - m[2] * c4 + m[3] * c3);
    cof[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    cof[6] = -(m[0] * c4 - m[1] * c2 + m[3] * c0);
    cof[7] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    cof[8] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    cof[9] = -(m[12] * s5 - m[14] * s2 + m[15] * s1);
    cof[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    cof[11] = -(m[12] * s3 - m[13] * s1 + m[14] * s0);
    cof[12] = -(m[9] * s5 - m[10] * s4 + m[11] * s3);
    cof[13] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    cof[14] = -(m[8] * s4 - m[9] * s2 + m[11] * s0);
    cof[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;

    // The processor's reciprocal estimate, refined by one Newton step.
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(det)));
    // This is the Newton step r(2 - det r), written as 2r - det r^2; it roughly doubles the number
    // of accurate bits in the estimate.
    const float inverse = (r + r) - det * (r * r);
    for (int row = 0; row < 4; ++row) {
        // Transposes while scaling: out[row][column] = cof[column][row] x 1/det, which is the
        // adjugate over the determinant.
        for (int column = 0; column < 4; ++column) out[row * 4 + column] = cof[column * 4 + row] * inverse;
    }
    return true;
}

// This overload copies through std::array. out is left untouched on a zero determinant because the
// copy-back runs only on success.
bool source_matrix_inverse(const float (&m)[16], float (&out)[16]) {
    std::array<float, 16> input{};
    std::array<float, 16> result{};
    for (int i = 0; i < 16; ++i) input[i] = m[i];
    if (!source_matrix_inverse(input, result)) return false;
    for (int i = 0; i < 16; ++i) out[i] = result[i];
    return true;
}

}  // namespace vrel::physics
