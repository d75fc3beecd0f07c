// One frame of the composition: the caches, meshes, particles, ramp and bloom
// targets brought up to date, their queued uploads, the frame through the
// source bloom into target 0, the interface over it and the final pass into
// the swapchain image.

#include <cstring>
#include <stdexcept>

#include "rendering/frame_snapshot.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
// One full-screen triangle with the full-screen push block.
void draw_fullscreen(VkCommandBuffer command, VkPipelineLayout layout, VkPipeline pipeline, VkDescriptorSet set,
                     VkExtent2D extent) {
    // Covers the whole extent with a viewport at depth 0..1 and a matching scissor. It binds the
    // set at index 0, pushes a default-constructed RasterPushConstants to both stages, and draws
    // three vertices without binding any vertex buffer.
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    const RasterPushConstants block;
    d.vkCmdPushConstants(command, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(block),
                         &block);
    d.vkCmdDraw(command, 3, 1, 0, 0);
}

// Starts a pass over the whole extent with no clear values. Any pass begun here therefore must not
// clear attachments on load, because Vulkan requires a clear value for each attachment that is
// cleared.
void begin_pass(VkCommandBuffer command, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent) {
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    vrel_active_vulkan_dispatch->vkCmdBeginRenderPass(command, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

// Picks the corrected or identity ramp. It does nothing only when that exact ramp has already been
// submitted. A ramp that is pending but not yet submitted is written and queued again.
void SourceComposite::Impl::prepare_ramp(const OriginalGammaRamps& ramps) {
    const auto& ramp = ramps.use_corrected ? ramps.corrected : ramps.identity;
    if (ramp_uploaded && ramp == uploaded_ramp) return;
    pending_ramp = ramp;
    auto* texels = static_cast<std::uint16_t*>(ramp_staging.mapped);
    // Writes 256 texels of four 16-bit channels, with alpha fixed at full. 256 × 4 × 2 = 2048
    // bytes, which matches upload.bytes below.
    for (std::size_t i = 0; i < 256; ++i) {
        texels[i * 4] = ramp[0][i];
        texels[i * 4 + 1] = ramp[1][i];
        texels[i * 4 + 2] = ramp[2][i];
        texels[i * 4 + 3] = 65535;
    }
    Upload upload;
    upload.target = &ramp_image;
    upload.source = ramp_staging.handle;
    upload.region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    upload.region.imageExtent = {256, 1, 1};
    upload.bytes = 2048;
    pending_uploads.push_back(upload);
    // ramp_pending is cleared by every reset_frame, so this stays true on every prepare until a
    // submitted() sets ramp_uploaded.
    const bool first = !ramp_uploaded && !ramp_pending;
    ramp_pending = true;
    // Every set names the ramp from its first upload on.
    if (first) rewrite_sets();
}

// Forgets whatever an earlier preparation queued: nothing of it was submitted.
void SourceComposite::Impl::reset_frame() noexcept {
    pending_uploads.clear();
    prepared = false;
    uploads_recorded = false;
    // Clearing the pending flags stops submitted() from committing revisions or keys whose uploads
    // were discarded here.
    for (Cache* cache : {&ui_cache, &effect_cache})
        for (CacheEntry& entry : cache->entries) entry.pending = false;
    for (UiMesh& mesh : ui_meshes) mesh.pending = false;
    effects_pending = false;
    ramp_pending = false;
}

// Reset comes first so uploads left by an unsubmitted earlier prepare are not recorded twice. The
// order ui, effects, ramp, bloom is the order of pending_uploads. On any throw the partial queue
// is dropped before the exception propagates.
void SourceComposite::Impl::prepare_frame(const FrameSnapshot& frame) {
    reset_frame();
    try {
        if (frame.ui != nullptr) {
            cache_images(ui_cache, frame.ui->images, frame.ui->revisions, true, true, frame.ui->gpu_images);
            prepare_ui_meshes(*frame.ui);
        }
        if (frame.effects != nullptr) prepare_effects(*frame.effects);
        if (frame.gamma != nullptr) prepare_ramp(*frame.gamma);
        if (frame.bloom != nullptr) prepare_bloom(*frame.bloom);
    } catch (...) {
        reset_frame();
        throw;
    }
}

// Rewrites every interface set (linear and nearest), every effect set, and the sets of meshes that
// have a pool and a texture index of zero or more.
void SourceComposite::Impl::rewrite_sets() {
    for (CacheEntry& entry : ui_cache.entries) {
        write_set(entry.linear_set, entry.image.view, linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        write_set(entry.nearest_set, entry.image.view, nearest_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    for (CacheEntry& entry : effect_cache.entries)
        write_set(entry.linear_set, entry.image.view, effect_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    for (UiMesh& mesh : ui_meshes)
        if (mesh.pool != VK_NULL_HANDLE && mesh.texture >= 0) write_mesh_sets(mesh);
}

// The queued copies in order: one barrier into the transfer layout when the
// copies move to another image, one back to shader reads when they leave it,
// and one barrier after each buffer copy.
void SourceComposite::Impl::record_uploads(VkCommandBuffer command) {
    // tracked is the image currently in TRANSFER_DST_OPTIMAL. It is moved back to shader reads
    // whenever the copies move on to another image.
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Image* tracked = nullptr;
    // Coming from UNDEFINED, the barrier waits on nothing (top of pipe, no access). From an
    // earlier layout it waits on fragment-shader reads. Going back, transfer writes are made
    // visible to fragment-shader reads. The barrier covers every mip level of layer 0.
    const auto transition = [&](Image& image, VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        const bool undefined = from == VK_IMAGE_LAYOUT_UNDEFINED;
        const bool to_transfer = to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcAccessMask =
            to_transfer ? (undefined ? 0 : VK_ACCESS_SHADER_READ_BIT) : VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = to_transfer ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image.handle;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, image.levels, 0, 1};
        const VkPipelineStageFlags source =
            to_transfer ? (undefined ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT)
                        : VK_PIPELINE_STAGE_TRANSFER_BIT;
        const VkPipelineStageFlags destination =
            to_transfer ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        d.vkCmdPipelineBarrier(command, source, destination, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    };
    // Consecutive uploads to the same image share one pair of transitions. For example, three mip
    // copies of one texture cost two barriers, not six.
    for (const Upload& upload : pending_uploads) {
        if (upload.target != nullptr) {
            if (upload.target != tracked) {
                if (tracked != nullptr)
                    transition(*tracked, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                tracked = upload.target;
                // image.layout is updated to SHADER_READ_ONLY_OPTIMAL in submitted(), after the
                // GPU work has been handed off.
                transition(*tracked, tracked->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            }
            d.vkCmdCopyBufferToImage(command, upload.source, upload.target->handle,
                                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &upload.region);
            ++upload_statistics.frame_image_copies;
        } else {
            // Buffer uploads copy upload.bytes from offset 0 to offset 0. The following barrier
            // publishes the copy to upload.access at the vertex-input stage.
            const VkBufferCopy region{0, 0, upload.bytes};
            d.vkCmdCopyBuffer(command, upload.source, upload.destination, 1, &region);
            VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.dstAccessMask = upload.access;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.buffer = upload.destination;
            barrier.size = upload.bytes;
            d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 0,
                                   nullptr, 1, &barrier, 0, nullptr);
            ++upload_statistics.frame_buffer_copies;
        }
        upload_statistics.frame_upload_bytes += upload.bytes;
    }
    // Returns the last image to shader reads; without this step it would stay in the transfer
    // layout.
    if (tracked != nullptr)
        transition(*tracked, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Needs the composed framebuffer, which exists only after a resize. The flags are cleared before
// prepare_frame so that a throwing prepare leaves prepared false, and record_uploads then refuses
// to run.
void SourceComposite::prepare(const FrameSnapshot& frame) {
    Impl& c = *impl_;
    if (c.composed_framebuffer == VK_NULL_HANDLE) throw std::runtime_error("Source composition prepare before resize");
    c.prepared = false;
    c.uploads_recorded = false;
    c.prepare_frame(frame);
    c.prepared = true;
}

void SourceComposite::record_uploads(VkCommandBuffer command) {
    Impl& c = *impl_;
    // Requires a successful prepare and allows only one recording per prepare. The statistics are
    // reset so they count only this frame's copies.
    if (command == VK_NULL_HANDLE || !c.prepared || c.uploads_recorded)
        throw std::runtime_error("Invalid source upload recording");
    c.upload_statistics = {};
    c.record_uploads(command);
    c.uploads_recorded = true;
}

// Expects prepare, then record_uploads, then this call, then submitted(). The check on
// uploads_recorded enforces the first two steps.
void SourceComposite::record(const FrameSnapshot& frame, VkCommandBuffer command, VkImageView scene,
                             VkImageLayout scene_layout, VkFramebuffer presentation_framebuffer, VkImageView gbuffer1,
                             VkImageView gbuffer2) {
    Impl& c = *impl_;
    if (c.composed_framebuffer == VK_NULL_HANDLE || c.target0_framebuffer == VK_NULL_HANDLE ||
        scene == VK_NULL_HANDLE || presentation_framebuffer == VK_NULL_HANDLE || command == VK_NULL_HANDLE ||
        !c.uploads_recorded)
        throw std::runtime_error("Invalid source composition recording inputs");
    // A gamma frame needs the ramp image either submitted earlier or queued in this frame's
    // uploads.
    if (frame.gamma != nullptr && !c.ramp_uploaded && !c.ramp_pending)
        throw std::runtime_error("Original gamma was not prepared");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Per-frame copy counts are combined with the cache format counters, which accumulate across
    // cache builds.
    c.diagnostics = c.upload_statistics;
    c.diagnostics.ui_bc_images = c.ui_bc_images;
    c.diagnostics.ui_packed16_images = c.ui_packed16_images;
    c.diagnostics.ui_rgba8_images = c.ui_rgba8_images;
    c.diagnostics.ui_precision_fallback_images = c.ui_precision_fallback_images;
    if (frame.effects != nullptr) c.note_effect_sampler(*frame.effects);

    // The scene image into the composed target, over the scene's depth, and
    // the particles over it against that depth.
    c.write_set(c.pass_sets[0], scene, c.linear_sampler, scene_layout);
    begin_pass(command, c.composed_pass, c.composed_framebuffer, c.extent);
    draw_fullscreen(command, c.context.pipeline_layout, c.copy_pipeline, c.pass_sets[0], c.extent);
    ++c.diagnostics.post_passes;
    if (frame.effects != nullptr) c.record_effects(command, *frame.effects);
    d.vkCmdEndRenderPass(command);
    // Marks the composed image as shader-readable for the post-process and bloom steps that sample
    // it next.
    c.composed.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    // Post-processing over the composed image.
    Output output{c.composed.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0};
    if (c.postprocess != nullptr) {
        output = c.postprocess(c.postprocess_user, frame, command, c.composed.view, gbuffer1, gbuffer2);
        // The callback's output is accepted only with a non-null view in GENERAL or
        // SHADER_READ_ONLY_OPTIMAL layout, which are the two layouts passed on to record_bloom.
        if (output.view == VK_NULL_HANDLE ||
            (output.layout != VK_IMAGE_LAYOUT_GENERAL && output.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL))
            throw std::runtime_error("Native quality returned invalid composition output");
        c.diagnostics.post_passes += output.passes;
    }

    // The post-processed image through the source bloom into target 0.
    c.record_bloom(command, frame.bloom, output.view, output.layout);

    // The HUD pass runs only when the interface has something to draw.
    if (frame.ui != nullptr && (!frame.ui->quads.empty() || !frame.ui->meshes.empty())) {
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

// If no uploads were recorded, this returns without resetting anything. Otherwise it applies the
// layouts the recorded barriers left, commits each pending revision, mesh key, effect revision and
// ramp, and then resets. The next frame must call prepare again.
void SourceComposite::submitted() {
    Impl& c = *impl_;
    if (!c.uploads_recorded) return;
    for (const Impl::Upload& upload : c.pending_uploads)
        if (upload.target != nullptr) upload.target->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    for (Impl::Cache* cache : {&c.ui_cache, &c.effect_cache}) {
        for (Impl::CacheEntry& entry : cache->entries) {
            if (!entry.pending) continue;
            entry.uploaded = true;
            entry.revision = entry.pending_revision;
        }
    }
    for (Impl::UiMesh& mesh : c.ui_meshes) {
        if (!mesh.pending) continue;
        mesh.uploaded = true;
        mesh.uploaded_key = mesh.pending_key;
    }
    if (c.effects_pending) {
        c.effects_uploaded = true;
        c.effects_revision = c.effects_pending_revision;
    }
    if (c.ramp_pending) {
        c.ramp_uploaded = true;
        c.uploaded_ramp = c.pending_ramp;
    }
    c.reset_frame();
}

}  // namespace vrel::rendering
