// The shadow cascades of one frame: fitted to the camera and the source
// game's sun, written into the record the scene pass samples, and drawn as
// one depth-only pass per cascade by the scene's callback.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_lighting.hpp"
#include "rendering/vulkan/quality_passes_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// The directional sun of the lighting state, or null.
const VrelSourceLight* directional_sun(const SourceLightingState& lighting) {
    // sun_slot is 1-based with 0 meaning none. It must lie within light_count and within the eight
    // light entries, so a light_count of 10 with slot 9 is refused.
    const std::uint32_t slot = lighting.sun_slot;
    if (!lighting.sun_known || slot == 0 || slot > std::min<std::uint32_t>(lighting.light_count, 8)) return nullptr;
    const VrelSourceLight& light = lighting.lights[slot - 1];
    // Only a light whose fourth directionType word is exactly 3 and whose third coneEnabled word
    // is positive is returned. The negated comparison also turns away NaN.
    if (light.directionType[3] != 3.0f || !(light.coneEnabled[2] > 0.0f)) return nullptr;
    return &light;
}

// Returns the length of the bounds box's diagonal, computed in double: a box 3 by 4 by 0 gives 5.
// Invalid bounds give 0.
float scene_extent(const RenderScene& scene) {
    if (!scene.bounds_valid) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(scene.bounds_max[i]) - scene.bounds_min[i];
        sum += d * d;
    }
    return static_cast<float>(std::sqrt(sum));
}

}  // namespace

// Resets the record and the frame's shadow fields on every call, so a frame without shadows
// uploads zeros rather than the previous frame's cascades. The record is copied to the mapped
// buffer before any cascade is drawn, and each cascade's draw receives the same matrix that was
// uploaded.
void QualityPasses::Impl::record_shadow(VkCommandBuffer command, const FrameSnapshot& snapshot,
                                        const SourceLightingState& lighting, void* user, ShadowDraw draw) {
    shadow_record = {};
    frame.shadow_cascades = 0;
    frame.shadow_size = 0;
    // The source game's own shadow textures are the shadows: nothing to draw or bind.
    if (snapshot.scene != nullptr && snapshot.scene->source_profile[assets::SourceSelector::stq] != 0) {
        // Even on this early return the zeroed record is uploaded, so the scene pass sees no
        // cascades. No layout transition or draw happens.
        if (shadow_buffer.mapped != nullptr) std::memcpy(shadow_buffer.mapped, &shadow_record, shadow_record_bytes);
        return;
    }

    std::uint32_t count = 0;
    const VrelSourceLight* sun = directional_sun(lighting);
    const CameraState& camera = snapshot.camera;
    // If any condition fails, count stays 0. The zero record is still uploaded and the shadow map
    // still receives its layout transition.
    if (settings.shadow_cascades > 0 && shadow_map.image != VK_NULL_HANDLE && draw != nullptr && sun != nullptr &&
        camera.projection_known) {
        // A singular view-projection makes the inverse empty, and the frame then has no shadows.
        if (const auto inverse = gauss_jordan_inverse(camera.view_projection)) {
            const float extent = snapshot.scene != nullptr ? scene_extent(*snapshot.scene) : 0.0f;
            // The source engine's X, Z, Y are the native x, y, z.
            const std::array<float, 3> direction{sun->directionType[0], sun->directionType[2], sun->directionType[1]};
            // The count is capped at 4 to match the record's four matrix slots.
            const quality::ShadowCascades cascades = quality::build_shadow_cascades(
                *inverse, direction, camera.near, camera.far, -1.0f, 1.0f, std::min(settings.shadow_cascades, 4u),
                shadow_resolution, 1.0f, extent, false);
            if (cascades.valid) {
                shadow_record = shadow_cascade_record(cascades, camera, direction, shadow_resolution);
                count = cascades.count;
                frame.shadow_cascades = count;
                frame.shadow_size = shadow_resolution;
            }
        }
    }
    // The upload happens on every path that reaches here, whether or not the cascades were valid.
    if (shadow_buffer.mapped != nullptr) std::memcpy(shadow_buffer.mapped, &shadow_record, shadow_record_bytes);
    // Without a shadow map the condition above already kept count at 0, so only the upload was
    // needed.
    if (shadow_map.image == VK_NULL_HANDLE) return;

    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // The transition covers all cascade_layers layers, so every layer is bindable even when fewer
    // cascades are drawn. The flag keeps it to once per map, which avoids discarding contents from
    // UNDEFINED again.
    if (!shadow_layout_ready) {
        // Once per shadow map, so that the scene pass can always bind it.
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = shadow_map.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, cascade_layers};
        d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        shadow_layout_ready = true;
    }
    const VkExtent2D extent{shadow_resolution, shadow_resolution};
    for (std::uint32_t c = 0; c < count; ++c) {
        // Each cascade's pass clears its depth to 1, the far value of the 0-to-1 viewport range.
        const VkClearValue clear{.depthStencil = {1.0f, 0}};
        VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        begin.renderPass = shadow_pass;
        begin.framebuffer = cascade_framebuffers[c];
        begin.renderArea = {{0, 0}, extent};
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        d.vkCmdBeginRenderPass(command, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport viewport{
            0.0f, 0.0f, static_cast<float>(shadow_resolution), static_cast<float>(shadow_resolution), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, extent};
        d.vkCmdSetViewport(command, 0, 1, &viewport);
        d.vkCmdSetScissor(command, 0, 1, &scissor);
        std::array<float, 16> matrix{};
        // The matrix is read back from the record, so the depth drawn and the depth sampled use
        // identical values.
        std::memcpy(matrix.data(), &shadow_record.words[shadow_record_word::matrices + c * 16], sizeof(matrix));
        draw(user, command, c, matrix, shadow_pass, extent);
        d.vkCmdEndRenderPass(command);
    }
}

}  // namespace vrel::rendering
