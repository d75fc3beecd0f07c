/*
 * Records, submits and presents one frame of the Vulkan scene, and folds its GPU results back into
 * the backend diagnostics. draw() waits on the single frame fence and calls completed() to harvest
 * the previous frame's ray counters and timestamps. It then rebuilds the swapchain if needed and
 * records uploads, shadows, the raster scene pass, ray tracing, composition and an optional
 * capture copy into one command buffer. Three timestamp queries bracket the frame: slot 0 at the
 * start, slot 2 after the upload section and slot 1 at the very end. The diagnostics report reads
 * the per-frame counters set here.
 */
#include "rendering/vulkan/capture_file.hpp"
#include "rendering/vulkan/frame_rules.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "ui/ui_frame.hpp"

#include <stdexcept>
#include <string_view>

namespace vrel::rendering {

namespace {

// Converts a timestamp delta to nanoseconds, treating only the low valid_bits as counter bits so
// that a wrapped counter still gives a small positive delta. With valid_bits 36, start at 2^36
// minus 10 and end at 5, the 64-bit difference masks to 15 ticks, which a period of 1.0 turns into
// 15. The 64 case is handled separately because shifting 1ull by 64 is undefined.
std::uint64_t masked_ticks(std::uint64_t start, std::uint64_t end, std::uint32_t valid_bits, float period) {
    const std::uint64_t mask = valid_bits >= 64 ? ~0ull : (1ull << valid_bits) - 1;
    return static_cast<std::uint64_t>(static_cast<double>((end - start) & mask) * static_cast<double>(period));
}

}  // namespace

// Maps sprite_unknown values to reason texts, where 3 reads as 1 and 2 together. Any other value,
// including 0, yields an empty view, and every caller treats that as no reason and skips the
// instance.
std::string_view omitted_sprite_reason(std::uint32_t kind) {
    switch (kind) {
        case 1:
            return "source per-draw private sprite cache flags are unknown";
        case 2:
            return "source conditional sprite Euler cache is unknown";
        case 3:
            return "source per-draw private sprite cache flags and conditional Euler cache are unknown";
        default:
            return {};
    }
}

// Harvests the results of the last submitted frame. Each caller in this document waits on
// frame_fence first, which is why the query results below can be read without a wait flag.
void VulkanScene::Impl::completed() {
    retire_uploads(false);
    frame_pending = false;
    // Ray counters are refreshed only when a ray tracer exists; otherwise the previous values stay
    // in place.
    if (rays) {
        rays->frame_completed();
        diagnostics.rt_queries = rays->completed_queries();
        diagnostics.rt_instances = rays->instances();
        diagnostics.rt_triangles = rays->triangles();
        diagnostics.rt_blas_updates = rays->blas_updates();
        diagnostics.rt_tlas_updates = rays->tlas_updates();
    }
    // timestamps_pending is set only at submit and only when a timestamp pool exists. So a frame
    // without queries, or a second call for the same frame, such as after a capture, returns here.
    if (!timestamps_pending) return;
    std::uint64_t stamps[3]{};
    // Reads queries 0 to 2 as 64-bit values with an 8-byte stride, so stamps is indexed by query
    // slot.
    check(vrel_active_vulkan_dispatch->vkGetQueryPoolResults(device, timestamp_pool, 0, 3, sizeof(stamps), stamps, 8,
                                                             VK_QUERY_RESULT_64_BIT),
          "read completed GPU timestamps");
    // Slot 1 is written at the end of the command buffer, so frame_ns covers the whole recorded
    // frame, capture included, but not presentation.
    const std::uint64_t frame_ns = masked_ticks(stamps[0], stamps[1], timestamp_valid_bits, timestamp_period);
    diagnostics.gpu_total_ns += frame_ns;
    ++diagnostics.gpu_timed_frames;
    diagnostics.gpu_frame_ns = frame_ns;
    gpu_frame_ring.push(frame_ns);
    timestamps_pending = false;
    // Slot 2 is written after the upload section, so stamps[2] minus stamps[0] times the uploads
    // alone. It is read only when the frame recorded at least one copy.
    if (upload_section_timed) {
        const std::uint64_t upload_ns = masked_ticks(stamps[0], stamps[2], timestamp_valid_bits, timestamp_period);
        upload_ring.push(upload_ns);
        diagnostics.upload_gpu_total_ns += upload_ns;
        ++diagnostics.upload_gpu_samples;
        upload_section_timed = false;
    }
}

// Returns false without presenting when the swapchain is out of date or cannot be rebuilt, and
// true after a successful present. Throws if no scene is prepared or if the snapshot refers to a
// different scene than the prepared one.
bool VulkanScene::Impl::draw(const FrameSnapshot& snapshot, const std::filesystem::path& capture) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (prepared_scene == nullptr) throw std::runtime_error("Vulkan source scene must be prepared before drawing");
    if (snapshot.scene != prepared_scene) throw std::runtime_error("Vulkan frame changed cached scene identity");
    // Works on a copy so that hiding the world can null the instance and effect pointers without
    // changing the caller's snapshot.
    FrameSnapshot frame = snapshot;
    const bool world_hidden = frame.ui != nullptr && !frame.ui->world_visible;
    if (world_hidden) {
        frame.instances = nullptr;
        frame.instance_count = 0;
        frame.effects = nullptr;
    }
    // One fence guards the single frame command buffer, so recording must wait for the previous
    // submission. completed() then folds in its timestamps and counters before any of them are
    // reset below.
    check(d.vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX), "wait frame fence");
    completed();
    // A changed visibility revision discards the ray tracing history. The revision is stored
    // either way, so the next frame compares against this one.
    if (rays && frame.visibility_revision != history_revision) rays->invalidate_history();
    history_revision = frame.visibility_revision;

    // If create_swapchain leaves swapchain_dirty set, the frame is skipped and the rebuild is
    // tried again on the next call.
    if (swapchain_dirty) {
        create_swapchain();
        if (swapchain_dirty) return false;
    }
    if (swapchain == VK_NULL_HANDLE) return false;

    // frame_graphics restarts from the configured settings each frame, so the SSAO fallback
    // applies only while the camera projection stays unknown.
    frame_graphics = configured_graphics;
    if (frame_graphics.ssao && !frame.camera.projection_known) {
        frame_graphics.fallbacks |= quality::fallback_ssao;
        frame_graphics.ssao = false;
        frame_graphics.ssao_samples = 0;
        diagnostics.quality_fallback_reason = "SSAO requires a source-known native camera projection";
    }
    // Quality passes are prepared again only when the SSAO state differs from the state they were
    // last prepared with; point_composite_auxiliary then follows.
    if (quality_passes != nullptr && frame_graphics.ssao != ssao_prepared) {
        quality_passes->prepare(swapchain_extent, quality_copy(frame_graphics));
        ssao_prepared = frame_graphics.ssao;
        point_composite_auxiliary();
    }
    update_globals(frame);
    // Material capacity covers the larger of the prepared and submitted instance counts, plus 6
    // when there is a sky. For example, 100 prepared, 120 submitted and a sky give 126.
    std::uint64_t materials = std::max<std::uint64_t>(prepared_scene->instances.size(), frame.instance_count);
    if (prepared_scene->sky) materials += 6;
    ensure_materials(materials);
    prepare_materials(frame);
    if (rays) {
        RayTracingEnvironment environment;
        // Only the first environment in the map feeds ray tracing, and its last specular mip index
        // is levels minus 1, so 8 levels give 7.0. With no environment, a default
        // RayTracingEnvironment is passed.
        if (!environments.empty()) {
            const Environment& prepared = environments.begin()->second;
            environment = {prepared.diffuse_cube.view, prepared.specular_cube.view, prepared.sampler,
                           static_cast<float>(prepared.specular_cube.levels) - 1.0f};
        }
        rays->update_environment(environment);
    }
    ensure_composite();
    prepare_composition(frame);

    const bool capturing = !capture.empty();
    if (capturing) {
        if (!capture_supported) throw std::runtime_error("Surface does not support framebuffer capture");
        // Allocated only while no capture buffer exists, at 4 bytes per pixel of the current
        // extent; 1920 by 1080 gives 8294400 bytes. The memory is host-visible and coherent, so
        // the host reads it without a flush or invalidate.
        if (capture_buffer.handle == VK_NULL_HANDLE)
            capture_buffer = buffer(static_cast<std::uint64_t>(swapchain_extent.width) * swapchain_extent.height * 4,
                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }

    // An image a refused frame acquired is still ours, with `image_available`
    // signalled: acquiring again would leak it and block once none is left.
    std::uint32_t image_index = held_image.value_or(0);
    // With a held image, the acquire is skipped and VK_SUCCESS is assumed, reusing both the index
    // and the already signalled semaphore.
    const VkResult acquired = held_image ? VK_SUCCESS
                                         : d.vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, image_available,
                                                                   VK_NULL_HANDLE, &image_index);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        swapchain_dirty = true;
        return false;
    }
    // A suboptimal image is still used for this frame. swapchain_dirty is set further down, so the
    // next draw rebuilds the swapchain.
    if (acquired != VK_SUBOPTIMAL_KHR) check_availability(acquired, "acquire swapchain image");
    // The image stays held until submit, so anything that throws before then leaves it for the
    // next draw to reuse.
    held_image = image_index;

    // The copied instances outlive the snapshot, which lets diagnostics_json list omitted sprites
    // later.
    last_instances.assign(frame.instances, frame.instances + frame.instance_count);
    const SubmittedSceneCounts counts = submitted_scene_counts(frame);
    diagnostics.sprite_private_flags_unknown = counts.sprite_private_flags_unknown;
    diagnostics.sprite_cached_euler_unknown = counts.sprite_cached_euler_unknown;
    omitted_sprite_total = counts.world_omitted_sprite_entities;
    diagnostics.source_sprite_fallback_reason = {};
    // The fallback reason comes from the first omitted instance with a nonempty reason, and stays
    // empty when no instance qualifies.
    for (const Instance& instance : last_instances) {
        if (!omitted_sprite(instance)) continue;
        if (const std::string_view reason = omitted_sprite_reason(instance.sprite_unknown); !reason.empty()) {
            diagnostics.source_sprite_fallback_reason = reason;
            break;
        }
    }
    if (acquired == VK_SUBOPTIMAL_KHR) swapchain_dirty = true;

    check(d.vkResetCommandBuffer(frame_command, 0), "reset frame command");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(d.vkBeginCommandBuffer(frame_command, &begin), "begin frame");
    // Queries are reset inside the command buffer before slot 0 is written at the top of the pipe.
    if (timestamp_pool != VK_NULL_HANDLE) {
        d.vkCmdResetQueryPool(frame_command, timestamp_pool, 0, 3);
        d.vkCmdWriteTimestamp(frame_command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timestamp_pool, 0);
    }
    std::uint64_t copies = 0;
    std::uint64_t copied_bytes = 0;
    record_animated_uploads(copies, copied_bytes);
    record_composition_uploads();
    // Slot 2 marks the end of the upload section recorded just above.
    if (timestamp_pool != VK_NULL_HANDLE)
        d.vkCmdWriteTimestamp(frame_command, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamp_pool, 2);

    // These counters are zeroed before recording so that they count only this frame. draw_calls
    // later has the ui, particle, post and shadow counts added on top.
    diagnostics.world_draw_calls = 0;
    diagnostics.mesh_draw_calls = 0;
    diagnostics.image_draw_calls = 0;
    diagnostics.draw_calls = 0;
    diagnostics.material_draw_calls = 0;
    diagnostics.incomplete_material_draw_calls = 0;
    diagnostics.pbr_draw_calls = 0;
    diagnostics.shadow_draw_calls = 0;
    current_snapshot = &frame;
    // Quality-pass shadows are recorded only when the scene has no stq profile entry and bit 2 of
    // rt_enabled is clear. rt_enabled still holds the previous frame's value at this point,
    // because it is reset only after the scene pass. diagnostics_json reports this case as
    // supplemental.
    if (quality_passes != nullptr && prepared_scene->source_profile[assets::SourceSelector::stq] == 0 &&
        (diagnostics.rt_enabled & 2) == 0)
        quality_passes->record_shadows(frame_command, frame, frame_lighting, this, &VulkanScene::Impl::shadow_draw);

    // One clear value per attachment the target built, in slot order: the
    // colour, the G-buffer attachments (zero) and depth 1.
    VkClearValue clears[VulkanRasterTarget::attachment_count]{};
    // clear_count compacts the values so that only built slots get one; with only colour and depth
    // built, it ends at 2. The colour is black when the world is hidden and dark blue-grey
    // otherwise.
    std::uint32_t clear_count = 0;
    for (std::size_t slot = 0; slot < VulkanRasterTarget::attachment_count; ++slot) {
        if (!raster_target->built(slot)) continue;
        VkClearValue& clear = clears[clear_count++];
        if (slot == 0)
            clear.color = world_hidden ? VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}}
                                       : VkClearColorValue{{0.025f, 0.03f, 0.045f, 1.0f}};
        else if (slot == VulkanRasterTarget::depth_slot)
            clear.depthStencil = {1.0f, 0};
    }
    VkRenderPassBeginInfo scene_pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    scene_pass.renderPass = raster_target->render_pass;
    scene_pass.framebuffer = raster_target->framebuffer;
    scene_pass.renderArea = {{0, 0}, swapchain_extent};
    scene_pass.clearValueCount = clear_count;
    scene_pass.pClearValues = clears;
    d.vkCmdBeginRenderPass(frame_command, &scene_pass, VK_SUBPASS_CONTENTS_INLINE);
    // The viewport and scissor are set in the command buffer and cover the full swapchain extent.
    const VkViewport viewport{
        0.0f, 0.0f, static_cast<float>(swapchain_extent.width), static_cast<float>(swapchain_extent.height),
        0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, swapchain_extent};
    d.vkCmdSetViewport(frame_command, 0, 1, &viewport);
    d.vkCmdSetScissor(frame_command, 0, 1, &scissor);
    record_geometry(frame);
    d.vkCmdEndRenderPass(frame_command);

    // Ray tracing results are reset every frame, so they read zero or off when no ray tracer
    // exists or when it traced no effects.
    diagnostics.rt_enabled = 0;
    diagnostics.rt_high_quality = false;
    diagnostics.rt_rays_per_valid_pixel = 0;
    diagnostics.rt_denoise_radius = 0;
    diagnostics.rt_denoising = quality::Denoising::off;
    diagnostics.rt_denoise_passes = 0;
    // The composition input defaults to the first resolved raster image. It is replaced by the
    // traced view and layout when ray tracing returns a view.
    VkImageView scene_view = raster_target->resolved[0].view;
    VkImageLayout scene_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (rays) {
        // High quality needs both the ultra preset and rt_requested equal to exactly 7.
        const bool high_quality =
            configured_graphics.effective_preset == quality::Preset::ultra && diagnostics.rt_requested == 7;
        const RayTracing::Result traced = rays->record(
            frame, frame_command, frame.camera.position[0], frame.camera.position[1], frame.camera.position[2],
            configured_graphics.denoising, high_quality, configured_graphics.internal_hdr != 0);
        diagnostics.rt_enabled = traced.effects;
        diagnostics.rt_supported_effects = rays->available_effects();
        diagnostics.rt_fallback_reason = std::string(rays->fallback_reason());
        if (traced.effects != 0) {
            diagnostics.rt_high_quality = rays->high_quality();
            diagnostics.rt_rays_per_valid_pixel = rays->ray_budget_per_valid_pixel();
            diagnostics.rt_denoise_radius = rays->spatial_radius();
            diagnostics.rt_denoising = rays->denoising_mode();
            diagnostics.rt_denoise_passes = rays->denoise_passes();
        }
        if (traced.view != VK_NULL_HANDLE) {
            scene_view = traced.view;
            scene_layout = traced.layout;
        }
    }
    // Becomes the report's resolved_graphics: this frame's settings after the SSAO fallback, with
    // denoising and the effective preset taken from what ray tracing actually did.
    graphics_in_effect = frame_graphics;
    graphics_in_effect.denoising = diagnostics.rt_denoising;
    graphics_in_effect.denoise_passes = diagnostics.rt_denoise_passes;
    graphics_in_effect.effective_preset =
        quality::effective_profile(graphics_in_effect, quality::RendererBackend::vulkan, diagnostics.rt_enabled);

    record_composition(frame, image_index, scene_view, scene_layout);
    diagnostics.draw_calls += diagnostics.ui_draw_calls + diagnostics.particle_draw_calls + diagnostics.post_passes +
                              diagnostics.shadow_draw_calls;
    // Set to 5 whenever the raster target is multisampled, and to 0 otherwise.
    diagnostics.msaa_resolves = raster_target->sample_count != 1 ? 5 : 0;
    current_snapshot = nullptr;

    // The capture moves the image into transfer source layout, copies it into the buffer, and
    // makes that write visible to the host. It then moves the image back to present source layout,
    // all before the end timestamp is written.
    if (capturing) {
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageMemoryBarrier to_transfer{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        to_transfer.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        to_transfer.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        to_transfer.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        to_transfer.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        to_transfer.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_transfer.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_transfer.image = swapchain_images[image_index];
        to_transfer.subresourceRange = range;
        d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_transfer);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {swapchain_extent.width, swapchain_extent.height, 1};
        d.vkCmdCopyImageToBuffer(frame_command, swapchain_images[image_index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 capture_buffer.handle, 1, &region);
        VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.buffer = capture_buffer.handle;
        to_host.size = VK_WHOLE_SIZE;
        VkImageMemoryBarrier back = to_transfer;
        back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        back.dstAccessMask = 0;
        back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        back.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                               1, &to_host, 0, nullptr);
        d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                               0, nullptr, 0, nullptr, 1, &back);
    }
    if (timestamp_pool != VK_NULL_HANDLE)
        d.vkCmdWriteTimestamp(frame_command, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamp_pool, 1);
    check(d.vkEndCommandBuffer(frame_command), "end frame");
    // The fence is reset only after recording ends, right before submit. A throw earlier therefore
    // leaves it signalled, and the next wait does not block forever.
    check(d.vkResetFences(device, 1, &frame_fence), "reset frame fence");
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    // The submit waits on image_available only at colour output, and signals the per-image
    // render_finished semaphore that present then waits on.
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_available;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame_command;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &render_finished[image_index];
    check_availability(d.vkQueueSubmit(graphics_queue, 1, &submit, frame_fence), "submit frame");
    // The acquire semaphore is now consumed by the submission, so the next draw acquires a fresh
    // image.
    held_image.reset();
    frame_pending = true;
    // Tells completed() to read the queries, which happens only when a timestamp pool exists.
    timestamps_pending = timestamp_pool != VK_NULL_HANDLE;
    composition_submitted();
    batches_submitted();
    // The composition's copies lie in the same timed upload section as the
    // animated ones, so a frame with only those still times its uploads.
    const SourceComposite::Diagnostics composed = composite->diagnostics();
    copies += composed.frame_buffer_copies + composed.frame_image_copies;
    copied_bytes += composed.frame_upload_bytes;
    diagnostics.composition_upload_waits += composed.upload_waits;
    diagnostics.frame_upload_copies += copies;
    diagnostics.frame_upload_bytes += copied_bytes;
    // Tells completed() whether to read slot 2. A frame with no animated or composition copies
    // adds no upload sample.
    upload_section_timed = copies != 0;

    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &render_finished[image_index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &image_index;
    const VkResult presented = d.vkQueuePresentKHR(present_queue, &present);
    // An out-of-date present returns false after the frame was already submitted. frame_pending
    // stays set, frames is not incremented, and no capture is saved.
    if (presented == VK_ERROR_OUT_OF_DATE_KHR) {
        swapchain_dirty = true;
        return false;
    }
    if (presented == VK_SUBOPTIMAL_KHR)
        swapchain_dirty = true;
    else
        check_availability(presented, "present frame");
    ++diagnostics.frames;
    diagnostics.validation_errors = validation_error_count.load();
    // A capture waits for this frame synchronously and harvests it through completed() before the
    // buffer is read.
    if (capturing) {
        check(d.vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX), "wait capture");
        completed();
        save_capture(capture);
    }
    return true;
}

// Packs the mapped pixels in place according to the swapchain format, then writes a PPM using only
// the packed byte count it got back. draw calls it only after waiting on the fence for the frame
// that filled the buffer.
void VulkanScene::Impl::save_capture(const std::filesystem::path& path) {
    const std::size_t bytes = static_cast<std::size_t>(swapchain_extent.width) * swapchain_extent.height * 4;
    auto* pixels = static_cast<std::uint8_t*>(capture_buffer.mapped);
    const std::size_t packed = pack_capture_pixels({pixels, bytes}, swapchain_format);
    write_capture_ppm(path, swapchain_extent.width, swapchain_extent.height, {pixels, packed});
}

}  // namespace vrel::rendering
