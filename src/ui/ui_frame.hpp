#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/vertex.hpp"

namespace vrel::rendering {
struct NativeMaterialState;
struct SourceLightingUniforms;
}  // namespace vrel::rendering

// The values through which the user interface meets the rest of the
// runtime: the composed frame both renderers draw, one update's menu input
// and the placement of the canvas in a drawable. All positions are canvas
// units, x to the right, y downward.
namespace vrel::ui {

// One textured rectangle. Frames are drawn by layer ascending, then sequence
// descending, then in the order of appending.
struct ImageQuad {
    std::uint32_t image = 0;  // image slot
    float x = 0.0f;           // top-left corner of the unrotated rectangle
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float u_start = 0.0f;  // texture coordinates at the top-left corner
    float v_start = 0.0f;
    float u_end = 0.0f;  // at the bottom-right corner; start > end mirrors
    float v_end = 0.0f;
    std::array<float, 4> color{};  // multiplied with the texture colour
    float rotation = 0.0f;         // radians about the centre
    bool smooth = false;           // linear filtering; false: nearest
    std::int32_t layer = 0;
    std::uint32_t sequence = 0;
};

// One posed 3D mesh drawn among the quads (the HUD's fill gauge and needle).
struct OverlayMesh {
    std::span<const assets::Vertex> vertices;
    std::span<const std::uint32_t> indices;   // triangle list, a multiple of 3
    std::array<float, 16> model_to_view{};    // column-major
    std::array<float, 16> view_projection{};  // column-major, the HUD camera
    std::uint32_t image = 0;
    std::uint64_t pose_revision = 0;  // changes whenever `vertices` change
    std::int32_t layer = 0;
    const rendering::NativeMaterialState* material = nullptr;
    const rendering::SourceLightingUniforms* lighting = nullptr;
    std::uint32_t source_flags = 0;  // passed unchanged to the Vulkan mesh shader
    std::uint8_t cull = 0;           // 1 none, 2 clockwise, 3 counter-clockwise
    bool smooth = true;
    float color_multiplier = 1.0f;  // exactly 1.0 or 2.0
    std::uint32_t sequence = 0;
    bool effect = false;  // draw the material's effect technique and passes
};

// One composition. The spans point into the interface's own storage and stay
// valid until its next composition; the image lists keep their addresses and
// lengths for the interface's whole life, and an image's contents change only
// with its revision.
struct UiFrame {
    std::span<const assets::Image> images;
    std::span<const ImageQuad> quads;  // in drawing order
    float canvas_width = 640.0f;
    float canvas_height = 480.0f;
    std::span<const std::uint64_t> revisions;
    std::span<const OverlayMesh> meshes;
    bool world_visible = true;
    std::span<const OverlayMesh> prepared_meshes;
    std::span<const assets::GpuImage* const> gpu_images;  // null: a live image, uploaded from its pixels
};

// One update's pointer and keys. The run loop clears the presses after every
// update, so each press is seen by exactly one update.
struct MenuInput {
    float x = 0.0f;  // last pointer position
    float y = 0.0f;
    bool inside = false;  // that position lies on the canvas
    bool pressed = false;
    bool released = false;
    bool held = false;
    bool pointer_enabled = false;  // set by the session before each pass
    bool tab = false;
    bool shift = false;  // held, not pressed
    bool enter = false;
    bool left = false;
    bool right = false;
    bool escape = false;
    bool escape_released = false;
};

// Which of the update's two input passes runs; the second sees no key presses.
enum class UiPass : std::uint32_t { First = 0, Second = 1 };

// The canvas placed in a drawable, keeping its aspect ratio; all zeros when
// there is no valid placement.
struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float scale = 0.0f;  // drawable units per canvas unit

    // The largest centred rectangle of the canvas's aspect ratio.
    static Viewport fit(int drawable_width, int drawable_height, float canvas_width, float canvas_height);
    // A drawable position in canvas units; false, leaving the outputs alone,
    // outside the rectangle (whose right and bottom edges are outside).
    bool map(float px, float py, float& cx, float& cy) const;
};

}  // namespace vrel::ui
