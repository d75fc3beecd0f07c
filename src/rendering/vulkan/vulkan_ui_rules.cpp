/*
 * Computes the device-free parts of user-interface drawing: a merged draw order for image quads
 * and HUD meshes, a whole-pixel scissor for the fitted canvas, the Vulkan format and block
 * geometry of each GPU image format, staging offsets for an image's level chain, and the
 * push-constant blocks of a quad or mesh. The functions share no state. gpu_level_layout takes its
 * block sizes from ui_gpu_format. Invalid input throws std::runtime_error.
 */
#include "rendering/vulkan/vulkan_ui_rules.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel::rendering {
namespace {

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Passes when each neighbouring pair has layer ascending and, within a layer, sequence descending;
// equal pairs count as ordered, and empty or single lists always pass. Example: (0, 9), (0, 4),
// (1, 7) passes, while (0, 4), (0, 9) fails.
template <typename Node>
bool source_node_ordered(std::span<const Node> nodes) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const Node& before = nodes[i - 1];
        const Node& after = nodes[i];
        if (after.layer < before.layer || (after.layer == before.layer && after.sequence > before.sequence))
            return false;
    }
    return true;
}

}  // namespace

// A single merge pass over two already-ordered lists, so each index appears exactly once and in
// its own list's order; steps is cleared first, dropping any earlier contents.
void ui_draw_sequence(std::span<const ui::ImageQuad> quads, std::span<const ui::OverlayMesh> meshes,
                      std::vector<UiDrawStep>& steps) {
    if (!source_node_ordered(quads)) throw std::runtime_error("Original UI quads are not source-node ordered");
    if (!source_node_ordered(meshes)) throw std::runtime_error("Original HUD meshes are not source-node ordered");
    steps.clear();
    std::size_t q = 0;
    std::size_t m = 0;
    while (q < quads.size() || m < meshes.size()) {
        bool mesh_first = q == quads.size();
        if (!mesh_first && m < meshes.size()) {
            const ui::OverlayMesh& mesh = meshes[m];
            const ui::ImageQuad& quad = quads[q];
            // A mesh goes first on a lower layer, or on an equal layer with an equal or higher
            // sequence. Example: mesh (2, 5) against quad (2, 5) gives the mesh first, but mesh
            // (2, 3) against quad (2, 5) gives the quad first.
            mesh_first = mesh.layer < quad.layer || (mesh.layer == quad.layer && mesh.sequence >= quad.sequence);
        }
        if (mesh_first)
            steps.push_back({UiDrawStep::Kind::mesh, static_cast<std::uint32_t>(m++)});
        else
            steps.push_back({UiDrawStep::Kind::quad, static_cast<std::uint32_t>(q++)});
    }
}

// Rounds the canvas outward to whole pixels and clips only its right and bottom edges. Example: x
// 10.4 and width 100.2 in a 100-wide target give left 10, right min(100, 111) = 100 and width 90.
VkRect2D ui_scissor(const ui::Viewport& viewport, std::uint32_t width, std::uint32_t height) {
    const float left = std::floor(viewport.x);
    const float top = std::floor(viewport.y);
    const float right = std::min(static_cast<float>(width), std::ceil(viewport.x + viewport.width));
    const float bottom = std::min(static_cast<float>(height), std::ceil(viewport.y + viewport.height));
    VkRect2D scissor{};
    scissor.offset = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
    // A canvas that starts past the right or bottom edge would get a negative size, so the size is
    // clamped to zero.
    scissor.extent = {static_cast<std::uint32_t>(std::max(right - left, 0.0f)),
                      static_cast<std::uint32_t>(std::max(bottom - top, 0.0f))};
    return scissor;
}

UiGpuFormat ui_gpu_format(assets::GpuImageFormat format) {
    // Indexed by the enum's integer value, so the rows must follow the enum's order. The
    // block-compressed rows use 4x4 blocks of 8 or 16 bytes and align staging to the block size.
    static constexpr std::array<UiGpuFormat, 6> formats{{
        {VK_FORMAT_R8G8B8A8_UNORM, 1, 4, 4},
        {VK_FORMAT_R5G6B5_UNORM_PACK16, 1, 2, 4},
        {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 1, 2, 4},
        {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 8, 8},
        {VK_FORMAT_BC2_UNORM_BLOCK, 4, 16, 16},
        {VK_FORMAT_BC3_UNORM_BLOCK, 4, 16, 16},
    }};
    const auto value = static_cast<std::uint32_t>(format);
    if (value >= formats.size()) throw std::runtime_error("Unknown source UI GPU image format");
    return formats[value];
}

UiLogicalSize ui_logical_size(const assets::GpuImage& image) {
    UiLogicalSize size{image.width, image.height, image.width, image.height, false};
    // A fitted image whose content does not fill its surface is addressed in
    // the content's part of it.
    if (image.derivation && !image.derivation->fills_surface) {
        size.width = image.derivation->content_width;
        size.height = image.derivation->content_height;
        size.flagged = true;
    }
    return size;
}

GpuLevelLayout gpu_level_layout(const assets::GpuImage& image) {
    if (!assets::is_known_gpu_format(image.format)) fail("Unknown source UI GPU image format");
    // Only single-face images with 1 to 32 levels pass, and 32 halvings reach 1x1 from any 32-bit
    // size.
    if (image.width == 0 || image.height == 0 || image.faces != 1 || image.levels.empty() || image.levels.size() > 32)
        fail("Invalid original UI GPU image");
    const UiGpuFormat format = ui_gpu_format(image.format);
    GpuLevelLayout layout;
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    for (std::size_t k = 0; k < image.levels.size(); ++k) {
        const assets::GpuImageLevel& level = image.levels[k];
        // Each later level halves both sides, never going below 1, and a chain that has already
        // reached 1x1 may not continue. Example: 5x3 gives 2x1 and then 1x1, so a fourth level
        // fails.
        if (k > 0) {
            if (w == 1 && h == 1) fail("Source GPU image has excess levels");
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        if (level.width != w || level.height != h) fail("Invalid original UI GPU image");
        // Partial blocks round up. Example: a 5x3 BC1 level has 2 columns and 1 row of 8-byte
        // blocks, which is 16 bytes per row and 16 in all.
        const std::uint64_t columns = (w + format.block_edge - 1) / format.block_edge;
        const std::uint64_t rows = (h + format.block_edge - 1) / format.block_edge;
        const std::uint64_t row_bytes = columns * format.block_bytes;
        if (rows != 0 && row_bytes > UINT64_MAX / rows) fail("Source GPU image byte-count overflow");
        const std::uint64_t bytes = row_bytes * rows;
        // Levels must be tightly packed and lie wholly inside storage; the range test subtracts
        // from the storage size instead of adding to the offset, so it cannot wrap.
        if (level.row_pitch != row_bytes || level.byte_length != bytes || level.face_stride != bytes ||
            level.byte_offset > image.storage.size() || bytes > image.storage.size() - level.byte_offset)
            fail("Invalid original UI GPU image level/pitch");
        const std::uint64_t alignment = format.staging_alignment;
        if (layout.total > UINT64_MAX - (alignment - 1)) fail("Source GPU image staging overflow");
        // Rounds the running total up to the alignment. Example: after the 16-byte 5x3 BC1 level,
        // the 8-byte 2x1 level starts at 16 and the total becomes 24.
        const std::uint64_t offset = (layout.total + alignment - 1) / alignment * alignment;
        if (offset > UINT64_MAX - bytes) fail("Source GPU image staging overflow");
        layout.offsets.push_back(offset);
        layout.total = offset + bytes;
    }
    return layout;
}

// The first column maps unit x onto the rotated, scaled width and the second maps unit y onto the
// height. Each component is divided by its own extent axis, so the rotation happens in pixels
// before the conversion to clip units.
RasterPushConstants ui_quad_push_constants(const ui::ImageQuad& quad, const ui::Viewport& viewport, std::uint32_t width,
                                           std::uint32_t height, const std::array<float, 2>& coordinate_scale) {
    const float scale = viewport.scale;
    const auto extent_w = static_cast<float>(width);
    const auto extent_h = static_cast<float>(height);
    const float c = std::cos(quad.rotation);
    const float s = std::sin(quad.rotation);
    const float w = quad.width * scale;
    const float h = quad.height * scale;
    const float a = 2.0f * c * w / extent_w;
    const float b = 2.0f * s * w / extent_h;
    const float d = -2.0f * s * h / extent_w;
    const float e = 2.0f * c * h / extent_h;
    // The unit quad's centre (0.5, 0.5) lands on the quad's centre.
    const float tx = 2.0f * ((quad.x + quad.width / 2.0f) * scale + viewport.x) / extent_w - 1.0f - (a + d) / 2.0f;
    const float ty = 2.0f * ((quad.y + quad.height / 2.0f) * scale + viewport.y) / extent_h - 1.0f - (b + e) / 2.0f;
    RasterPushConstants block;
    // Column-major 4x4 with the translation in elements 12 and 13; z passes through unchanged.
    block.model = {a, b, 0.0f, 0.0f, d, e, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, tx, ty, 0.0f, 1.0f};
    block.tint = quad.color;
    block.texture_rect = {quad.u_start * coordinate_scale[0], quad.v_start * coordinate_scale[1],
                          quad.u_end * coordinate_scale[0], quad.v_end * coordinate_scale[1]};
    return block;
}

RasterPushConstants ui_mesh_push_constants(const ui::OverlayMesh& mesh, const RasterState& state,
                                           const std::array<float, 2>& coordinate_scale) {
    RasterPushConstants block;
    block.model = mesh.model_to_view;
    block.tint = mesh.material->ambient;
    // The mesh samples its whole texture, scaled by the slot's coordinate scale.
    block.texture_rect = {0.0f, 0.0f, coordinate_scale[0], coordinate_scale[1]};
    block.overlay_mode = raster_overlay_mode(state);
    block.user_word = mesh.source_flags;
    block.cascade = 1;
    // Material alpha applies only when the state blends; otherwise the mesh is drawn at alpha 1.
    block.alpha = state.blend ? mesh.material->alpha : 1.0f;
    block.alpha_reference = state.alpha_reference;
    return block;
}

}  // namespace vrel::rendering
