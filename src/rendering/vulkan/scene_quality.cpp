// The scene's side of the quality passes: which shadows the frame may draw,
// the settings the passes are prepared with, and the composition's
// post-processing hook that runs their chain.

#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {

namespace {

// A scene has authored shadows when its source profile has a nonzero stq entry. A null scene never
// does.
bool authored_shadows(const RenderScene* scene) {
    return scene != nullptr && scene->source_profile[assets::SourceSelector::stq] != 0;
}

}  // namespace

// The source game's own shadow textures or ray-traced shadows leave no work
// for the cascades.
quality::ResolvedGraphics VulkanScene::Impl::quality_copy(const quality::ResolvedGraphics& graphics) const {
    quality::ResolvedGraphics copy = graphics;
    // rt_enabled bit value 2 marks ray-traced shadows; for example, rt_enabled = 3 turns the
    // cascades off here.
    if (authored_shadows(prepared_scene) || (diagnostics.rt_enabled & 2) != 0) {
        // All three fields are cleared, so the passes are prepared with no cascades and no map
        // size, not only with shadows off.
        copy.shadows = quality::ShadowQuality::off;
        copy.shadow_cascades = 0;
        copy.shadow_size = 0;
    }
    return copy;
}

bool VulkanScene::Impl::raster_shadows_active() const {
    // Applies the same two conditions as quality_copy, and also requires quality passes that have
    // created both a shadow view and a shadow uniform buffer.
    return !authored_shadows(prepared_scene) && (diagnostics.rt_enabled & 2) == 0 && quality_passes != nullptr &&
           quality_passes->shadow_view() != VK_NULL_HANDLE && quality_passes->shadow_uniform_buffer() != VK_NULL_HANDLE;
}

SourceComposite::Output VulkanScene::Impl::postprocess(void* context, const FrameSnapshot& frame,
                                                       VkCommandBuffer command, VkImageView scene, VkImageView gbuffer1,
                                                       VkImageView gbuffer2) {
    (void)gbuffer1;
    // context must be this Impl, passed through the composition's void pointer.
    auto& self = *static_cast<VulkanScene::Impl*>(context);
    // Without quality passes, the scene view is returned unchanged, already in shader-read layout,
    // with zero passes.
    if (self.quality_passes == nullptr) return {scene, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0};
    const VulkanRasterTarget::Image& depth = self.raster_target->resolved[VulkanRasterTarget::depth_slot];
    // The depth image moves to a read-only layout only when the target's depth can be sampled and
    // SSAO is on. The barrier waits on the depth reads and writes of both fragment-test stages.
    if (self.raster_target->depth_sampled && self.frame_graphics.ssao) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask =
            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = depth.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        vrel_active_vulkan_dispatch->vkCmdPipelineBarrier(
            command, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    }
    const QualityPasses::PostResult result = self.quality_passes->record_post(
        command, scene, depth.view, gbuffer2, frame.camera, self.frame_globals, self.configured_graphics.internal_hdr);
    // The caller receives the view and layout of the image the post chain produced, along with the
    // number of passes recorded.
    return {result.view, result.layout, result.passes};
}

}  // namespace vrel::rendering
