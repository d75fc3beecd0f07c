// One frame of the composition: the queued uploads, the scene copy into
// target 0, the interface over it and the final pass into the swapchain image.

#include <cstring>
#include <stdexcept>

#include "rendering/frame_snapshot.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

void image_barrier(VkCommandBuffer command, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED              ? 0
                            : from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT
                                                                           : VK_ACCESS_SHADER_READ_BIT;
    barrier.dstAccessMask =
        to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkPipelineStageFlags source = from == VK_IMAGE_LAYOUT_UNDEFINED ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT
                                        : from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL
                                            ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                            : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    const VkPipelineStageFlags destination = to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL
                                                 ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                                 : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    vrel_active_vulkan_dispatch->vkCmdPipelineBarrier(command, source, destination, 0, 0, nullptr, 0, nullptr, 1,
                                                      &barrier);
}

// Copies a whole one-level image from its staging buffer and leaves it shader-readable.
void upload_image(VkCommandBuffer command, SourceComposite::Impl::Image& image, VkBuffer staging) {
    image_barrier(command, image.handle, image.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {image.width, image.height, 1};
    vrel_active_vulkan_dispatch->vkCmdCopyBufferToImage(command, staging, image.handle,
                                                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(command, image.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    image.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void draw_fullscreen(VkCommandBuffer command, VkPipelineLayout layout, VkPipeline pipeline, VkDescriptorSet set,
                     VkExtent2D extent) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    d.vkCmdDraw(command, 3, 1, 0, 0);
}

void begin_pass(VkCommandBuffer command, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent) {
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    vrel_active_vulkan_dispatch->vkCmdBeginRenderPass(command, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

}  // namespace

void SourceComposite::Impl::prepare_ramp(const OriginalGammaRamps& ramps) {
    const auto& ramp = ramps.use_corrected ? ramps.corrected : ramps.identity;
    if (ramp_uploaded && ramp == uploaded_ramp) return;
    pending_ramp = ramp;
    auto* texels = static_cast<std::uint16_t*>(ramp_staging.mapped);
    for (std::size_t i = 0; i < 256; ++i) {
        texels[i * 4] = ramp[0][i];
        texels[i * 4 + 1] = ramp[1][i];
        texels[i * 4 + 2] = ramp[2][i];
        texels[i * 4 + 3] = 65535;
    }
    ramp_pending = true;
}

void SourceComposite::Impl::record_uploads(VkCommandBuffer command) {
    for (std::uint32_t slot : pending_images) {
        CacheEntry& entry = ui_cache.entries[slot];
        upload_image(command, entry.image, entry.staging.handle);
        ++diagnostics.frame_image_copies;
        diagnostics.frame_upload_bytes += static_cast<std::uint64_t>(entry.image.width) * entry.image.height * 4;
    }
    if (ramp_pending) {
        upload_image(command, ramp_image, ramp_staging.handle);
        ++diagnostics.frame_image_copies;
        diagnostics.frame_upload_bytes += 2048;
    }
}

void SourceComposite::record(const FrameSnapshot& frame, VkCommandBuffer command, VkImageView scene,
                             VkImageLayout scene_layout, VkFramebuffer presentation_framebuffer, VkImageView gbuffer1,
                             VkImageView gbuffer2) {
    Impl& c = *impl_;
    if (c.composed_framebuffer == VK_NULL_HANDLE || c.target0_framebuffer == VK_NULL_HANDLE ||
        scene == VK_NULL_HANDLE || presentation_framebuffer == VK_NULL_HANDLE || command == VK_NULL_HANDLE)
        throw std::runtime_error("Invalid source composition recording inputs");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    c.diagnostics = {};
    c.pending_images.clear();
    c.ramp_pending = false;
    if (frame.ui != nullptr) c.cache_ui_images(*frame.ui);
    if (frame.gamma != nullptr) c.prepare_ramp(*frame.gamma);
    c.record_uploads(command);

    // The scene image into the composed target, over the scene's depth.
    c.write_set(c.pass_sets[0], scene, c.linear_sampler, scene_layout);
    begin_pass(command, c.composed_pass, c.composed_framebuffer, c.extent);
    draw_fullscreen(command, c.context.pipeline_layout, c.copy_pipeline, c.pass_sets[0], c.extent);
    d.vkCmdEndRenderPass(command);
    ++c.diagnostics.post_passes;

    // Post-processing over the composed image.
    Output output{c.composed.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0};
    if (c.postprocess != nullptr) {
        output = c.postprocess(c.postprocess_user, frame, command, c.composed.view, gbuffer1, gbuffer2);
        if (output.view == VK_NULL_HANDLE ||
            (output.layout != VK_IMAGE_LAYOUT_GENERAL && output.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL))
            throw std::runtime_error("Native quality returned invalid composition output");
        c.diagnostics.post_passes += output.passes;
    }

    // The post-processed image into target 0.
    c.write_set(c.pass_sets[4], output.view, c.linear_sampler, output.layout);
    begin_pass(command, c.offscreen_pass, c.target0_framebuffer, c.extent);
    draw_fullscreen(command, c.context.pipeline_layout, c.target_copy_pipeline, c.pass_sets[4], c.extent);
    d.vkCmdEndRenderPass(command);
    ++c.diagnostics.post_passes;

    if (frame.ui != nullptr && !frame.ui->quads.empty()) {
        begin_pass(command, c.hud_pass, c.hud_framebuffer, c.extent);
        c.draw_ui(command, *frame.ui);
        d.vkCmdEndRenderPass(command);
    }

    // Target 0 into the swapchain image, through the gamma ramp when the frame has one.
    c.write_set(c.pass_sets[5], c.target0.view, c.linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    begin_pass(command, c.presentation_pass, presentation_framebuffer, c.extent);
    draw_fullscreen(command, c.context.pipeline_layout,
                    frame.gamma != nullptr ? c.gamma_pipeline : c.present_copy_pipeline, c.pass_sets[5], c.extent);
    d.vkCmdEndRenderPass(command);
    ++c.diagnostics.post_passes;
    if (frame.gamma != nullptr) ++c.diagnostics.gamma_passes;
}

void SourceComposite::submitted() {
    Impl& c = *impl_;
    for (std::uint32_t slot : c.pending_images) {
        Impl::CacheEntry& entry = c.ui_cache.entries[slot];
        entry.uploaded = true;
        entry.revision = entry.pending_revision;
    }
    c.pending_images.clear();
    if (c.ramp_pending) {
        c.ramp_uploaded = true;
        c.uploaded_ramp = c.pending_ramp;
    }
    c.ramp_pending = false;
}

}  // namespace vrel::rendering
