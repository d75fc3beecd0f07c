// Renderer cameras of the source VIEW, the sky frame and the fixed cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rendering/render_scene.hpp"
#include "rendering/source_camera.hpp"
#include "support/exception_message.hpp"

namespace vrel::rendering {
namespace {

using physics::Var;

// Arc and far clip are fixed-point Vars at 1024 raw steps per unit, so 90 degrees is raw 92160.
// Near plane and pixel aspect are plain doubles.
game::SourceViewSnapshot view_of(double arc_degrees, double near_plane = 10.0, double far = 5000.0) {
    game::SourceViewSnapshot view;
    view.arc = Var::from_raw(static_cast<std::int32_t>(arc_degrees * 1024));
    view.clip_far = Var::from_raw(static_cast<std::int32_t>(far * 1024));
    view.near_plane = near_plane;
    view.pixel_aspect = 1.0;
    return view;
}

using test::message_of;

// One message covers every rejected perspective input, so tests compare against this text.
const char* const perspective_error =
    "Source perspective needs recovered positive near plane/pixel aspect and a valid viewport";

TEST(SourceCamera, ProjectionOfA90DegreeArcAt640x480) {
    const CameraState camera = game::source_camera(view_of(90.0), 640, 480);
    // t = 1; x = 2 / (4/3) x 1.005 = 1.5075; y scale = 1 / 0.75375; x scale = y scale x 3/4.
    EXPECT_NEAR(camera.projection[5], 1.0f / 0.75375f, 2e-6);
    EXPECT_NEAR(camera.projection[0], 0.75f / 0.75375f, 2e-6);
    // z: n 10, F = 5000 / 4990; z scale = 2F - 1, z offset = -2nF.
    EXPECT_NEAR(camera.projection[10], -(2.0 * 5000 / 4990 - 1.0), 1e-6);
    EXPECT_NEAR(camera.projection[14], -2.0 * 10 * 5000 / 4990, 1e-4);
    // Entries 11 = -1 and 15 = 0 make w = -z in eye space, a perspective divide.
    EXPECT_EQ(camera.projection[11], -1.0f);
    EXPECT_EQ(camera.projection[15], 0.0f);
    // The inverse is built in closed form: the reciprocal x scale, [14] = -1, [11] = 1 / offset
    // and [15] = scale / offset. The shadow test's helper uses the same layout.
    EXPECT_EQ(camera.inverse_projection[0], 1.0f / camera.projection[0]);
    EXPECT_EQ(camera.inverse_projection[14], -1.0f);
    EXPECT_EQ(camera.inverse_projection[11], 1.0f / camera.projection[14]);
    EXPECT_EQ(camera.inverse_projection[15], camera.projection[10] / camera.projection[14]);
    EXPECT_EQ(camera.provenance, camera_provenance_original);
    EXPECT_EQ(camera.near, 10.0f);
    EXPECT_EQ(camera.far, 5000.0f);
    EXPECT_TRUE(camera.projection_known);
    EXPECT_EQ(camera.view_flags_known, 0x831410u);
}

// Any 4:3 viewport gives the 640 by 480 projection. A wider one keeps the vertical scale and
// divides it by the aspect, 1920 / 1080 ≈ 1.778. A taller one keeps the horizontal scale and sets
// the vertical to 0.75 times it. Both are marked expanded.
TEST(SourceCamera, ViewportsKeepThe640x480Picture) {
    const CameraState base = game::source_camera(view_of(60.0), 640, 480);
    const CameraState same = game::source_camera(view_of(60.0), 1280, 960);
    EXPECT_EQ(same.projection, base.projection);
    EXPECT_EQ(same.provenance, camera_provenance_original);

    const CameraState wide = game::source_camera(view_of(60.0), 1920, 1080);
    EXPECT_EQ(wide.projection[5], base.projection[5]);
    EXPECT_EQ(wide.projection[0], base.projection[5] / (1920.0f / 1080.0f));
    EXPECT_EQ(wide.provenance, camera_provenance_expanded);

    const CameraState tall = game::source_camera(view_of(60.0), 960, 1280);
    EXPECT_EQ(tall.projection[0], base.projection[0]);
    EXPECT_EQ(tall.projection[5], 0.75f * base.projection[0]);
    EXPECT_EQ(tall.provenance, camera_provenance_expanded);
}

// The arc is clamped to 1 through 175 degrees for the matrix, so 0.5 matches 1 and 179 matches
// 175. An arc of 180 still fails validation with invalid_argument.
TEST(SourceCamera, ArcIsClampedForProjectionAndValidated) {
    EXPECT_EQ(game::source_camera(view_of(0.5), 640, 480).projection,
              game::source_camera(view_of(1.0), 640, 480).projection);
    EXPECT_EQ(game::source_camera(view_of(179.0), 640, 480).projection,
              game::source_camera(view_of(175.0), 640, 480).projection);
    EXPECT_EQ(message_of([] { game::source_camera(view_of(180.0), 640, 480); }), perspective_error);
    EXPECT_THROW(game::source_camera(view_of(180.0), 640, 480), std::invalid_argument);

    game::SourceViewSnapshot bad = view_of(60.0);
    bad.pixel_aspect = 0.0;
    EXPECT_EQ(message_of([&] { game::source_camera(bad, 640, 480); }), perspective_error);
    // Near 100 with far 100 is refused, unlike the close far clip below, which is raised.
    bad = view_of(60.0, 100.0, 100.0);
    EXPECT_EQ(message_of([&] { game::source_camera(bad, 640, 480); }), perspective_error);
    bad = view_of(60.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(message_of([&] { game::source_camera(bad, 640, 480); }), perspective_error);
    EXPECT_EQ(message_of([] { game::source_camera(view_of(60.0), 0, 480); }), perspective_error);
}

// A far of 10.5 with near 10 is raised to 11. Then F = 11 / (11 - 10) = 11, the z scale is -(2·11
// - 1) = -21 and the offset is -2·10·11 = -220.
TEST(SourceCamera, FarClipCloseToNearIsRaised) {
    const CameraState camera = game::source_camera(view_of(60.0, 10.0, 10.5), 640, 480);
    EXPECT_EQ(camera.far, 11.0f);
    // F = 11 / (11 - 10) = 11.
    EXPECT_EQ(camera.projection[10], -21.0f);
    EXPECT_EQ(camera.projection[14], -220.0f);
}

TEST(SourceCamera, ViewLooksAlongTheForwardAxis) {
    game::SourceViewSnapshot view = view_of(60.0);
    // Raw values of 10·1024, 20·1024 and 5·1024 decode to the position (10, 20, 5).
    view.position = {Var::from_raw(10 * 1024), Var::from_raw(20 * 1024), Var::from_raw(5 * 1024)};
    view.angles = {Var::from_raw(90 * 1024), Var{}, Var{}};  // pan 90: forward is +Y
    const CameraState camera = game::source_camera(view, 640, 480);
    EXPECT_EQ(camera.position, (std::array<float, 3>{10, 20, 5}));
    // A point ahead of the camera lies on the eye's -Z axis.
    const float ahead[3] = {10.0f, 120.0f, 5.0f};
    float eye[3] = {};
    // Applies the column-major view to the point: row r sums view[column·4 + r] times each
    // coordinate, plus the translation in column 3.
    for (int r = 0; r < 3; ++r)
        eye[r] = camera.view[r] * ahead[0] + camera.view[4 + r] * ahead[1] + camera.view[8 + r] * ahead[2] +
                 camera.view[12 + r];
    EXPECT_NEAR(eye[0], 0.0f, 1e-4);
    EXPECT_NEAR(eye[1], 0.0f, 1e-4);
    EXPECT_NEAR(eye[2], -100.0f, 1e-4);
    // view_projection = projection x view.
    EXPECT_NEAR(camera.view_projection[15], -camera.view[14], 1e-4);
}

// A square binding with its stage known and enabled, so that source_sky_frame can build a frame.
SourceSkyBinding sky_binding(std::uint32_t width) {
    SourceSkyBinding binding;
    binding.width = width;
    binding.height = width;
    binding.stage_known = true;
    binding.stage_enabled = true;
    return binding;
}

// Camera at x = 1 with far 1000. The sky camera keeps the view and doubles far to 2000. Each face
// step is 1000 × 2 / 128 = 15.625, and face centres lie far away on either side: 1 - 1000 = -999
// and 1 + 1000 = 1001.
TEST(SkyFrame, FacesSurroundTheCamera) {
    game::SourceViewSnapshot view = view_of(60.0, 10.0, 1000.0);
    view.position = {Var::from_raw(1024), Var{}, Var{}};
    const CameraState camera = game::source_camera(view, 640, 480);
    const SourceSkyFrame frame = game::source_sky_frame(sky_binding(128), view, camera, true);
    ASSERT_TRUE(frame.valid);
    EXPECT_EQ(frame.camera.provenance, sky_camera_provenance);
    // Far doubled: w = 2000 / 1990.
    EXPECT_NEAR(frame.camera.projection[10], -(2.0 * 2000 / 1990 - 1.0), 1e-6);
    EXPECT_EQ(frame.camera.view, camera.view);
    // Texel s = trunc(float(1000 x 2 / 128) x 1024) / 1024 = 15.625.
    const SourceSkyFrameFace& front = frame.faces[0];
    EXPECT_EQ(front.normal, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(front.first_step, (std::array<float, 4>{0, 15.625f, 0, 0}));
    EXPECT_EQ(front.second_step, (std::array<float, 4>{0, 0, 15.625f, 0}));
    EXPECT_EQ(front.centre, (std::array<float, 4>{-999.0f, 0, 0, 1.0f}));
    const SourceSkyFrameFace& back = frame.faces[2];  // pan 180
    EXPECT_NEAR(back.normal[0], -1.0f, 1e-6);
    EXPECT_NEAR(back.centre[0], 1001.0f, 1e-3);
    // The last two faces are the vertical pair.
    EXPECT_NEAR(std::fabs(frame.faces[4].normal[2]), 1.0f, 1e-6);
    EXPECT_EQ(frame.faces[5].normal[2], -frame.faces[4].normal[2]);
}

// The invalid frame is all zero. It is returned when drawing is off, the stage is disabled, the
// projection is unknown or view flag 0x10000 is set. A width of 0 throws, and a far of 1e30
// overflows the signed Var conversion.
TEST(SkyFrame, AbsentUnlessTheSkyIsDrawn) {
    const game::SourceViewSnapshot view = view_of(60.0);
    const CameraState camera = game::source_camera(view, 640, 480);
    const auto invalid = [](const SourceSkyFrame& frame) {
        return !frame.valid && frame.faces[0].normal == std::array<float, 4>{} && frame.camera.far == 0.0f;
    };
    EXPECT_TRUE(invalid(game::source_sky_frame(sky_binding(128), view, camera, false)));
    SourceSkyBinding disabled = sky_binding(128);
    disabled.stage_enabled = false;
    EXPECT_TRUE(invalid(game::source_sky_frame(disabled, view, camera, true)));
    CameraState unknown = camera;
    unknown.projection_known = false;
    EXPECT_TRUE(invalid(game::source_sky_frame(sky_binding(128), view, unknown, true)));
    game::SourceViewSnapshot no_sky = view;
    no_sky.flags = 0x10000;
    EXPECT_TRUE(invalid(game::source_sky_frame(sky_binding(128), no_sky, camera, true)));
    EXPECT_EQ(message_of([&] { game::source_sky_frame(sky_binding(0), view, camera, true); }),
              "Source sky needs its original first-face width");
    CameraState huge = camera;
    huge.far = 1e30f;
    EXPECT_EQ(message_of([&] { game::source_sky_frame(sky_binding(1), view, huge, true); }),
              "Original var conversion exceeds supported signed range");
}

// Depth follows the same formula as the 90 degree test. F = 50000.21875 / (50000.21875 -
// 10.2177734375) ≈ 1.0002045, so the z scale is -(2F - 1) ≈ -1.000409 and the offset is -2nF ≈
// -20.4397.
TEST(HudCamera, FixedProjection) {
    const CameraState camera = game::default_hud_camera(640, 480);
    EXPECT_EQ(camera.projection[10], -1.0004088878631592f);
    EXPECT_EQ(camera.projection[14], -20.43972396850586f);
    EXPECT_EQ(camera.inverse_projection[11], -0.048924338072538376f);
    EXPECT_EQ(camera.inverse_projection[15], 0.048944342881441116f);
    EXPECT_EQ(camera.near, 10.2177734375f);
    EXPECT_EQ(camera.far, 50000.21875f);
    EXPECT_EQ(camera.view_flags_known, 0x821410u);
    EXPECT_EQ(camera.view_flags, 0u);
    EXPECT_TRUE(camera.projection_known);
    // aspect 4/3: x = 1.1597739 x 3/4 x 1.005; y scale = 1 / (x / 2).
    const double x = static_cast<float>(static_cast<double>(1.1597739458084106f / (4.0f / 3.0f)) * 1.005);
    EXPECT_NEAR(camera.projection[5], 2.0 / x, 1e-5);
    EXPECT_NEAR(camera.projection[0], camera.projection[5] * 0.75f, 1e-6);
    // Column-major layout: eye x is -world y, eye y is world z and eye z is -world x.
    EXPECT_EQ(camera.view, (std::array<float, 16>{0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(message_of([] { game::default_hud_camera(0, 480); }), perspective_error);
}

// Without bounds the camera is a placeholder: an unknown projection, an identity view-projection
// and a zero view. A zero viewport, single-point bounds and infinite bounds each throw their own
// message.
TEST(InspectionCamera, PlaceholderAndFailures) {
    RenderScene scene;
    const CameraState placeholder = inspection_camera(scene, 320, 240);
    EXPECT_FALSE(placeholder.projection_known);
    EXPECT_EQ(placeholder.provenance, inspection_placeholder_provenance);
    EXPECT_EQ(placeholder.view_projection, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(placeholder.view, (std::array<float, 16>{}));
    EXPECT_EQ(message_of([&] { inspection_camera(scene, 0, 240); }), "Inspection camera needs a positive viewport");

    scene.bounds_valid = true;
    scene.bounds_min = scene.bounds_max = {1, 2, 3};
    EXPECT_EQ(message_of([&] { inspection_camera(scene, 320, 240); }), "Inspection geometry has no projected extent");
    scene.bounds_max = {std::numeric_limits<float>::infinity(), 2, 3};
    EXPECT_EQ(message_of([&] { inspection_camera(scene, 320, 240); }), "Inspection camera bounds overflow");
}

// For the cube from -1 to 1, the projected width is 0.55 × 2 × 1.414 ≈ 1.556 and the height is
// about 1.796. At aspect 4/3, u = max(1.167, 1.796), so the height decides.
TEST(InspectionCamera, FramesTheBoundsIsometrically) {
    RenderScene scene;
    scene.bounds_valid = true;
    scene.bounds_min = {-1, -1, -1};
    scene.bounds_max = {1, 1, 1};
    const CameraState camera = inspection_camera(scene, 320, 240);
    ASSERT_TRUE(camera.projection_known);
    // Right extent of the cube: 2 x (0.70710677 + 0.70710677); w = 0.55 x that.
    const float w = 0.55f * (2.0f * (0.70710677f + 0.70710677f));
    const float h = 0.55f * (2.0f * (0.40824828f + 0.40824828f + 0.81649655f));
    const float u = std::max(w / (4.0f / 3.0f), h);
    EXPECT_NEAR(camera.projection[5], 1.0f / u, 1e-6);
    EXPECT_NEAR(camera.projection[0], 1.0f / ((4.0f / 3.0f) * u), 1e-6);
    // With far = 3·near, -(far + near) / (far - near) = -4v / 2v = -2 for any near.
    EXPECT_EQ(camera.projection[14], -2.0f);
    EXPECT_EQ(camera.far, 3.0f * camera.near);
    // The camera sits on the depth side at 2v from the centre.
    const float v = camera.near;
    // 0.57735026 is 1 / √3. The camera sits on the cube diagonal at 2·near from the centre.
    EXPECT_NEAR(camera.position[0], 2.0f * v * 0.57735026f, 1e-5);
    EXPECT_NEAR(camera.position[2], 2.0f * v * 0.57735026f, 1e-5);
}

// For position (1, 2, 3) the rows are -Y, Z and +X. The translation is -(row · position): -(-2) =
// 2, -(3) = -3 and -(1) = -1.
TEST(SourceViewMatrix, EngineLeftHandedView) {
    const std::array<float, 16> m = game::source_view_matrix({1, 2, 3}, {0, 0, 0});
    // Rows -Y, Z, +X of the identity axes, translation -(row . position).
    EXPECT_EQ(m, (std::array<float, 16>{0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2, -3, -1, 1}));
}

// For a sprite 4 wide and 2 tall, corners lie in the x = 0 plane at ±2 along y and ±1 along z.
// Coordinates are inset half a texel: 0.5 / 4 = 0.125, 0.5 / 2 = 0.25, and 1 - 0.125 = 0.875.
TEST(ViewSprite, VerticesAreInsetHalfATexel) {
    const auto v = ui::original_view_sprite_vertices(4.0f, 2.0f);
    EXPECT_EQ(v[0].position, (std::array<float, 3>{0, -2, 1}));
    EXPECT_EQ(v[1].position, (std::array<float, 3>{0, 2, 1}));
    EXPECT_EQ(v[2].position, (std::array<float, 3>{0, 2, -1}));
    EXPECT_EQ(v[3].position, (std::array<float, 3>{0, -2, -1}));
    EXPECT_EQ(v[0].uv, (std::array<float, 2>{0.125f, 0.25f}));
    EXPECT_EQ(v[2].uv, (std::array<float, 2>{0.875f, 0.75f}));
    for (const auto& vertex : v) EXPECT_EQ(vertex.normal, (std::array<float, 3>{1, 0, 0}));
    // Two triangles over the four corners, sharing vertices 0 and 2.
    EXPECT_EQ(ui::original_view_sprite_indices, (std::array<std::uint32_t, 6>{2, 1, 0, 3, 2, 0}));
}

}  // namespace
}  // namespace vrel::rendering
