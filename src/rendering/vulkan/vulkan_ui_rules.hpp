#pragma once

// The rules of the composition's user-interface draws that need no device:
// the order in which quads and HUD meshes are drawn, the scissor of the
// fitted canvas and the push constants of a quad and of a mesh.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/gpu_image.hpp"
#include "rendering/material_state.hpp"
#include "rendering/vulkan/vulkan_raster_rules.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {

struct UiDrawStep {
    enum class Kind : std::uint8_t { quad, mesh };
    Kind kind = Kind::quad;
    std::uint32_t index = 0;
    friend bool operator==(const UiDrawStep&, const UiDrawStep&) = default;
};

// Fills `steps` with both lists merged: by layer ascending, then sequence
// descending, a mesh before a quad of the same layer and sequence. Throws
// std::runtime_error when either list is out of that order.
void ui_draw_sequence(std::span<const ui::ImageQuad> quads, std::span<const ui::OverlayMesh> meshes,
                      std::vector<UiDrawStep>& steps);

// The scissor around the fitted canvas, within the W x H extent.
VkRect2D ui_scissor(const ui::Viewport& viewport, std::uint32_t width, std::uint32_t height);

// The Vulkan form of a GPU image format: the format, its block edge in
// texels, the bytes of one block and the staging alignment of a level.
struct UiGpuFormat {
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t block_edge = 1;
    std::uint32_t block_bytes = 4;
    std::uint32_t staging_alignment = 4;
};
// Throws std::runtime_error for a value outside the six formats.
UiGpuFormat ui_gpu_format(assets::GpuImageFormat format);

// The size a GPU image stands for: the content of a fitted image that does
// not fill its surface (flagged, with the surface as the nominal size),
// else the image itself.
struct UiLogicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t nominal_width = 0;
    std::uint32_t nominal_height = 0;
    bool flagged = false;
};
UiLogicalSize ui_logical_size(const assets::GpuImage& image);

// Where each level of a GPU image starts in its staging buffer, and the
// buffer's size; validates the level chain, pitches and storage ranges.
struct GpuLevelLayout {
    std::vector<std::uint64_t> offsets;
    std::uint64_t total = 0;
};
GpuLevelLayout gpu_level_layout(const assets::GpuImage& image);

// A quad's block: the unit quad mapped onto the rotated rectangle in clip
// space, its colour and its texture rectangle scaled by the slot's
// coordinate scale.
RasterPushConstants ui_quad_push_constants(const ui::ImageQuad& quad, const ui::Viewport& viewport, std::uint32_t width,
                                           std::uint32_t height, const std::array<float, 2>& coordinate_scale);

// A HUD mesh's block, from the pass-0 raster state of its material.
RasterPushConstants ui_mesh_push_constants(const ui::OverlayMesh& mesh, const RasterState& state,
                                           const std::array<float, 2>& coordinate_scale);

}  // namespace vrel::rendering
