#pragma once

// The source engine's VIEW as a renderer camera for any viewport, the sky cube
// of a view, the fixed HUD and inspection cameras and the shared view helpers.
// Renderer matrices are column-major for column vectors with OpenGL's -1..1 depth.

#include <array>
#include <cstdint>
#include <string_view>

#include "assets/vertex.hpp"
#include "game/source_view.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::rendering {
struct RenderScene;
struct SourceSkyBinding;
}  // namespace vrel::rendering

namespace vrel::rendering {

struct CameraState {
    std::array<float, 16> view_projection{};
    std::string_view provenance;
    std::array<float, 3> position{};
    std::array<float, 16> view{};
    std::array<float, 16> projection{};
    std::array<float, 16> inverse_projection{};
    float near = 0.0f;
    float far = 0.0f;
    bool projection_known = false;
    std::uint32_t view_flags = 0;
    std::uint32_t view_flags_known = 0;
};

struct SourceSkyFrameFace {
    std::array<float, 4> normal{};
    std::array<float, 4> first_step{};
    std::array<float, 4> second_step{};
    std::array<float, 4> centre{};
};

struct SourceSkyFrame {
    CameraState camera;
    std::array<SourceSkyFrameFace, 6> faces{};
    bool valid = false;
};

inline constexpr std::string_view camera_provenance_original =
    "captured source VIEW pose/aperture and effective clipping; original 640x480 projection";
inline constexpr std::string_view camera_provenance_expanded =
    "captured source VIEW pose/aperture and effective clipping; original 640x480 projection with modern Hor+/Vert+ "
    "expansion";
inline constexpr std::string_view sky_camera_provenance =
    "captured selected world VIEW; original declared CUBE stage with doubled far clipping";
inline constexpr std::string_view inspection_placeholder_provenance =
    "native Z-up orthographic inspection camera; not the original game camera";

CameraState inspection_camera(const RenderScene& scene, int width, int height);

// The projection's x and y scales and its z scale and offset.
struct ProjectionScales {
    float x_scale = 0.0f;
    float y_scale = 0.0f;
    float z_scale = 0.0f;
    float z_offset = 0.0f;
};
namespace detail {
// Throws std::invalid_argument unless the perspective inputs are usable.
void validate(double arc, double near, double far, double pixel_aspect, int width, int height);
ProjectionScales projection_scales(double arc, double near, double far, double pixel_aspect, int width, int height);
}  // namespace detail

}  // namespace vrel::rendering

namespace vrel::game {

rendering::CameraState source_camera(const SourceViewSnapshot& view, int width, int height);
rendering::SourceSkyFrame source_sky_frame(const rendering::SourceSkyBinding& binding, const SourceViewSnapshot& view,
                                           const rendering::CameraState& camera, bool world_shown);
rendering::CameraState default_hud_camera(int width, int height);
// The source engine's own left-handed view: rows -Y, Z, +X of the rotation axes.
std::array<float, 16> source_view_matrix(physics::Vec3 position, physics::Vec3 angles);

}  // namespace vrel::game

namespace vrel::ui {

// A view-facing quad in the plane x = 0, sampled half a texel inside its border.
std::array<assets::Vertex, 4> original_view_sprite_vertices(float width, float height);
// The quad's two triangles.
inline constexpr std::array<std::uint32_t, 6> original_view_sprite_indices{2, 1, 0, 3, 2, 0};

}  // namespace vrel::ui
