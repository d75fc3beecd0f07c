// The quality passes' uniform records from known inputs: the Gauss-Jordan
// inverse the cascades start from, the camera record in Vulkan's clip
// conventions, the frame record and the 368-byte shadow cascade record.

#include "rendering/vulkan/quality_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace vrel::rendering {
namespace {

using Matrix = std::array<float, 16>;

// Column-major product a * b.
std::array<double, 16> multiply(const Matrix& a, const Matrix& b) {
    // Each entry is summed in double so the identity check measures the inverse's error rather
    // than rounding in this product; element (row, col) sits at col * 4 + row.
    std::array<double, 16> r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[col * 4 + row] += double(a[k * 4 + row]) * b[col * 4 + k];
    return r;
}

void expect_identity(const std::array<double, 16>& m, double tolerance, const char* label) {
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(m[col * 4 + row], row == col ? 1.0 : 0.0, tolerance) << label << " at " << row << "," << col;
}

// From rows, written the way the matrices read on paper.
Matrix from_rows(std::initializer_list<float> rows) {
    // The i-th value belongs to row i / 4 and column i % 4, stored column-major at (i % 4) * 4 + i
    // / 4. The fourth value, i = 3, is row 0, column 3 and lands at index 12.
    Matrix m{};
    int i = 0;
    for (float v : rows) {
        m[(i % 4) * 4 + i / 4] = v;
        ++i;
    }
    return m;
}

TEST(QualityRecords, GaussJordanInverse) {
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* label;
        Matrix m;
        bool invertible;
    };
    for (const Case& c : {
             Case{"identity", from_rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true},
             Case{"general", from_rows({2, 1, 0, 3, 0, 4, 1, 0, 1, 0, 5, 2, 0, 2, 0, 1}), true},
             // Equal magnitudes down the first column: the earlier row is the pivot.
             Case{"pivot tie", from_rows({1, 2, 0, 0, -1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true},
             Case{"pivot just above the bound", from_rows({1e-11f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true},
             Case{"pivot below 1e-12", from_rows({1e-13f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false},
             Case{"singular", from_rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0}), false},
             Case{"zero", Matrix{}, false},
             Case{"inverse beyond float range",
                  from_rows({1e-11f, 3e38f, 0, 0, 0, 1e-11f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false},
             Case{"infinite entry",
                  from_rows({huge, 0, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                  false},
         }) {
        // A pivot of 1e-11 is accepted and 1e-13 refused. In the range case a = 1e-11 and b = 3e38
        // give the inverse entry -b / a^2 = -3e60, far past float's maximum of about 3.4e38, so
        // that matrix is refused even though its pivots pass.
        const auto inverse = gauss_jordan_inverse(c.m);
        ASSERT_EQ(inverse.has_value(), c.invertible) << c.label;
        // Refused cases must yield no value at all; invertible ones must multiply back to the
        // identity within 1e-5.
        if (inverse) expect_identity(multiply(c.m, *inverse), 1e-5, c.label);
    }
}

// A perspective projection with OpenGL's -1..1 depth and its inverse.
CameraState perspective_camera() {
    // Near 0.5, far 300, a half-angle of 0.6 radians and a 16:9 aspect; inverse_projection is
    // written in closed form here, not produced by the code under test. The view takes position
    // (3, -5, 4) to the origin: 3 - 3 = 0, 4 - 4 = 0 and 5 + 5 = 0.
    CameraState c;
    const float n = 0.5f;
    const float f = 300.0f;
    const float t = std::tan(0.6f);
    const float aspect = 16.0f / 9.0f;
    c.projection = from_rows({1.0f / (aspect * t), 0, 0, 0, 0, 1.0f / t, 0, 0, 0, 0, -(f + n) / (f - n),
                              -2.0f * f * n / (f - n), 0, 0, -1, 0});
    c.inverse_projection =
        from_rows({aspect * t, 0, 0, 0, 0, t, 0, 0, 0, 0, 0, -1, 0, 0, -(f - n) / (2 * f * n), (f + n) / (2 * f * n)});
    c.view = from_rows({1, 0, 0, -3, 0, 0, 1, -4, 0, -1, 0, 5, 0, 0, 0, 1});
    c.position = {3.0f, -5.0f, 4.0f};
    c.near = n;
    c.far = f;
    c.projection_known = true;
    return c;
}

TEST(QualityRecords, CameraRecordIsVulkansClipAndItsInverse) {
    const CameraState camera = perspective_camera();
    // The first 16 words are the converted projection and the next 16 its converted inverse, which
    // must still multiply to the identity.
    const CameraRecord record = camera_record(camera);
    Matrix projection{};
    Matrix inverse{};
    std::copy(record.words.begin(), record.words.begin() + 16, projection.begin());
    std::copy(record.words.begin() + 16, record.words.end(), inverse.begin());
    expect_identity(multiply(projection, inverse), 1e-4, "converted projection times converted inverse");
    // The near plane lands on depth 0 and the far plane on 1, y points down.
    const auto clip = [&](float x, float y, float z) {
        // Applies the column-major projection to a point; depth after the divide is r[2] / r[3].
        std::array<double, 4> r{};
        const float p[4] = {x, y, z, 1.0f};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[row] += double(projection[k * 4 + row]) * p[k];
        return r;
    };
    const auto near_point = clip(0, 0, -camera.near);
    EXPECT_NEAR(near_point[2] / near_point[3], 0.0, 1e-5);
    const auto far_point = clip(0, 0, -camera.far);
    EXPECT_NEAR(far_point[2] / far_point[3], 1.0, 1e-4);
    const auto up = clip(0, 1, -1);
    EXPECT_LT(up[1] / up[3], 0.0);
}

TEST(QualityRecords, FrameRecordCarriesTheViewAt208) {
    VulkanGlobals globals;
    for (std::size_t i = 0; i < globals.words.size(); ++i) globals.words[i] = static_cast<float>(i);
    Matrix view{};
    for (std::size_t i = 0; i < 16; ++i) view[i] = 1000.0f + static_cast<float>(i);
    // Only floats 52 to 67, bytes 208 to 271, take the view; float 52 must read 1000, and every
    // other float keeps its own index as its value.
    const VulkanGlobals record = quality_frame_record(globals, view);
    for (std::size_t i = 0; i < 72; ++i) {
        const bool in_view = i >= 208 / 4 && i < 208 / 4 + 16;
        EXPECT_EQ(record.words[i], in_view ? view[i - 52] : globals.words[i]) << "float " << i;
    }
}

TEST(QualityRecords, ShadowCascadeRecordLayout) {
    quality::ShadowCascades cascades;
    cascades.count = 2;
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t i = 0; i < 16; ++i) cascades.matrices[c][i] = static_cast<float>(c * 100 + i);
    cascades.splits = {5.0f, 40.0f, 300.0f, 300.0f};
    cascades.depth_steps = {{{0.001f, 0.002f}, {0.003f, 0.004f}, {9.0f, 9.0f}, {9.0f, 9.0f}}};
    cascades.valid = true;
    const CameraState camera = perspective_camera();
    // Two cascades in four slots; slots 2 and 3 carry depth steps of 9.0 that must not appear. The
    // 1024 passed in shows up as its reciprocal at byte 308.
    const ShadowCascadeRecord record = shadow_cascade_record(cascades, camera, {0.1f, -0.9f, 0.2f}, 1024);
    const auto at = [&](std::size_t byte) { return record.words[byte / 4]; };
    // Four 64-byte matrices fill bytes 0 to 255 and are copied for every slot, even past count:
    // byte 192 + 60 is slot 3, element 15, hence 315.
    EXPECT_EQ(at(0), 0.0f);
    EXPECT_EQ(at(64 + 4), 101.0f);
    EXPECT_EQ(at(192 + 60), 315.0f);
    // Four split distances follow at 256 to 268.
    EXPECT_EQ(at(256), 5.0f);
    EXPECT_EQ(at(260), 40.0f);
    EXPECT_EQ(at(268), 300.0f);
    // Forward is minus the view's third row.
    EXPECT_EQ(at(272), 0.0f);
    EXPECT_EQ(at(276), 1.0f);
    EXPECT_EQ(at(280), -0.0f);
    // The camera position follows at 288, then the cascade count as a float at 304.
    EXPECT_EQ(at(288), 3.0f);
    EXPECT_EQ(at(292), -5.0f);
    EXPECT_EQ(at(296), 4.0f);
    EXPECT_EQ(at(304), 2.0f);
    EXPECT_EQ(at(308), 1.0f / 1024.0f);
    // The light direction passed in sits at 320 to 328.
    EXPECT_EQ(at(320), 0.1f);
    EXPECT_EQ(at(324), -0.9f);
    EXPECT_EQ(at(328), 0.2f);
    // Depth steps are split by component: the first component of each cascade from byte 336, the
    // second from byte 352, each block four floats wide.
    EXPECT_EQ(at(336), 0.001f);
    EXPECT_EQ(at(340), 0.003f);
    EXPECT_EQ(at(344), 0.0f) << "bias terms stop at the cascade count";
    EXPECT_EQ(at(352), 0.002f);
    EXPECT_EQ(at(356), 0.004f);
    EXPECT_EQ(at(364), 0.0f);
    // Every gap after a three-float field, and the unused slots, must read zero.
    for (std::size_t pad : {284u, 300u, 312u, 316u, 332u}) EXPECT_EQ(at(pad), 0.0f) << "padding at " << pad;
}

}  // namespace
}  // namespace vrel::rendering
