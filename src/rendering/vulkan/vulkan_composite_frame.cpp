// The scene's side of the composition: building it for the swapchain and
// recording it into the presented image every frame, and the copies of
// animated vertices before the scene pass.

#include <bit>
#include <cstring>
#include <stdexcept>

#include "rendering/frame_snapshot.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {

void VulkanScene::Impl::resize_composite() {
    const VulkanRasterTarget::Image& depth = raster_target->resolved[VulkanRasterTarget::depth_slot];
    const VkFormat colour = raster_target->resolved[0].format;
    composite->resize(swapchain_extent, depth.view, depth.format, swapchain_format, presentation_pass, colour);
    composite_pass = presentation_pass;
    composite_extent = swapchain_extent;
    composite_depth = depth.view;
    composite_format = colour;
}

void VulkanScene::Impl::ensure_composite() {
    if (presentation_pass == VK_NULL_HANDLE || material_buffer.handle == VK_NULL_HANDLE || raster_target == nullptr ||
        raster_target->render_pass == VK_NULL_HANDLE)
        return;
    if (composite != nullptr) {
        // A rebuilt swapchain brings a new presentation pass, scene target and perhaps a new size.
        if (composite_pass != presentation_pass || composite_extent.width != swapchain_extent.width ||
            composite_extent.height != swapchain_extent.height ||
            composite_depth != raster_target->resolved[VulkanRasterTarget::depth_slot].view ||
            composite_format != raster_target->resolved[0].format)
            resize_composite();
        return;
    }
    SourceComposite::Context context;
    context.physical_device = physical_device;
    context.device = device;
    context.pipeline_cache = pipeline_cache;
    context.set_layout = material_set_layout;
    context.pipeline_layout = raster_pipeline_layout;
    context.globals_buffer = globals_buffer.handle;
    context.globals_size = sizeof(VulkanGlobals);
    context.material_block = {material_buffer.handle, 0, sizeof(VulkanMaterialBlock)};
    context.white_view = white_texture.view;
    context.white_sampler = texture_sampler;
    context.white_cube_view = white_cube.view;
    context.white_cube_sampler = texture_sampler;
    context.shader_directory = shader_directory;
    context.quality_block = {quality_buffer.handle, 0, 48};
    context.shadow_map = {default_shadow_sampler, default_shadow_map.view, default_shadow_layout};
    context.shadow_block = {lighting_buffer.handle, 0, 368};
    context.globals_window = {globals_buffer.handle, 0, 128};
    context.lighting_block = {source_lighting_buffer.handle, 0, sizeof(SourceLightingUniforms)};
    context.bc_textures = texture_compression_bc;
    context.sampler_anisotropy = sampler_anisotropy;
    context.max_anisotropy = max_sampler_anisotropy;
    composite.reset(new SourceComposite(context));
    composite->set_postprocess(this, &VulkanScene::Impl::postprocess);
    try {
        resize_composite();
    } catch (...) {
        composite.reset();
        throw;
    }
}

void VulkanScene::Impl::prepare_composition(const FrameSnapshot& frame) {
    if (composite != nullptr) composite->prepare(frame);
}

void VulkanScene::Impl::record_composition_uploads() {
    if (composite != nullptr) composite->record_uploads(frame_command);
}

void VulkanScene::Impl::record_composition(const FrameSnapshot& frame, std::uint32_t image_index,
                                           VkImageView scene_view, VkImageLayout scene_layout) {
    ensure_composite();
    composite->record(frame, frame_command, scene_view, scene_layout, framebuffers[image_index],
                      raster_target->resolved[1].view, raster_target->resolved[2].view);
    const SourceComposite::Diagnostics counts = composite->diagnostics();
    diagnostics.ui_draw_calls = counts.ui_draw_calls;
    diagnostics.particle_draw_calls = counts.particle_draw_calls;
    diagnostics.post_passes = counts.post_passes;
    diagnostics.source_bloom_passes = counts.source_bloom_passes;
    diagnostics.gamma_passes = counts.gamma_passes;
    diagnostics.ui_mesh_draw_calls = counts.ui_mesh_draw_calls;
    diagnostics.ui_bc_images = counts.ui_bc_images;
    diagnostics.ui_packed16_images = counts.ui_packed16_images;
    diagnostics.ui_rgba8_images = counts.ui_rgba8_images;
    diagnostics.ui_precision_fallback_images = counts.ui_precision_fallback_images;
    diagnostics.source_particle_anisotropy_raw = counts.anisotropy_raw;
    diagnostics.source_particle_anisotropy_dword = std::bit_cast<std::uint32_t>(counts.anisotropy_requested);
    diagnostics.source_particle_sampler_anisotropy = counts.sampler_anisotropy;
    diagnostics.source_particle_sampler_anisotropic = counts.anisotropic;
    diagnostics.source_effect_sampler_unresolved = counts.effect_sampler_unresolved;
    if (counts.effect_sampler_unresolved) {
        if (!diagnostics.source_material_fallback_reason.empty()) diagnostics.source_material_fallback_reason += "; ";
        diagnostics.source_material_fallback_reason += counts.note;
    }
    diagnostics.frame_upload_copies += counts.frame_buffer_copies + counts.frame_image_copies;
    diagnostics.frame_upload_bytes += counts.frame_upload_bytes;
    diagnostics.composition_upload_waits += counts.upload_waits;
}

void VulkanScene::Impl::composition_submitted() {
    if (composite != nullptr) composite->submitted();
}

void VulkanScene::Impl::record_animated_uploads(std::uint64_t& copies, std::uint64_t& bytes) {
    copies = 0;
    bytes = 0;
    if (prepared_scene == nullptr) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (std::size_t k = 0; k < cached_batches.size(); ++k) {
        CachedBatch& record = cached_batches[k];
        const SceneBatch& batch = prepared_scene->batches[k];
        if (record.pose_staging.mapped == nullptr || batch.revision == record.vertex_revision) continue;
        if (batch.vertices != record.source_vertices || batch.vertex_count != record.vertex_count)
            throw std::runtime_error("Source animated vertices changed their allocation");
        const std::uint64_t size = batch.vertex_count * 32;
        std::memcpy(record.pose_staging.mapped, batch.vertices, size);
        const VkBufferCopy region{0, 0, size};
        d.vkCmdCopyBuffer(frame_command, record.pose_staging.handle, record.vertices.handle, 1, &region);
        record.vertex_revision = batch.revision;
        ++copies;
        bytes += size;
    }
    if (copies == 0) return;
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 1,
                           &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace vrel::rendering
