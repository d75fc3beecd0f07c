#include "rendering/vulkan/vulkan_ui_rules.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel::rendering {
namespace {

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
            mesh_first = mesh.layer < quad.layer || (mesh.layer == quad.layer && mesh.sequence >= quad.sequence);
        }
        if (mesh_first)
            steps.push_back({UiDrawStep::Kind::mesh, static_cast<std::uint32_t>(m++)});
        else
            steps.push_back({UiDrawStep::Kind::quad, static_cast<std::uint32_t>(q++)});
    }
}

VkRect2D ui_scissor(const ui::Viewport& viewport, std::uint32_t width, std::uint32_t height) {
    const float left = std::floor(viewport.x);
    const float top = std::floor(viewport.y);
    const float right = std::min(static_cast<float>(width), std::ceil(viewport.x + viewport.width));
    const float bottom = std::min(static_cast<float>(height), std::ceil(viewport.y + viewport.height));
    VkRect2D scissor{};
    scissor.offset = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
    scissor.extent = {static_cast<std::uint32_t>(std::max(right - left, 0.0f)),
                      static_cast<std::uint32_t>(std::max(bottom - top, 0.0f))};
    return scissor;
}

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
    block.texture_rect = {0.0f, 0.0f, coordinate_scale[0], coordinate_scale[1]};
    block.overlay_mode = raster_overlay_mode(state);
    block.user_word = mesh.source_flags;
    block.cascade = 1;
    block.alpha = state.blend ? mesh.material->alpha : 1.0f;
    block.alpha_reference = state.alpha_reference;
    return block;
}

}  // namespace vrel::rendering
