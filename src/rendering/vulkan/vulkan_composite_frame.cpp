// The scene's side of the composition: building it for the swapchain and
// recording it into the presented image every frame.

#include <bit>

#include "rendering/frame_snapshot.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {

// The depth attachment comes from the resolved depth slot, and the composed target takes the
// format of resolved slot 0, so it matches the scene colour it copies.
void VulkanScene::Impl::resize_composite() {
    const VulkanRasterTarget::Image& depth = raster_target->resolved[VulkanRasterTarget::depth_slot];
    composite->resize(swapchain_extent, depth.view, depth.format, swapchain_format, presentation_pass,
                      raster_target->resolved[0].format);
}

// The cascade shadow map and its block while raster shadows are active, else
// the default map and the zero block.
VulkanScene::Impl::CompositeAuxiliary VulkanScene::Impl::composite_auxiliary() const {
    // Starts from the fixed defaults, which stay in force unless the branch below swaps in the
    // quality passes' shadow resources.
    CompositeAuxiliary auxiliary;
    auxiliary.quality_block = {quality_buffer.handle, 0, 48};
    auxiliary.shadow_map = {default_shadow_sampler, default_shadow_map.view, default_shadow_layout};
    auxiliary.shadow_block = {lighting_buffer.handle, 0, 368};
    auxiliary.globals_window = {globals_buffer.handle, 0, 128};
    auxiliary.lighting_block = {source_lighting_buffer.handle, 0, sizeof(SourceLightingUniforms)};
    // The scene counts as authored when its source profile has a nonzero entry at the stq
    // selector; an authored scene, bit 2 of rt_enabled, or no quality passes all keep the
    // defaults.
    const bool authored = prepared_scene != nullptr && prepared_scene->source_profile[assets::SourceSelector::stq] != 0;
    if (!authored && (diagnostics.rt_enabled & 2) == 0 && quality_passes != nullptr) {
        // Each swap checks its own handle, so the shadow block can change while the default map
        // stays, or the reverse.
        if (quality_passes->shadow_uniform_buffer() != VK_NULL_HANDLE)
            auxiliary.shadow_block.buffer = quality_passes->shadow_uniform_buffer();
        if (quality_passes->shadow_view() != VK_NULL_HANDLE)
            auxiliary.shadow_map = {quality_passes->shadow_sampler(), quality_passes->shadow_view(),
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    }
    return auxiliary;
}

// Does nothing before the composite exists; otherwise it rebuilds the whole auxiliary set, so all
// five bindings are re-pointed together.
void VulkanScene::Impl::point_composite_auxiliary() {
    if (composite == nullptr) return;
    const CompositeAuxiliary a = composite_auxiliary();
    composite->set_auxiliary_descriptors(a.quality_block, a.shadow_map, a.shadow_block, a.globals_window,
                                         a.lighting_block);
}

// Returns true only when this call built a new composite; an existing one or a missing
// presentation pass, material buffer or raster target gives false.
bool VulkanScene::Impl::ensure_composite() {
    if (composite != nullptr || presentation_pass == VK_NULL_HANDLE || material_buffer.handle == VK_NULL_HANDLE ||
        raster_target == nullptr || raster_target->render_pass == VK_NULL_HANDLE)
        return false;
    // The auxiliary bindings are computed once here and are baked into the context the composite's
    // sets start from.
    const CompositeAuxiliary auxiliary = composite_auxiliary();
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
    context.quality_block = auxiliary.quality_block;
    context.shadow_map = auxiliary.shadow_map;
    context.shadow_block = auxiliary.shadow_block;
    context.globals_window = auxiliary.globals_window;
    context.lighting_block = auxiliary.lighting_block;
    context.bc_textures = texture_compression_bc;
    context.sampler_anisotropy = sampler_anisotropy;
    context.max_anisotropy = max_sampler_anisotropy;
    composite.reset(new SourceComposite(context));
    // The hook goes in before the first resize or record, with the scene as its user pointer.
    composite->set_postprocess(this, &VulkanScene::Impl::postprocess);
    // If building the extent resources throws, the half-made composite is dropped, so that a later
    // call finds it null and tries again instead of returning false.
    try {
        resize_composite();
    } catch (...) {
        composite.reset();
        throw;
    }
    return true;
}

// Like the upload and submit forwards, a missing composite turns this into a no-op.
void VulkanScene::Impl::prepare_composition(const FrameSnapshot& frame) {
    if (composite != nullptr) composite->prepare(frame);
}

void VulkanScene::Impl::record_composition_uploads() {
    if (composite != nullptr) composite->record_uploads(frame_command);
}

// Unlike its neighbours it does not check for a composite, so callers must have one.
void VulkanScene::Impl::record_composition(const FrameSnapshot& frame, std::uint32_t image_index,
                                           VkImageView scene_view, VkImageLayout scene_layout) {
    // Resolved slots 1 and 2 reach the post-processing hook as its two G-buffer views.
    composite->record(frame, frame_command, scene_view, scene_layout, framebuffers[image_index],
                      raster_target->resolved[1].view, raster_target->resolved[2].view);
    // Read after record, so the counts describe the frame just recorded.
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
    // Keeps the requested value's raw float bits; for example, 1.0f is stored as 0x3F800000.
    diagnostics.source_particle_anisotropy_dword = std::bit_cast<std::uint32_t>(counts.anisotropy_requested);
    diagnostics.source_particle_sampler_anisotropy = counts.sampler_anisotropy;
    diagnostics.source_particle_sampler_anisotropic = counts.anisotropic;
    diagnostics.source_effect_sampler_unresolved = counts.effect_sampler_unresolved;
    // Each call that finds the flag set appends the note again, with "; " placed before it only
    // when the reason already holds text.
    if (counts.effect_sampler_unresolved) {
        if (!diagnostics.source_material_fallback_reason.empty()) diagnostics.source_material_fallback_reason += "; ";
        diagnostics.source_material_fallback_reason += counts.note;
    }
}

void VulkanScene::Impl::composition_submitted() {
    if (composite != nullptr) composite->submitted();
}

}  // namespace vrel::rendering
