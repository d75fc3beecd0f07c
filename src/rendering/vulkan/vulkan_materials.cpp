// Per-frame globals, per-draw material and lighting blocks and the draws'
// descriptor sets, written while no frame is in flight.

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "rendering/modern_material.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {
namespace {

using Impl = VulkanScene::Impl;

// Fills the host-visible uniform buffers and material descriptor sets that draws read.
// update_globals writes the frame's globals, the optional sky globals and a 48-byte quality block.
// ensure_materials only grows storage: it rebuilds the material and lighting buffers with one
// leading spare entry, then allocates a scene set and a shadow set for each slot.
// prepare_materials resolves the frame's lighting, then runs prepare_draw for each instance at
// slot i and each sky face after the prepared scene's instances. Slots must already exist, since
// material_slots.at(s) throws for an index past them. Rewrites of unchanged blocks and descriptor
// sets are skipped.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Every validation failure in this file goes through here, so a bad draw aborts the whole
// preparation with a std::runtime_error.
[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

bool same(const VkDescriptorImageInfo& a, const VkDescriptorImageInfo& b) {
    return a.sampler == b.sampler && a.imageView == b.imageView && a.imageLayout == b.imageLayout;
}
bool same(const VkDescriptorBufferInfo& a, const VkDescriptorBufferInfo& b) {
    return a.buffer == b.buffer && a.offset == b.offset && a.range == b.range;
}
// Compares every image entry, then every buffer entry, field by field; prepare_draw relies on this
// to skip descriptor rewrites when nothing changed.
bool same(const MaterialDescriptors& a, const MaterialDescriptors& b) {
    for (std::size_t i = 0; i < a.images.size(); ++i)
        if (!same(a.images[i], b.images[i])) return false;
    for (std::size_t i = 0; i < a.buffers.size(); ++i)
        if (!same(a.buffers[i], b.buffers[i])) return false;
    return true;
}

// Image bindings in descriptor order, then the buffer bindings.
constexpr std::array<std::uint32_t, 12> image_bindings{0, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17};
// Entry i of MaterialDescriptors::buffers goes to buffer_bindings[i], so buffers[1], the material
// block, lands on binding 10, and images[9], the shadow map, lands on binding 12. The 12 images
// and 6 buffers make the 18 writes per set.
constexpr std::array<std::uint32_t, 6> buffer_bindings{1, 10, 11, 13, 14, 15};

// Appends 12 image writes and then 6 buffer writes at writes[count], advancing count by 18. The
// writes point into descriptors, so that object must outlive vkUpdateDescriptorSets; prepare_draw
// passes the copies stored in the slot for this reason.
void write_set(const Impl& scene, VkDescriptorSet set, const MaterialDescriptors& descriptors,
               std::array<VkWriteDescriptorSet, 18>& writes, std::size_t& count) {
    for (std::size_t i = 0; i < image_bindings.size(); ++i) {
        VkWriteDescriptorSet& write = writes[count++];
        write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = image_bindings[i];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &descriptors.images[i];
    }
    for (std::size_t i = 0; i < buffer_bindings.size(); ++i) {
        VkWriteDescriptorSet& write = writes[count++];
        write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = buffer_bindings[i];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &descriptors.buffers[i];
    }
    (void)scene;
}

// A fitted texture whose picture leaves part of its surface, or whose levels
// were not filtered exactly, is not claimed to hold the source's pixels.
bool fitted_pixels_unproven(const RenderScene& render, std::uint32_t index) {
    // An index with no GPU image record has no derivation, so nothing is reported as unproven.
    if (index >= render.gpu_images.size()) return false;
    const std::optional<assets::GpuImageDerivation>& derivation = render.gpu_images[index].derivation;
    // Only derived images can be unproven. For example, a derivation that fills the surface but
    // has a postfilter that is not exact returns true.
    return derivation && (!derivation->fills_surface || !derivation->postfilter_exact);
}

// Every bit of mask must be known. With mask 0xC, bits 2 and 3 must both be set; mask 0 always
// passes.
bool all_skills_known(const NativeMaterialState& material, std::uint32_t mask) {
    return (material.skills_known & mask) == mask;
}

// One draw of the frame: an instance or a sky face.
struct Draw {
    const NativeMaterialState* material = nullptr;
    std::uint32_t batch = 0;
    // Must be 1 to 3, or prepare_draw fails.
    std::uint32_t cull = 1;
    // Adjusts pass raster state only when instance is null, which in prepare_materials means sky
    // faces.
    const OriginalModelAlphaDecision* decision = nullptr;
    std::uint32_t light_flags = 0;
    const SourceEntityLightingCache* cache = nullptr;
    bool effects = false;
    const Instance* instance = nullptr;
    // Used for texture entry 0 only when the material has no texture there.
    std::optional<std::uint32_t> base_texture;
    // A sky draw tests depth without writing it, gets draw identifier 0, reads the sky globals
    // buffer and skips the environment cubes.
    bool sky = false;
    // When set, lighting uniforms stay zeroed and direct light is never reported as known.
    bool unlit = false;
};

// Builds one slot's state: per-pass raster states, texture and buffer descriptors, an exactness
// verdict, the material block and the lighting block. It then writes both descriptor sets unless
// the slot already holds the same descriptors for the same source name. s selects the slot; its
// blocks live at buffer entry s + 1.
void prepare_draw(Impl& scene, const FrameSnapshot& frame, const Draw& draw_input, std::size_t s) {
    const RenderScene& render = *scene.prepared_scene;
    const NativeMaterialState& material = *draw_input.material;
    if (draw_input.batch >= scene.cached_batches.size()) fail("Source mesh index out of range");
    if (draw_input.cull < 1 || draw_input.cull > 3) fail("Invalid Original raster cull mode");
    const OriginalMaterialDrawState draw = original_material_draw_state(material, draw_input.effects);
    // slot.pass_states is indexed by pass, so only 1 to 5 passes are accepted.
    if (draw.pass_count < 1 || draw.pass_count > 5) fail("Invalid Original material draw pass count");
    MaterialSlot& slot = scene.material_slots.at(s);

    const Instance* instance = draw_input.instance;
    // An instance's own pass state takes precedence over an alpha decision. Sky faces keep depth
    // testing but never write depth, so later geometry is not occluded by them.
    for (std::size_t p = 0; p < draw.pass_count; ++p) {
        RasterState state = draw.passes[p].raster;
        if (instance != nullptr) {
            state = instance_pass_state(state, *instance);
        } else if (draw_input.decision != nullptr) {
            state = apply_original_model_alpha(state, *draw_input.decision);
        }
        if (draw_input.sky) {
            state.depth_test = true;
            state.depth_write = false;
        }
        slot.pass_states[p] = state;
    }

    const MaterialTechnique technique = draw.technique;
    // exact starts true only when required textures exist and, with effects, material values are
    // set; every later check can only clear it.
    bool exact = material_has_required_textures(material, draw_input.effects) &&
                 (!draw_input.effects || material.material_values_set);
    MaterialBlockInputs inputs;
    inputs.technique = technique;
    // Slot s gets identifier s + 1, so slot 0 yields 1.0 and 0 stays reserved for the sky.
    inputs.draw_identifier = draw_input.sky ? 0.0f : static_cast<float>(s + 1);

    // Texture entries: slot 0, slots 1 to 3, material skins 1 to 4.
    MaterialDescriptors descriptors;
    // Enhanced filtering swaps in a filtered copy when one exists and samples all of its levels.
    // Original filtering samples only the source's levels.
    const bool enhanced = scene.configured_graphics.texture_filtering != quality::TextureFiltering::original;
    const SamplerState& first_sampler = draw.passes[0].sampler;
    // Missing textures read the white texture through a one-level sampler built from the first
    // pass's sampler state.
    const VkSampler white_sampler = scene.material_sampler(first_sampler, 1, true);
    // Entries 0 to 3 are texture slots and 4 to 7 are skins 1 to 4. Only entry 0 falls back to the
    // draw's base texture.
    for (std::size_t entry = 0; entry < 8; ++entry) {
        std::optional<std::uint32_t> index = material.textures[entry];
        if (entry == 0 && !index) index = draw_input.base_texture;
        VkDescriptorImageInfo& info = descriptors.images[entry];
        if (!index) {
            info = {white_sampler, scene.white_texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            continue;
        }
        if (*index >= scene.textures.size()) fail("Source material texture index out of range");
        const VulkanSceneImage* image = &scene.textures[*index];
        // An in-range index whose image has no handle aborts rather than binding nothing.
        if (image->handle == VK_NULL_HANDLE) fail("Source material changed immutable texture references");
        if (enhanced && *index < scene.filtered_textures.size() &&
            scene.filtered_textures[*index].handle != VK_NULL_HANDLE)
            image = &scene.filtered_textures[*index];
        // Entry 0 takes its sampler from the first pass; other entries use the material's own
        // samplers.
        const SamplerState& state = entry == 0 ? first_sampler : material.samplers[entry];
        const std::uint32_t levels = enhanced ? image->levels : image->source_levels;
        info = {scene.material_sampler(state, levels, true), image->face_view,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // One bit per bound entry: a texture in skin 2 (entry 5) sets 0x20.
        inputs.texture_mask |= 1u << entry;  // slots 0 to 3, then skins 1 to 4
        std::string& reason = scene.diagnostics.source_material_fallback_reason;
        // The padding message overwrites any earlier reason, while the unset-filter message below
        // is written only when no reason exists yet.
        if (fitted_pixels_unproven(render, *index))
            reason =
                "Original texture padding or encoded postfilter output is unproven; native provided pixels are "
                "not claimed bit-exact";
        if (state.filter_set == 0 && reason.empty())
            reason =
                "Original inherited sampler filtering is not recovered; native sampling is reported, not source "
                "parity";
        // Skin 1 may be a layered image when the technique samples a cube; any other layered image
        // makes the draw inexact.
        const bool cube_skin = entry == 4 && material_uses_cube(technique);
        if (image->layers != 1 && !cube_skin) exact = false;
    }
    // The material cube: material skin 1 seen as a cube.
    VkDescriptorImageInfo& cube = descriptors.images[8];
    // Defaults to the white cube. A cube technique with an in-range skin 1 binds that image's full
    // view with all its levels and sets bit 0x100; exact is cleared unless it has 6 layers.
    cube = {scene.material_sampler(material.samplers[4], 1, true), scene.white_cube.view,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    if (material_uses_cube(technique) && material.textures[4] && *material.textures[4] < scene.textures.size()) {
        const VulkanSceneImage& image = scene.textures[*material.textures[4]];
        cube = {scene.material_sampler(material.samplers[4], image.levels, true), image.view,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        inputs.texture_mask |= 0x100;
        if (image.layers != 6) exact = false;
    }
    // The cascade map while raster shadows are active, else the cleared default.
    const bool cascades = scene.raster_shadows_active();
    const VkDescriptorImageInfo default_shadow{scene.default_shadow_sampler, scene.default_shadow_map.view,
                                               scene.default_shadow_layout};
    // The frame's cascade map is bound only while raster shadows are active; otherwise the default
    // shadow map is bound in its stored layout.
    descriptors.images[9] =
        cascades ? VkDescriptorImageInfo{scene.quality_passes->shadow_sampler(), scene.quality_passes->shadow_view(),
                                         VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL}
                 : default_shadow;
    // Entries 10 and 11 are the diffuse and specular environment cubes, white by default. They are
    // replaced only for non-sky PBR cube draws whose skin 1 texture index has a prepared
    // environment.
    descriptors.images[10] = {scene.texture_sampler, scene.white_cube.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    descriptors.images[11] = descriptors.images[10];
    if (!draw_input.sky && scene.configured_graphics.pbr && material_uses_cube(technique) && material.textures[4]) {
        if (const auto found = scene.environments.find(*material.textures[4]); found != scene.environments.end()) {
            const VulkanEnvironment& environment = found->second;
            descriptors.images[10] = {environment.sampler, environment.diffuse_cube.view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            descriptors.images[11] = {environment.sampler, environment.specular_cube.view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            // The top sampled level is levels minus 1: a specular cube with 6 levels gives 5.0.
            inputs.environment_max_lod = static_cast<float>(environment.specular_cube.levels - 1);
        }
    }

    const CachedBatch& batch = scene.cached_batches[draw_input.batch];
    const SceneBatch& scene_batch = render.batches[draw_input.batch];
    // Bit 0 marks a second UV set and bit 1 tangents, so a batch with both gives 3.
    inputs.vertex_channels =
        (batch.second_uv.handle != VK_NULL_HANDLE ? 1u : 0u) | (batch.tangents.handle != VK_NULL_HANDLE ? 2u : 0u);
    const bool view_known = frame.visual != nullptr && frame.visual->view_valid;
    if (material_requires_tangent(technique)) {
        // Techniques numbered 7 and up also need skill bit 8 (0x17F rather than 0x7F). Tangent
        // sources other than 1 or 2, an invalid view, or unknown colours 0 to 2 make the draw
        // inexact.
        const std::uint32_t skills = static_cast<std::uint32_t>(technique) >= 7 ? 0x17Fu : 0x7Fu;
        if (batch.tangents.handle == VK_NULL_HANDLE ||
            (scene_batch.tangent_source != 1 && scene_batch.tangent_source != 2) || !view_known ||
            !all_skills_known(material, skills) || (material.colors_known & 0x7) != 0x7)
            exact = false;
    }
    if (material_requires_uv1(technique) && batch.second_uv.handle == VK_NULL_HANDLE) exact = false;

    SourceLightingUniforms lighting{};
    if (!draw_input.unlit) {
        lighting = source_lighting_uniforms(scene.frame_lighting, material, draw_input.light_flags, draw_input.decision,
                                            draw_input.cache, &draw, &scene.lighting_device);
    }
    // options[3] holds a 1-based light index, with 0 meaning none. Example: sun 3 with status[1]
    // equal to 2 is not named; sun 2 is named only if that light's coneEnabled[2] is nonzero.
    const std::uint32_t sun = lighting.options[3];
    const bool sun_named =
        sun >= 1 && sun <= 8 && sun <= lighting.status[1] && lighting.lights[sun - 1].coneEnabled[2] != 0.0f;
    // Tangent techniques need skills 2 and 3; others need colours 6 to 8 and a known power.
    const bool direct_inputs = material_requires_tangent(technique)
                                   ? all_skills_known(material, 0xC)
                                   : (material.colors_known & 0x1C0) == 0x1C0 && material.power_known;
    inputs.direct_light_known = !draw_input.unlit && sun_named && view_known && direct_inputs;
    inputs.modern = quality::modern_material_data(material, {}, {});
    // Shadow cascades on a tangent technique without proven direct light flag the frame's shadows
    // as a fallback.
    if (cascades && scene.frame_graphics.shadow_cascades > 0 && material_requires_tangent(technique) &&
        !inputs.direct_light_known) {
        scene.frame_graphics.fallbacks |= quality::fallback_shadows;
        scene.diagnostics.quality_fallback_reason =
            "Original Normal/cube artistic SUN has no proven physical shadow-receiver binding";
    }

    if (instance != nullptr) {
        // Raster shadows count as off when the stq source profile is set or bit 1 of rt_enabled is
        // set.
        const bool raster_shadows_off =
            render.source_profile[assets::SourceSelector::stq] != 0 || (scene.diagnostics.rt_enabled & 2) != 0;
        const ShadowCasting casting = shadow_caster_rule(*instance, slot.pass_states[0],
                                                         {raster_shadows_off, material_requires_tangent(technique)});
        // Only draws with an instance can cast; sky faces never do.
        slot.casts_shadow = casting == ShadowCasting::casts;
        // Casters nothing proves opaque are left out, and the frame says so.
        if (casting == ShadowCasting::unproven && cascades && scene.frame_graphics.shadow_cascades > 0) {
            ++scene.diagnostics.incomplete_shadow_casters;
            scene.frame_graphics.fallbacks |= quality::fallback_shadows;
            scene.diagnostics.quality_fallback_reason =
                "Raster shadow casters with unproven source draw transparency are excluded";
        }
        // Sprites and object meshes drawn fixed-function without an alpha decision cannot be
        // proven exact.
        if ((instance->sprite || instance->kind == instance_kind::object_mesh) &&
            technique == MaterialTechnique::fixed_function && draw_input.decision == nullptr)
            exact = false;
    } else {
        slot.casts_shadow = false;
    }
    const auto t = static_cast<std::uint32_t>(technique);
    // Techniques 19, 10 and 11 need a known texture factor, and 19 also needs bump environment
    // data.
    if (t == 19 || t == 10 || t == 11) {
        if (!material.texture_factor_known || (t == 19 && !material.bump_environment)) exact = false;
    }
    inputs.source_exact = exact;
    // This general reason replaces any more specific one written above.
    if (!exact)
        scene.diagnostics.source_material_fallback_reason =
            "Original material requires unproven source lighting, constants, textures or vertex channels";

    const VulkanMaterialBlock block = vulkan_material_block(material, inputs);
    auto* materials = static_cast<std::uint8_t*>(scene.material_buffer.mapped);
    // Entry 0 holds the default block from ensure_materials, so slot s writes at (s + 1) × stride;
    // with a 256-byte stride, slot 0 writes at offset 256. The write is skipped when a valid slot
    // already holds an equal block.
    if (!slot.valid || !(slot.block == block)) {
        std::memcpy(materials + (s + 1) * scene.material_stride, &block, sizeof(block));
        slot.block = block;
    }
    auto* lights = static_cast<std::uint8_t*>(scene.source_lighting_buffer.mapped) + (s + 1) * scene.lighting_stride;
    // The mapped memory itself is compared, so an unchanged lighting block is not rewritten.
    if (std::memcmp(lights, &lighting, sizeof(lighting)) != 0) std::memcpy(lights, &lighting, sizeof(lighting));

    // Sky faces read the sky globals, while entry 4 always reads the first 128 bytes of the main
    // globals.
    const VkBuffer globals = draw_input.sky ? scene.sky_globals_buffer.handle : scene.globals_buffer.handle;
    descriptors.buffers[0] = {globals, 0, sizeof(VulkanGlobals)};
    descriptors.buffers[1] = {scene.material_buffer.handle, (s + 1) * scene.material_stride,
                              sizeof(VulkanMaterialBlock)};
    descriptors.buffers[2] = {scene.quality_buffer.handle, 0, 48};
    // With cascades the shadow pass's uniform buffer replaces the lighting buffer; either way 368
    // bytes are bound.
    descriptors.buffers[3] = {cascades ? scene.quality_passes->shadow_uniform_buffer() : scene.lighting_buffer.handle,
                              0, 368};
    descriptors.buffers[4] = {scene.globals_buffer.handle, 0, 128};
    descriptors.buffers[5] = {scene.source_lighting_buffer.handle, (s + 1) * scene.lighting_stride,
                              sizeof(SourceLightingUniforms)};

    // Sky faces have an empty name, so they match each other only by descriptors.
    const std::string_view name = instance != nullptr ? std::string_view(instance->source) : std::string_view{};
    // Unchanged descriptors for the same source mean both sets already hold them.
    if (slot.valid && slot.source_name == name && same(slot.scene_descriptors, descriptors)) return;
    // The same surface now samples other textures: traced history shows the old ones.
    if (slot.valid && slot.source_name == name)
        for (std::size_t i = 0; i < 9; ++i)
            if (!same(slot.scene_descriptors.images[i], descriptors.images[i])) scene.rt_history_stale = true;
    slot.source_name = name;
    slot.scene_descriptors = descriptors;
    slot.shadow_descriptors = descriptors;
    // A cascade is drawn while the map is its attachment: the shadow set never samples it.
    slot.shadow_descriptors.images[9] = default_shadow;
    // Both sets' 36 writes go in one call; their info pointers stay valid because they point into
    // the slot's stored descriptors.
    std::array<VkWriteDescriptorSet, 36> writes{};
    std::array<VkWriteDescriptorSet, 18> scene_writes{};
    std::array<VkWriteDescriptorSet, 18> shadow_writes{};
    std::size_t scene_count = 0;
    std::size_t shadow_count = 0;
    write_set(scene, slot.scene_set, slot.scene_descriptors, scene_writes, scene_count);
    write_set(scene, slot.shadow_set, slot.shadow_descriptors, shadow_writes, shadow_count);
    std::copy(scene_writes.begin(), scene_writes.end(), writes.begin());
    std::copy(shadow_writes.begin(), shadow_writes.end(), writes.begin() + 18);
    vrel_active_vulkan_dispatch->vkUpdateDescriptorSets(scene.device, static_cast<std::uint32_t>(writes.size()),
                                                        writes.data(), 0, nullptr);
    slot.valid = true;
}

}  // namespace

// The quality block is built from a copy of the frame graphics, so the stored frame_graphics keeps
// its shadow settings even when this copy turns shadows off.
void VulkanScene::Impl::update_globals(const FrameSnapshot& frame) {
    // Bit 1 of enabled_effects marks traced shadows here and below.
    frame_globals = vulkan_globals(frame, configured_graphics.pbr, rays && (rays->enabled_effects() & 2u) != 0);
    std::memcpy(globals_buffer.mapped, &frame_globals, sizeof(frame_globals));
    // Sky globals are written only for a scene with a sky, a valid frame sky and a mapped sky
    // buffer.
    if (prepared_scene != nullptr && prepared_scene->sky && frame.sky.valid && sky_globals_buffer.mapped != nullptr) {
        const VulkanGlobals sky = vulkan_sky_globals(frame_globals, frame);
        std::memcpy(sky_globals_buffer.mapped, &sky, sizeof(sky));
    }
    quality::ResolvedGraphics graphics = frame_graphics;
    const bool traced_shadows = (diagnostics.rt_requested & 2u) != 0 && rays && (rays->enabled_effects() & 2u) != 0;
    // Raster shadows are zeroed for the stq profile, or when traced shadows are both requested and
    // enabled.
    if ((prepared_scene != nullptr && prepared_scene->source_profile[assets::SourceSelector::stq] != 0) ||
        traced_shadows) {
        graphics.shadows = quality::ShadowQuality::off;
        graphics.shadow_cascades = 0;
        graphics.shadow_size = 0;
    }
    // Extents are clamped to at least 1, so a zero-sized swapchain still yields a block.
    const quality::QualityUniforms block = quality::quality_uniforms(graphics, std::max(swapchain_extent.width, 1u),
                                                                     std::max(swapchain_extent.height, 1u));
    // At most 48 bytes are copied, matching the 48-byte range bound as buffer entry 2.
    std::memcpy(quality_buffer.mapped, &block, std::min<std::size_t>(sizeof(block), 48));
}

void VulkanScene::Impl::ensure_materials(std::uint64_t count) {
    // Zero counts as one slot. Storage only grows; a request at or below the current size returns
    // immediately.
    const std::uint64_t n = std::max<std::uint64_t>(count, 1);
    if (material_slots.size() >= n) return;
    // Keeps 24 × count within 32 bits: 178956970 × 24 is 4294967280.
    if (count > 178956970) fail("Source material descriptor count exceeds Vulkan limits");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    composite.reset();
    if (material_pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(device, material_pool, nullptr);
    material_pool = VK_NULL_HANDLE;
    destroy(material_buffer);
    destroy(source_lighting_buffer);
    // n + 1 entries: entry 0 holds the default material block, and slot s uses entry s + 1.
    material_buffer = buffer((n + 1) * material_stride, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);
    source_lighting_buffer = buffer((n + 1) * lighting_stride, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);
    std::memset(source_lighting_buffer.mapped, 0, source_lighting_buffer.size);
    std::memset(material_buffer.mapped, 0, material_buffer.size);
    const VulkanMaterialBlock fallback = vulkan_default_material_block();
    std::memcpy(material_buffer.mapped, &fallback, sizeof(fallback));
    // Fresh slots are invalid, so the next prepare_draw rewrites every block and set.
    material_slots.assign(n, MaterialSlot{});

    // Each slot has two sets of 12 images and 6 buffers, giving 24 × n and 12 × n descriptors in 2
    // × n sets.
    const std::array<VkDescriptorPoolSize, 2> sizes{
        {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, static_cast<std::uint32_t>(24 * n)},
         {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, static_cast<std::uint32_t>(12 * n)}}};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.maxSets = static_cast<std::uint32_t>(2 * n);
    pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.data();
    check(d.vkCreateDescriptorPool(device, &pool, nullptr, &material_pool), "create source material descriptor pool");
    std::vector<VkDescriptorSetLayout> layouts(2 * n, material_set_layout);
    std::vector<VkDescriptorSet> sets(2 * n);
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = material_pool;
    allocate.descriptorSetCount = static_cast<std::uint32_t>(layouts.size());
    allocate.pSetLayouts = layouts.data();
    check(d.vkAllocateDescriptorSets(device, &allocate, sets.data()), "allocate source material descriptors");
    // Sets are paired: the scene set at 2s and the shadow set at 2s + 1.
    for (std::size_t s = 0; s < n; ++s) {
        material_slots[s].scene_set = sets[2 * s];
        material_slots[s].shadow_set = sets[2 * s + 1];
    }
}

// Diagnostics restart from the stored texture reason, with no incomplete casters counted. Frame
// lighting comes from the snapshot, else it is derived from the world and view, else it stays
// default.
void VulkanScene::Impl::prepare_materials(const FrameSnapshot& frame) {
    diagnostics.source_material_fallback_reason = texture_fallback_reason;
    diagnostics.incomplete_shadow_casters = 0;
    const RenderScene& render = *prepared_scene;
    frame_lighting = SourceLightingState{};
    if (frame.lighting != nullptr)
        frame_lighting = *frame.lighting;
    else if (render.world && frame.visual != nullptr)
        frame_lighting = source_lighting_state(*render.world, *frame.visual);

    for (std::uint64_t i = 0; i < frame.instance_count; ++i) {
        const Instance& instance = frame.instances[i];
        Draw draw;
        draw.material = &instance.material;
        draw.batch = instance.batch;
        draw.cull = instance_cull_mode(
            instance, original_material_draw_state(instance.material, frame.material_effects).technique);
        draw.decision = instance.alpha_decision ? &*instance.alpha_decision : nullptr;
        draw.light_flags = instance.flags;
        draw.cache = instance.lighting;
        draw.effects = frame.material_effects;
        draw.instance = &instance;
        draw.base_texture = instance.base_texture;
        // An image inspected on its own has no lighting: its texels show as they are.
        draw.unlit = instance.kind == instance_kind::image && !instance.entity && !render.world;
        prepare_draw(*this, frame, draw, i);
    }
    if (render.sky && frame.sky.valid) {
        for (std::size_t f = 0; f < render.sky->faces.size(); ++f) {
            const SourceSkyFace& face = render.sky->faces[f];
            Draw draw;
            draw.material = &face.material;
            draw.batch = face.batch;
            draw.decision = &face.alpha_decision;
            draw.light_flags = render.sky->flags;
            draw.cache = &render.sky->lighting;
            draw.base_texture = face.texture;
            draw.sky = true;
            // Sky faces use slots after the prepared scene's instance count, so slots must cover
            // those instances plus every face.
            prepare_draw(*this, frame, draw, render.instances.size() + f);
        }
    }
    // History is invalidated at most once per frame, after every slot has been checked, and the
    // flag then resets.
    if (rt_history_stale && rays) rays->invalidate_history();
    rt_history_stale = false;
    // The filtering note is appended after any reason set during the draws, separated by "; ".
    if (configured_graphics.texture_filtering != quality::TextureFiltering::original && !filtering_note.empty()) {
        std::string& reason = diagnostics.source_material_fallback_reason;
        if (!reason.empty()) reason += "; ";
        reason += filtering_note;
    }
}

}  // namespace vrel::rendering
