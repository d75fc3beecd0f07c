// Renderer cameras from the source VIEW, the sky frame and the fixed cameras.
#include "rendering/source_camera.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "rendering/render_scene.hpp"

namespace vrel::rendering {
namespace {

using Matrix = std::array<float, 16>;
using physics::Vec3;

constexpr std::string_view hud_camera_provenance =
    "source engine HUD camera entity at zero pose with the engine's default VIEW arc, aspect and clip values";

// Column-major product a x b computed in double and rounded to float.
Matrix multiply(const Matrix& a, const std::array<double, 16>& b) {
    Matrix out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[k * 4 + row]) * b[col * 4 + k];
            out[col * 4 + row] = static_cast<float>(sum);
        }
    return out;
}

std::array<double, 16> widen(const Matrix& m) {
    std::array<double, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = m[i];
    return out;
}

// A view matrix in double from three rows and an eye position.
std::array<double, 16> view_from_rows(Vec3 r0, Vec3 r1, Vec3 r2, Vec3 eye) {
    // The rows fill the rotation part column-major. The translation -dot(row, eye) sends the eye
    // to the origin.
    std::array<double, 16> m{};
    const Vec3 rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r) {
        m[0 * 4 + r] = rows[r].x;
        m[1 * 4 + r] = rows[r].y;
        m[2 * 4 + r] = rows[r].z;
        m[3 * 4 + r] = -physics::dot(rows[r], eye);
    }
    m[15] = 1.0;
    return m;
}

Matrix narrow(const std::array<double, 16>& m) {
    Matrix out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
    return out;
}

const char* const validation_message =
    "Source perspective needs recovered positive near plane/pixel aspect and a valid viewport";

}  // namespace

namespace detail {

void validate(double arc, double near, double far, double pixel_aspect, int width, int height) {
    // The arc must lie strictly between 0 and 180 degrees, the near plane must be positive and
    // below the far plane, and both the pixel aspect and the viewport must be positive; otherwise
    // invalid_argument is thrown.
    const bool ok = width > 0 && height > 0 && std::isfinite(arc) && arc > 0.0 && arc < 180.0 && std::isfinite(near) &&
                    near > 0.0 && std::isfinite(far) && near < far && std::isfinite(pixel_aspect) && pixel_aspect > 0.0;
    if (!ok) throw std::invalid_argument(validation_message);
}

ProjectionScales projection_scales(double arc, double near, double far, double pixel_aspect, int width, int height) {
    // The arc is clamped to [1, 175] degrees, and t is the tangent of half of it.
    const double a = std::min(175.0, std::max(1.0, arc));
    const double t = std::tan(a * std::numbers::pi / 360.0);
    const float aspect =
        static_cast<float>(static_cast<double>(width) * static_cast<double>(static_cast<float>(pixel_aspect)) /
                           static_cast<double>(height));
    // The width 2t / aspect is widened by 0.5 percent and passed through an atan/tan round trip in
    // float. This leaves tangent at about half of it, so y_scale = 2 / x. Example: arc 90 at
    // 640x480 with pixel aspect 1 gives x = 1.5075, y_scale = 1.3267 and x_scale = 0.9950.
    float x = static_cast<float>(t + t) / aspect;
    x = static_cast<float>(static_cast<double>(x) * 1.005);
    const double angle = std::atan(static_cast<double>(x) * 0.5);
    const float tangent = std::tan(static_cast<float>(angle + angle) * 0.5f);
    ProjectionScales scales;
    scales.y_scale = 1.0f / tangent;
    scales.x_scale = scales.y_scale / aspect;
    const float n = static_cast<float>(near);
    // The far plane is kept at least one unit beyond the near plane. z_scale = (far + near) / (far
    // - near) and z_offset = -2 near far / (far - near), with their signs applied by the caller.
    float f = std::max(n + 1.0f, static_cast<float>(far));
    f = f / (f - n);
    scales.z_scale = f + f - 1.0f;
    scales.z_offset = -2.0f * n * f;
    return scales;
}

}  // namespace detail

CameraState inspection_camera(const RenderScene& scene, int width, int height) {
    // An invalid viewport throws, but invalid bounds return an identity placeholder camera.
    if (width < 1 || height < 1) throw std::runtime_error("Inspection camera needs a positive viewport");
    CameraState camera;
    camera.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    camera.provenance = inspection_placeholder_provenance;
    if (!scene.bounds_valid) return camera;

    // Right, up and depth form an orthonormal basis. The camera looks along -depth, which is why
    // the view rows are these axes.
    const std::array<float, 3> right{0.70710677f, 0.70710677f, 0.0f};
    const std::array<float, 3> up{-0.40824828f, 0.40824828f, 0.81649655f};
    const std::array<float, 3> depth{0.57735026f, -0.57735026f, 0.57735026f};
    const std::array<const std::array<float, 3>*, 3> axes{&right, &up, &depth};
    std::array<float, 3> low{}, high{};
    // Corner bits 0, 1 and 2 pick max or min on x, y and z. Each corner of the box is projected
    // onto the three axes to find its extent along each.
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? scene.bounds_max[0] : scene.bounds_min[0],
                            (corner & 2) ? scene.bounds_max[1] : scene.bounds_min[1],
                            (corner & 4) ? scene.bounds_max[2] : scene.bounds_min[2]};
        for (int a = 0; a < 3; ++a) {
            const auto& axis = *axes[a];
            const float v = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2];
            if (!std::isfinite(v)) throw std::runtime_error("Inspection camera bounds overflow");
            if (corner == 0 || v < low[a]) low[a] = v;
            if (corner == 0 || v > high[a]) high[a] = v;
        }
    }
    // Taking 0.55 of each extent frames the geometry with 10 percent to spare.
    const float h = 0.55f * (high[1] - low[1]);
    const float w = 0.55f * (high[0] - low[0]);
    if (std::max(h, w) <= 0.0f) throw std::runtime_error("Inspection geometry has no projected extent");
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // u is the half height and W the half width, widened to match the viewport aspect. Example:
    // aspect 2, w = 4 and h = 1 give u = 2 and W = 4.
    const float u = std::max(w / aspect, h);
    const float W = aspect * u;
    // The 1 percent floor keeps the depth half range positive for flat geometry.
    const float v = std::max(0.01f * std::max(h, w), 0.55f * (high[2] - low[2]));
    if (!std::isfinite(W) || !std::isfinite(3.0f * v))
        throw std::runtime_error("Inspection camera extent exceeds float range");

    const float F = (low[0] + high[0]) * 0.5f;
    const float E = (low[1] + high[1]) * 0.5f;
    const float C = (low[2] + high[2]) * 0.5f;
    // The eye sits 2v beyond the centre along depth. The box's depth half extent is at most v /
    // 1.1, so all geometry lies between the near plane v and the far plane 3v.
    const float D = C + 2.0f * v;
    Matrix view{};
    for (int r = 0; r < 3; ++r) {
        const auto& axis = *axes[r];
        view[0 * 4 + r] = axis[0];
        view[1 * 4 + r] = axis[1];
        view[2 * 4 + r] = axis[2];
    }
    view[12] = -F;
    view[13] = -E;
    view[14] = -D;
    view[15] = 1.0f;
    for (int i = 0; i < 3; ++i) camera.position[i] = F * right[i] + E * up[i] + D * depth[i];

    Matrix projection{};
    // The orthographic depth term -z/v - 2 maps view z = -v to -1 and z = -3v to +1. The inverse
    // below undoes this.
    projection[0] = 1.0f / W;
    projection[5] = 1.0f / u;
    projection[10] = -1.0f / v;
    projection[14] = -2.0f;
    projection[15] = 1.0f;
    Matrix inverse{};
    inverse[0] = W;
    inverse[5] = u;
    inverse[10] = -v;
    inverse[14] = -2.0f * v;
    inverse[15] = 1.0f;
    camera.view = view;
    camera.projection = projection;
    camera.inverse_projection = inverse;
    camera.view_projection = multiply(projection, widen(view));
    camera.near = v;
    camera.far = 3.0f * v;
    camera.projection_known = true;
    return camera;
}

}  // namespace vrel::rendering

namespace vrel::game {

using rendering::CameraState;
using rendering::Matrix;

rendering::CameraState source_camera(const SourceViewSnapshot& view, int width, int height) {
    // The raw arc and far clip use 1024 steps per unit.
    const double arc = static_cast<double>(view.arc.raw()) / 1024.0;
    const double far = static_cast<double>(view.clip_far.raw()) / 1024.0;
    rendering::detail::validate(arc, view.near_plane, far, view.pixel_aspect, width, height);
    // Scales are taken at a 640x480 base and then fitted to the real viewport. The products 3w and
    // 4h are computed in 64 bits to compare the aspect against 4:3 exactly.
    const rendering::ProjectionScales base =
        rendering::detail::projection_scales(arc, view.near_plane, far, view.pixel_aspect, 640, 480);
    const float aspect =
        static_cast<float>(static_cast<double>(width) * static_cast<double>(static_cast<float>(view.pixel_aspect)) /
                           static_cast<double>(height));
    const std::int64_t w3 = 3 * static_cast<std::int64_t>(width);
    const std::int64_t h4 = 4 * static_cast<std::int64_t>(height);
    float x_scale = base.x_scale;
    float y_scale = base.y_scale;
    // Wider than 4:3 keeps the vertical scale and widens the horizontal view; narrower keeps the
    // horizontal scale. Example: 1920x1080 gives 5760 > 4320, so x_scale = y_scale / 1.7778.
    if (w3 > h4) {
        x_scale = base.y_scale / aspect;
    } else if (w3 < h4) {
        y_scale = aspect * base.x_scale;
    }

    const physics::RotationAxes axes =
        physics::rotation_axes({view.angles[0].to_double(), view.angles[1].to_double(), view.angles[2].to_double()});
    const physics::Vec3 p{static_cast<float>(view.position[0].to_double()),
                          static_cast<float>(view.position[1].to_double()),
                          static_cast<float>(view.position[2].to_double())};
    // The rows -left, up and -forward give camera x to the right, y up and z backward, so the
    // camera looks along forward.
    const auto view_matrix = rendering::view_from_rows(-axes.left, axes.up, -axes.forward, p);

    CameraState camera;
    camera.position = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    camera.view = rendering::narrow(view_matrix);
    Matrix& projection = camera.projection;
    projection[0] = x_scale;
    projection[5] = y_scale;
    projection[10] = -base.z_scale;
    projection[11] = -1.0f;
    projection[14] = base.z_offset;
    Matrix& inverse = camera.inverse_projection;
    // The inverse entries match the perspective terms set just above.
    inverse[0] = 1.0f / x_scale;
    inverse[5] = 1.0f / y_scale;
    inverse[11] = 1.0f / base.z_offset;
    inverse[14] = -1.0f;
    inverse[15] = -base.z_scale / base.z_offset;
    camera.view_projection = rendering::multiply(projection, view_matrix);
    camera.near = static_cast<float>(view.near_plane);
    // The far value repeats the clamp in projection_scales, keeping far at least one unit beyond
    // near.
    camera.far = std::max(camera.near + 1.0f, static_cast<float>(far));
    camera.projection_known = true;
    camera.view_flags = view.flags;
    camera.view_flags_known = view.flags_known;
    // Only an exact 4:3 viewport is reported with the original provenance.
    camera.provenance = w3 == h4 ? rendering::camera_provenance_original : rendering::camera_provenance_expanded;
    return camera;
}

rendering::SourceSkyFrame source_sky_frame(const rendering::SourceSkyBinding& binding, const SourceViewSnapshot& view,
                                           const rendering::CameraState& camera, bool world_shown) {
    rendering::SourceSkyFrame frame;
    constexpr std::uint32_t sky_flag = 0x10000;
    // An invalid frame is returned unless the world is shown, the stage is known and enabled, the
    // sky bit is known and clear, and the camera has a projection.
    if (!world_shown || !binding.stage_known || !binding.stage_enabled || (view.flags_known & sky_flag) == 0 ||
        (view.flags & sky_flag) != 0 || !camera.projection_known)
        return frame;
    if (binding.width == 0) throw std::invalid_argument("Source sky needs its original first-face width");
    // s is one face texel's size at the far distance, 2 far / width. It is rounded to float,
    // converted to the 1024-per-unit integer form with truncation, and converted back. Example:
    // far 4096 and width 256 give s = 32.
    const double texel =
        static_cast<double>(static_cast<float>(static_cast<double>(camera.far) * 2.0 / binding.width)) * 1024.0;
    if (!std::isfinite(texel) || texel < -2147483648.0 || texel > 2147483647.0)
        throw std::out_of_range("Original var conversion exceeds supported signed range");
    const float s = static_cast<float>(static_cast<std::int32_t>(texel)) * 0.0009765625f;

    CameraState sky = camera;
    // The sky camera keeps the near plane but doubles the far plane, so faces centred at distance
    // far fit inside it. The inverse terms and the view-projection are rebuilt to match.
    const float far2 = 2.0f * camera.far;
    const float n = camera.near;
    const float w = far2 / (far2 - n);
    sky.projection[10] = -(2.0f * w - 1.0f);
    sky.projection[14] = -2.0f * n * w;
    sky.inverse_projection[11] = 1.0f / sky.projection[14];
    sky.inverse_projection[15] = sky.projection[10] / sky.projection[14];
    sky.view_projection = rendering::multiply(sky.projection, rendering::widen(sky.view));
    sky.provenance = rendering::sky_camera_provenance;
    frame.camera = sky;

    // The six face orientations are computed once, on first use.
    static const std::array<physics::RotationAxes, 6> face_axes = [] {
        const std::array<physics::Vec3, 6> angles{
            {{0, 0, 0}, {270, 0, 0}, {180, 0, 0}, {90, 0, 0}, {0, 90, -90}, {0, -90, 90}}};
        std::array<physics::RotationAxes, 6> out{};
        for (std::size_t i = 0; i < 6; ++i) out[i] = physics::rotation_axes(angles[i]);
        return out;
    }();
    for (std::size_t i = 0; i < 6; ++i) {
        const physics::RotationAxes& a = face_axes[i];
        rendering::SourceSkyFrameFace& face = frame.faces[i];
        const auto f = [](double v) { return static_cast<float>(v); };
        // Each face faces along forward. Its steps are one texel along left and up, and its centre
        // sits at far distance opposite forward from the camera.
        face.normal = {f(a.forward.x), f(a.forward.y), f(a.forward.z), 0.0f};
        face.first_step = {f(a.left.x * s), f(a.left.y * s), f(a.left.z * s), 0.0f};
        face.second_step = {f(a.up.x * s), f(a.up.y * s), f(a.up.z * s), 0.0f};
        face.centre = {f(camera.position[0] - a.forward.x * camera.far),
                       f(camera.position[1] - a.forward.y * camera.far),
                       f(camera.position[2] - a.forward.z * camera.far), 1.0f};
    }
    frame.valid = true;
    return frame;
}

rendering::CameraState default_hud_camera(int width, int height) {
    // This follows the same 1.005 widening and atan/tan round trip as projection_scales, starting
    // from a fixed value divided by the aspect. The depth, near, far and flag values are fixed.
    if (width <= 0 || height <= 0) throw std::invalid_argument(rendering::validation_message);
    const float aspect = static_cast<float>(static_cast<double>(width) / height);
    const double angle = std::atan(
        static_cast<double>(static_cast<float>(static_cast<double>(1.1597739458084106f / aspect) * 1.005)) * 0.5);
    const float y_scale = 1.0f / std::tan(static_cast<float>(angle + angle) * 0.5f);
    const float x_scale = y_scale / aspect;
    CameraState camera;
    // The eye is at the origin with rows (0,-1,0), (0,0,1) and (-1,0,0).
    const auto view = rendering::view_from_rows({0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 0});
    camera.view = rendering::narrow(view);
    camera.projection[0] = x_scale;
    camera.projection[5] = y_scale;
    camera.projection[10] = -1.0004088878631592f;
    camera.projection[11] = -1.0f;
    camera.projection[14] = -20.43972396850586f;
    camera.inverse_projection[0] = 1.0f / x_scale;
    camera.inverse_projection[5] = 1.0f / y_scale;
    camera.inverse_projection[11] = -0.048924338072538376f;
    camera.inverse_projection[14] = -1.0f;
    camera.inverse_projection[15] = 0.048944342881441116f;
    camera.view_projection = rendering::multiply(camera.projection, view);
    camera.near = 10.2177734375f;
    camera.far = 50000.21875f;
    camera.projection_known = true;
    camera.view_flags = 0;
    camera.view_flags_known = 0x821410;
    camera.provenance = rendering::hud_camera_provenance;
    return camera;
}

std::array<float, 16> source_view_matrix(physics::Vec3 position, physics::Vec3 angles) {
    // The position is rounded to float before building the double-precision view. Unlike
    // source_camera, the third row here is +forward.
    const physics::RotationAxes axes = physics::rotation_axes(angles);
    const physics::Vec3 p{static_cast<float>(position.x), static_cast<float>(position.y),
                          static_cast<float>(position.z)};
    return rendering::narrow(rendering::view_from_rows(-axes.left, axes.up, axes.forward, p));
}

}  // namespace vrel::game

namespace vrel::ui {

std::array<assets::Vertex, 4> original_view_sprite_vertices(float width, float height) {
    const float w = width;
    const float h = height;
    // The UVs are inset half a texel on each edge. Example: width 256 gives u0 = 0.5/256 and u1 =
    // 255.5/256.
    const float u0 = 0.5f / w;
    const float u1 = (w - 0.5f) / w;
    const float v0 = 0.5f / h;
    const float v1 = (h - 0.5f) / h;
    const std::array<float, 3> normal{1.0f, 0.0f, 0.0f};
    // The quad lies in the y-z plane at x = 0, centred, with its normal along +x. The vertex order
    // top-left, top-right, bottom-right, bottom-left suits the indices 0,1,2,0,2,3 used by
    // prepare_source_sky.
    return {{
        {{0.0f, -w / 2, h / 2}, {u0, v0}, normal},
        {{0.0f, w / 2, h / 2}, {u1, v0}, normal},
        {{0.0f, w / 2, -h / 2}, {u1, v1}, normal},
        {{0.0f, -w / 2, -h / 2}, {u0, v1}, normal},
    }};
}

}  // namespace vrel::ui
