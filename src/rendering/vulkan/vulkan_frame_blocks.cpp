/*
 * Packs one frame's camera, sun, fog and bloom state into the 72-float globals block, and one
 * draw's material plus scene-derived inputs into the 80-word material block, at fixed word
 * offsets. Both blocks start zeroed, so any field the snapshot lacks stays zero. The shadow-caster
 * rule is an ordered chain of checks over an instance and its first pass's raster state, and the
 * first match decides.
 */
#include "rendering/vulkan/vulkan_frame_blocks.hpp"

#include <algorithm>
#include <bit>

namespace vrel::rendering {
namespace {

// Callers must keep at + N within 72; std::copy does no bounds check.
template <std::size_t N>
void put(VulkanGlobals& globals, std::size_t at, const std::array<float, N>& values) {
    std::copy(values.begin(), values.end(), globals.words.begin() + static_cast<std::ptrdiff_t>(at));
}

// w is 1 for positions and 0 for directions, so a 4x4 transform treats them as points and vectors.
void put_vec3(VulkanGlobals& globals, std::size_t at, const std::array<float, 3>& xyz, float w) {
    put(globals, at, std::array<float, 4>{xyz[0], xyz[1], xyz[2], w});
}

float flag(bool value) {
    return value ? 1.0f : 0.0f;
}

}  // namespace

// Only the view-projection is always written; the visual and bloom words are filled only when
// present, and the ambient word is never written.
VulkanGlobals vulkan_globals(const FrameSnapshot& snapshot, bool pbr, bool ray_traced_shadows) {
    namespace word = vulkan_globals_word;
    VulkanGlobals globals;
    put(globals, word::view_projection, snapshot.camera.view_projection);
    if (const NativeGameVisualState* visual = snapshot.visual) {
        put_vec3(globals, word::camera_position, visual->view_position, 1.0f);
        put_vec3(globals, word::sun_direction, visual->sun_direction, 0.0f);
        put(globals, word::sun_color, visual->sun_color);
        put(globals, word::fog_color, visual->fog_color);
        put(globals, word::fog,
            std::array<float, 4>{visual->fog_start, visual->fog_end, flag(visual->fog_enabled),
                                 flag(visual->view_valid)});
        put_vec3(globals, word::camera_axis, visual->view_direction, 0.0f);
        put(globals, word::source_view, visual->world_to_view);
    }
    if (const SourceBloomParameters* bloom = snapshot.bloom) {
        put(globals, word::bloom,
            std::array<float, 4>{bloom->threshold, bloom->blur_width, bloom->highlight, bloom->scene_intensity});
        globals.words[word::bloom_glow] = bloom->glow;
        globals.words[word::bloom_enabled] = flag(bloom->enabled);
        // Width and height pass through uint32 before becoming float, so each word holds a
        // whole-number count.
        globals.words[word::bloom_size] = static_cast<float>(static_cast<std::uint32_t>(bloom->width));
        globals.words[word::bloom_size + 1] = static_cast<float>(static_cast<std::uint32_t>(bloom->height));
    }
    // Only whether a gamma table exists reaches the shaders, not its contents.
    globals.words[word::gamma_present] = flag(snapshot.gamma != nullptr);
    globals.words[word::pbr] = flag(pbr);
    globals.words[word::ray_traced_shadows] = flag(ray_traced_shadows);
    return globals;
}

// Copies every word and replaces only the view-projection, so the fog, sun and flags match the
// main globals.
VulkanGlobals vulkan_sky_globals(const VulkanGlobals& globals, const FrameSnapshot& snapshot) {
    VulkanGlobals sky = globals;
    put(sky, vulkan_globals_word::view_projection, snapshot.sky.camera.view_projection);
    return sky;
}

namespace {

// Stores each float's raw bit pattern in a uint32 word; no numeric conversion takes place.
void put_floats(VulkanMaterialBlock& block, std::size_t at, std::initializer_list<float> values) {
    for (float value : values) block.words[at++] = std::bit_cast<std::uint32_t>(value);
}

template <std::size_t N>
void put_floats(VulkanMaterialBlock& block, std::size_t at, const std::array<float, N>& values) {
    for (float value : values) block.words[at++] = std::bit_cast<std::uint32_t>(value);
}

}  // namespace

// Words 0-3 hold integer header fields; float groups start at 4, 8, 12, 16, 20, 40, 44, 60, 64,
// 68, 72 and 76.
VulkanMaterialBlock vulkan_material_block(const NativeMaterialState& material, const MaterialBlockInputs& inputs) {
    VulkanMaterialBlock block;
    block.words[0] = static_cast<std::uint32_t>(inputs.technique);
    block.words[1] = inputs.texture_mask;
    block.words[2] = inputs.source_exact ? 1 : 0;
    block.words[3] = inputs.vertex_channels;
    put_floats(block, 4, material.ambient);
    put_floats(block, 8, material.diffuse);
    put_floats(block, 12, material.specular);
    put_floats(block, 16, material.emissive);
    put_floats(block, 20, material.skills);
    put_floats(block, 40, {material.power, material.alpha, material.entity_ambient, material.entity_albedo});
    put_floats(block, 44, material.texture_transform);
    put_floats(block, 60, material.bump_matrix);
    const std::uint32_t factor = material.texture_factor;
    // Unpacks ARGB bytes into RGBA floats in 0-1: for example, 0x80FF4000 gives red 1.0, green
    // 64/255 (about 0.251), blue 0 and alpha 128/255 (about 0.502).
    put_floats(block, 64,
               {static_cast<float>((factor >> 16) & 0xFF) / 255.0f, static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                static_cast<float>(factor & 0xFF) / 255.0f, static_cast<float>(factor >> 24) / 255.0f});
    put_floats(
        block, 68,
        {material.albedo, material.bump_environment ? 1.0f : 0.0f, inputs.direct_light_known ? 1.0f : 0.0f, 1.0f});
    put_floats(block, 72,
               {inputs.modern.metallic, inputs.modern.roughness, inputs.modern.reflectivity, inputs.modern.origin});
    // The separate presence flag lets the shader tell "no environment" apart from a max lod of 0.
    put_floats(block, 76,
               {inputs.environment_max_lod.value_or(0.0f), inputs.environment_max_lod ? 1.0f : 0.0f,
                inputs.draw_identifier, 0.0f});
    return block;
}

// Word 2 is the source-exact flag, and words 4-7 are the ambient colour.
VulkanMaterialBlock vulkan_default_material_block() {
    VulkanMaterialBlock block;
    block.words[2] = 1;
    put_floats(block, 4, {1.0f, 1.0f, 1.0f, 1.0f});
    return block;
}

// The first match wins: hard exclusions skip; alpha-tested or alpha-only passes cast; blends
// without depth write skip; tangent techniques cast; the translucent flag skips; then an alpha
// decision or the opaque non-object-mesh case decides.
ShadowCasting shadow_caster_rule(const Instance& instance, const RasterState& pass0, const ShadowCasterInputs& inputs) {
    if (inputs.raster_shadows_off || instance.removed) return ShadowCasting::skipped;
    if ((instance.flags & entity_flag::invisible) != 0) return ShadowCasting::skipped;
    if (omitted_sprite(instance)) return ShadowCasting::skipped;
    if (!pass0.depth_test) return ShadowCasting::skipped;
    // This comes before the blend check, so an alpha-tested pass that also blends still casts.
    if (pass0.texture_alpha_only || pass0.alpha_test) return ShadowCasting::casts;
    if (pass0.blend && !pass0.depth_write) return ShadowCasting::skipped;
    if (inputs.technique_needs_tangents) return ShadowCasting::casts;
    if ((instance.flags & entity_flag::translucent) != 0) return ShadowCasting::skipped;
    if (const auto& decision = instance.alpha_decision) {
        // Opaque when the decision does not apply or alpha is at least 1; with applies set, alpha
        // 0.5 skips.
        const bool opaque = !decision->applies || decision->alpha >= 1.0f;
        if (!opaque) return ShadowCasting::skipped;
        // Even when opaque, a blend whose destination factor is one adds onto what lies behind, so
        // it skips.
        return pass0.blend && pass0.destination_factor == blend_factor::one ? ShadowCasting::skipped
                                                                            : ShadowCasting::casts;
    }
    if (instance.kind != instance_kind::object_mesh && !pass0.blend && pass0.depth_write) return ShadowCasting::casts;
    // Reached, for example, by an object mesh with no alpha decision, or by any draw that blends
    // or does not write depth and got this far.
    return ShadowCasting::unproven;
}

}  // namespace vrel::rendering
