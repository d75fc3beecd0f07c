/*
 * Builds the uniform records the quality passes upload each frame, as plain float arrays with no
 * device calls. gauss_jordan_inverse inverts a column-major matrix in double precision and returns
 * empty rather than a non-finite or out-of-range result. camera_record converts the projection to
 * Vulkan clip space and derives the matching inverse from the camera's stored inverse, so it needs
 * that inverse to be accurate. quality_frame_record copies the globals and overwrites only the
 * view words. shadow_cascade_record packs built cascades at the fixed word offsets of
 * shadow_record_word.
 */
#include "rendering/vulkan/quality_records.hpp"

#include <cmath>
#include <limits>

namespace vrel::rendering {

std::optional<std::array<float, 16>> gauss_jordan_inverse(const std::array<float, 16>& matrix) {
    // Rows of the augmented matrix [M | I]; the input is column-major.
    double a[4][8]{};
    // Builds the augmented rows [M | I] by transposing the column-major input.
    for (int row = 0; row < 4; ++row) {
        // Element (row, col) sits at col * 4 + row, so row 1, column 2 reads matrix[9].
        for (int col = 0; col < 4; ++col) a[row][col] = matrix[col * 4 + row];
        a[row][4 + row] = 1.0;
    }
    for (int col = 0; col < 4; ++col) {
        // Searches from the diagonal downwards for the largest magnitude, which keeps round-off
        // small.
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        const double p = a[pivot][col];
        // Returns before any division by p, so a zero column, a near-singular matrix or a NaN
        // entry yields empty instead of infinities.
        if (!std::isfinite(p) || std::fabs(p) < 1e-12) return std::nullopt;
        if (pivot != col)
            for (int k = 0; k < 8; ++k) std::swap(a[pivot][k], a[col][k]);
        // p was read before the swap, so it is now a[col][col]. This step sets the pivot to 1.
        for (int k = 0; k < 8; ++k) a[col][k] /= p;
        // Clears the column in every other row, above and below, so the left half ends as the
        // identity and the right half as the inverse.
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            const double factor = a[row][col];
            if (factor == 0.0) continue;
            for (int k = 0; k < 8; ++k) a[row][k] -= factor * a[col][k];
        }
    }
    std::array<float, 16> inverse{};
    // A double beyond float's largest value would become infinity when narrowed, so such results
    // are rejected.
    constexpr double limit = std::numeric_limits<float>::max();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const double v = a[row][4 + col];
            if (!std::isfinite(v) || std::fabs(v) > limit) return std::nullopt;
            // Transposes back to column-major.
            inverse[col * 4 + row] = static_cast<float>(v);
        }
    return inverse;
}

CameraRecord camera_record(const CameraState& camera) {
    CameraRecord record;
    const std::array<float, 16>& p = camera.projection;
    const std::array<float, 16>& q = camera.inverse_projection;
    // Left-multiplies by the clip conversion, one column at a time: y is negated, and z maps from
    // [-w, w] to [0, w]. For z = -w the new z is 0, and for z = w it is w.
    for (int col = 0; col < 4; ++col) {
        const float x = p[col * 4];
        const float y = p[col * 4 + 1];
        const float z = p[col * 4 + 2];
        const float w = p[col * 4 + 3];
        record.words[col * 4] = x;
        record.words[col * 4 + 1] = -y;
        record.words[col * 4 + 2] = (z + w) * 0.5f;
        record.words[col * 4 + 3] = w;
    }
    // The inverse of the converted projection: columns 0 kept, 1 negated, 2
    // doubled, 3 minus column 2.
    for (int row = 0; row < 4; ++row) {
        // Right-multiplying q by the conversion's inverse (x, -y, 2z - w, w) acts on columns, so
        // no second inversion runs. This is correct only if q truly inverts p.
        record.words[16 + row] = q[row];
        record.words[16 + 4 + row] = -q[4 + row];
        record.words[16 + 8 + row] = 2.0f * q[8 + row];
        record.words[16 + 12 + row] = q[12 + row] - q[8 + row];
    }
    return record;
}

VulkanGlobals quality_frame_record(const VulkanGlobals& globals, const std::array<float, 16>& view) {
    VulkanGlobals record = globals;
    // Only the 16 words from source_view change; every other global keeps its value from the copy.
    for (std::size_t i = 0; i < 16; ++i) record.words[vulkan_globals_word::source_view + i] = view[i];
    return record;
}

ShadowCascadeRecord shadow_cascade_record(const quality::ShadowCascades& cascades, const CameraState& camera,
                                          const std::array<float, 3>& sun, std::uint32_t resolution) {
    namespace w = shadow_record_word;
    ShadowCascadeRecord record;
    // All four matrix slots are copied whatever the count, so unused cascades keep whatever the
    // input holds.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t i = 0; i < 16; ++i) record.words[w::matrices + c * 16 + i] = cascades.matrices[c][i];
    for (std::size_t c = 0; c < 4; ++c) record.words[w::splits + c] = cascades.splits[c];
    // Forward is minus the view matrix's third row (column-major).
    for (std::size_t i = 0; i < 3; ++i) record.words[w::forward + i] = -camera.view[i * 4 + 2];
    for (std::size_t i = 0; i < 3; ++i) record.words[w::position + i] = camera.position[i];
    // The count is stored as a float because every word of the record is a float.
    record.words[w::count] = static_cast<float>(cascades.count);
    // For a resolution of 0 the texel size is 0 rather than a division by zero. For 2048 it is
    // about 0.000488.
    record.words[w::texel] = resolution != 0 ? 1.0f / static_cast<float>(resolution) : 0.0f;
    for (std::size_t i = 0; i < 3; ++i) record.words[w::sun + i] = sun[i];
    // Bias terms are written only for built cascades, capped at 4 to stay within words 84 to 91.
    // The rest, and the gap words 71, 75, 78, 79 and 83, stay zero from the value-initialised
    // array.
    for (std::uint32_t c = 0; c < cascades.count && c < 4; ++c) {
        record.words[w::half_texel_bias + c] = cascades.depth_steps[c][0];
        record.words[w::texel_bias + c] = cascades.depth_steps[c][1];
    }
    return record;
}

}  // namespace vrel::rendering
