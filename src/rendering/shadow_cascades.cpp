/*
 * Builds up to four light-space orthographic matrices, each covering one depth slice of the camera
 * frustum. Inputs are checked first. The eight frustum corners are then unprojected through the
 * inverse view-projection, and an orthonormal basis is built around the light direction. Each
 * cascade picks a split that blends uniform and logarithmic spacing, bounds its slice with a
 * sphere, snaps the sphere's centre to whole shadow texels, and writes a column-major matrix, a
 * split distance and depth steps. Any failed check returns a default ShadowCascades with valid
 * false.
 */
#include "rendering/shadow_cascades.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "physics/native_numeric.hpp"

namespace vrel::rendering::quality {
namespace {

using physics::cross;
using physics::dot;
using physics::Vec3;

double length(Vec3 v) {
    return std::sqrt(dot(v, v));
}

bool finite(double v) {
    return std::isfinite(v);
}

std::optional<Vec3> unproject(const std::array<float, 16>& m, double x, double y, double z) {
    // The point (x, y, z, 1) goes through the column-major matrix, followed by the perspective
    // divide. A zero or non-finite w, or a non-finite result, gives nullopt.
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!finite(w) || w == 0.0) return std::nullopt;
    const Vec3 out{(m[0] * x + m[4] * y + m[8] * z + m[12]) / w, (m[1] * x + m[5] * y + m[9] * z + m[13]) / w,
                   (m[2] * x + m[6] * y + m[10] * z + m[14]) / w};
    if (!physics::is_finite(out)) return std::nullopt;
    return out;
}

bool fits_float(double v) {
    return finite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

ShadowCascades build_shadow_cascades(const std::array<float, 16>& inverse_view_projection,
                                     const std::array<float, 3>& light_direction, float near_in, float far_in,
                                     float near_depth, float far_depth, std::uint32_t count, std::uint32_t size,
                                     float split_blend, float depth_margin, bool zero_to_one) {
    const ShadowCascades invalid{};
    const double near = near_in;
    const double far = far_in;
    const double lambda = split_blend;
    const double margin = depth_margin;
    // The count is bounded by the four-entry arrays. A size of at least 4 keeps size - 2 positive
    // at the radius widening.
    if (count < 1 || count > 4 || size < 4) return invalid;
    if (!finite(near) || !finite(far) || !(near > 0.0) || !(near < far)) return invalid;
    if (!finite(near_depth) || !finite(far_depth) || near_depth == far_depth) return invalid;
    if (!finite(lambda) || lambda < 0.0 || lambda > 1.0 || !finite(margin) || margin < 0.0) return invalid;
    for (float v : inverse_view_projection)
        if (!std::isfinite(v)) return invalid;
    const Vec3 light{light_direction[0], light_direction[1], light_direction[2]};
    if (!physics::is_finite(light) || (light.x == 0.0 && light.y == 0.0 && light.z == 0.0)) return invalid;

    const Vec3 L = light / length(light);
    // Z serves as the hint unless the light is nearly vertical (|L.z| >= 0.9). The hint is thus
    // never close to parallel with L, so R has a usable length at the normalisation below.
    const Vec3 up_hint = std::fabs(L.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    Vec3 R = cross(L, up_hint);
    const double right_length = length(R);

    std::array<Vec3, 4> near_corners{}, far_corners{};
    for (int j = 0; j < 4; ++j) {
        // Bit 0 of j picks x and j < 2 picks y: j = 0..3 give (-1,-1), (1,-1), (-1,1), (1,1).
        const double x = (j % 2 == 0) ? -1.0 : 1.0;
        const double y = j < 2 ? -1.0 : 1.0;
        const auto n = unproject(inverse_view_projection, x, y, near_depth);
        const auto f = unproject(inverse_view_projection, x, y, far_depth);
        if (!n || !f) return invalid;
        near_corners[j] = *n;
        far_corners[j] = *f;
    }
    const Vec3 a = near_corners[1] - near_corners[0];
    const Vec3 b = near_corners[2] - near_corners[0];
    const Vec3 c = far_corners[0] - near_corners[0];
    const double G = length(a) * length(b) * length(c);
    // The triple product of three frustum edges, relative to the product of their lengths, rejects
    // flat or collapsed frusta with a tolerance of 1e-10.
    if (!finite(G) || G == 0.0 || std::fabs(dot(cross(a, b), c)) <= 1e-10 * G) return invalid;

    R = R / right_length;
    // R is perpendicular to L and normalised, so V = R x L is a unit vector and R, V, L form an
    // orthonormal basis.
    const Vec3 V = cross(R, L);

    ShadowCascades result;
    result.count = count;
    for (auto& m : result.matrices) m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    result.splits.fill(far_in);

    double previous = near;
    for (std::uint32_t k = 1; k <= count; ++k) {
        double split = far;
        if (k != count) {
            const double ratio = static_cast<double>(k) / count;
            // A lambda of 0 gives uniform splits and 1 gives logarithmic ones. Example: near 1,
            // far 100, count 2, lambda 0.5: uniform 50.5, logarithmic 10, split 30.25.
            split = (ratio * (far - near) + near) * (1.0 - lambda) + near * std::pow(far / near, ratio) * lambda;
        }
        if (!finite(split) || !(split > previous)) return invalid;
        result.splits[k - 1] = static_cast<float>(split);

        // The slice's corners are interpolated linearly along each near-to-far corner edge.
        const double t0 = (previous - near) / (far - near);
        const double t1 = (split - near) / (far - near);
        std::array<Vec3, 8> points{};
        Vec3 centre{};
        for (int j = 0; j < 4; ++j) {
            const Vec3 span = far_corners[j] - near_corners[j];
            points[j] = near_corners[j] + span * t0;
            points[j + 4] = near_corners[j] + span * t1;
        }
        for (const Vec3& p : points) centre = centre + p;
        centre = centre / 8.0;
        double radius = 0.0;
        double dmin = dot(points[0], L);
        double dmax = dmin;
        for (const Vec3& p : points) {
            radius = std::max(radius, length(p - centre));
            dmin = std::min(dmin, dot(p, L));
            dmax = std::max(dmax, dot(p, L));
        }
        // Widening by size / (size - 2) adds exactly one enlarged texel on each side. Example:
        // size 1024 scales the radius by 1024/1022.
        radius = radius * size / (size - 2.0);
        if (!finite(radius) || !(radius > 0.0)) return invalid;
        const double texel = 2.0 * radius / size;
        if (!(texel > 0.0)) return invalid;
        const double depth_start = dmin - margin;
        const double depth_range = dmax + margin - depth_start;
        if (!finite(depth_range) || !(depth_range > 0.0)) return invalid;
        // Snapping the centre's R and V coordinates to whole texels makes the matrix translation
        // change only in texel steps.
        const double cx = std::round(dot(R, centre) / texel);
        const double cy = std::round(dot(V, centre) / texel);
        // The depth span from depth_start to dmax + margin maps to [0, 1] when zero_to_one is set,
        // and to [-1, 1] otherwise.
        const double Z = zero_to_one ? 1.0 / depth_range : 2.0 / depth_range;
        const double offset = zero_to_one ? 0.0 : -1.0;

        const double rows[4][4] = {
            {R.x / radius, R.y / radius, R.z / radius, -texel * cx / radius},
            {V.x / radius, V.y / radius, V.z / radius, -texel * cy / radius},
            {L.x * Z, L.y * Z, L.z * Z, -depth_start * Z + offset},
            {0.0, 0.0, 0.0, 1.0},
        };
        std::array<float, 16>& m = result.matrices[k - 1];
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                if (!fits_float(rows[row][col])) return invalid;
                // Rows are stored column-major, so element (row, col) goes to col * 4 + row.
                m[col * 4 + row] = static_cast<float>(rows[row][col]);
            }
        // A row whose x, y and z coefficients all rounded to zero in float would flatten that
        // axis, so the cascade is rejected.
        for (int row = 0; row < 3; ++row)
            if (m[row] == 0.0f && m[4 + row] == 0.0f && m[8 + row] == 0.0f) return invalid;

        // Half a texel and a full texel of the cascade, expressed in normalised depth units.
        const double half_step = 0.5 * texel / depth_range;
        const double step = texel / depth_range;
        if (!fits_float(half_step) || !fits_float(step)) return invalid;
        result.depth_steps[k - 1] = {static_cast<float>(half_step), static_cast<float>(step)};
        previous = split;
    }
    result.valid = true;
    return result;
}

}  // namespace vrel::rendering::quality
