// The particle effects: the fixed particle pool on the device, refreshed
// when the published geometry's revision changes, the particle images in
// their cache with the linear or anisotropic sampler the frame asks for, and
// the batches drawn over the composed image against the scene's depth.

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "game/effects_frame.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

}  // namespace

// Allocates device-local vertex and index pools at the fixed capacities, each with a host-visible,
// host-coherent staging buffer of the same size. prepare_effects can then memcpy into the mapped
// staging memory without a flush and queue a copy. Indices take 4 bytes each, matching the
// VK_INDEX_TYPE_UINT32 binding in record_effects.
void SourceComposite::Impl::create_effect_pool() {
    constexpr VkDeviceSize vertex_bytes = effect_vertex_capacity * sizeof(game::EffectVertex);
    constexpr VkDeviceSize index_bytes = effect_index_capacity * 4;
    effect_vertices = buffer(vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    effect_indices = buffer(index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    effect_vertex_staging = buffer(vertex_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
    effect_index_staging = buffer(index_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
}

void SourceComposite::Impl::build_effect_pipelines(VkRenderPass pass) {
    // Each pipeline's index encodes its state in bits: 1 is blend, 2 is additive and 4 is depth
    // write. record_effects rebuilds the same index from a batch, so a batch with blend and depth
    // write set uses pipeline 1 + 4 = 5.
    for (std::uint32_t index = 0; index < effect_pipelines.size(); ++index) {
        CompositionRasterPipeline desc;
        desc.pass = pass;
        desc.constants = {0, 1, 0, 0};
        desc.blend = (index & 1) != 0;
        desc.additive = (index & 2) != 0;
        desc.depth_write = (index & 4) != 0;
        effect_pipelines[index] = composition_raster_pipeline(desc);
    }
}

void SourceComposite::Impl::prepare_effects(const game::EffectsFrame& effects) {
    cache_images(effect_cache, {effects.textures, effects.texture_count}, {}, false, false, {});
    // The anisotropic sampler is used only when the frame asks for it and the device sampler
    // exists. Otherwise the linear sampler is used.
    const VkSampler wanted =
        effects.anisotropy != 0 && anisotropic_sampler != VK_NULL_HANDLE ? anisotropic_sampler : linear_sampler;
    // Changing the sampler rewrites the descriptor set of every cache entry, including entries
    // cache_images has just added. The choice is remembered, so frames with an unchanged choice
    // skip the rewrite.
    if (wanted != effect_sampler) {
        for (CacheEntry& entry : effect_cache.entries)
            write_set(entry.linear_set, entry.image.view, wanted, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        effect_sampler = wanted;
    }
    // Capacity is checked before the revision shortcut, so oversized geometry throws even on a
    // frame whose revision is already uploaded.
    if (effects.vertex_count > effect_vertex_capacity || effects.index_count > effect_index_capacity)
        throw std::runtime_error("Original effect geometry exceeds fixed particle pool");
    // An uploaded revision that has not changed needs no new copy. The index range check below
    // runs only for new geometry.
    if (effects_uploaded && effects.revision == effects_revision) return;
    for (std::uint64_t i = 0; i < effects.index_count; ++i)
        if (effects.indices[i] >= effects.vertex_count)
            throw std::runtime_error("Original effect vertex index out of range");
    const std::uint64_t vertex_bytes = effects.vertex_count * sizeof(game::EffectVertex);
    const std::uint64_t index_bytes = effects.index_count * 4;
    // An empty vertex or index array queues no copy. The pending flag and revision are still set
    // below, so record_effects accepts this revision.
    if (vertex_bytes != 0) {
        std::memcpy(effect_vertex_staging.mapped, effects.vertices, vertex_bytes);
        Upload upload;
        upload.source = effect_vertex_staging.handle;
        upload.destination = effect_vertices.handle;
        upload.bytes = vertex_bytes;
        upload.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
        pending_uploads.push_back(upload);
    }
    if (index_bytes != 0) {
        std::memcpy(effect_index_staging.mapped, effects.indices, index_bytes);
        Upload upload;
        upload.source = effect_index_staging.handle;
        upload.destination = effect_indices.handle;
        upload.bytes = index_bytes;
        upload.access = VK_ACCESS_INDEX_READ_BIT;
        pending_uploads.push_back(upload);
    }
    effects_pending = true;
    effects_pending_revision = effects.revision;
}

void SourceComposite::Impl::note_effect_sampler(const game::EffectsFrame& effects) {
    // A zero anisotropy request leaves every diagnostic field untouched.
    if (effects.anisotropy == 0) return;
    diagnostics.anisotropy_raw = effects.anisotropy;
    // The raw request is divided by 1024 for reporting, so a raw 16384 reads as 16.0.
    diagnostics.anisotropy_requested = static_cast<float>(effects.anisotropy) / 1024.0f;
    diagnostics.anisotropic = anisotropic_sampler != VK_NULL_HANDLE;
    if (!diagnostics.anisotropic) {
        diagnostics.effect_sampler_unresolved = true;
        diagnostics.note =
            "Original particle ANO requested but native samplerAnisotropy is unavailable/not enabled; CLAMP LINEAR "
            "fallback";
    } else {
        diagnostics.sampler_anisotropy = context.max_anisotropy;
        diagnostics.note =
            "Original particle MAX request maps to the native device anisotropy cap; approved bounded driver "
            "observation, not universal source-device parity";
    }
}

void SourceComposite::Impl::record_effects(VkCommandBuffer command, const game::EffectsFrame& effects) {
    // While an upload is pending, its revision counts as the prepared one; otherwise the last
    // uploaded revision does. Recording throws when nothing was prepared or when the frame's
    // revision differs, so prepare_effects must run with the same frame first.
    const std::uint64_t prepared = effects_pending ? effects_pending_revision : effects_revision;
    if ((!effects_pending && !effects_uploaded) || prepared != effects.revision)
        throw std::runtime_error("Original effects were not prepared");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Binding 1 gets zero_vertices beside the particle vertices at binding 0, both at offset 0.
    const std::array<VkBuffer, 2> buffers{effect_vertices.handle, zero_vertices.handle};
    const std::array<VkDeviceSize, 2> offsets{};
    d.vkCmdBindVertexBuffers(command, 0, 2, buffers.data(), offsets.data());
    d.vkCmdBindIndexBuffer(command, effect_indices.handle, 0, VK_INDEX_TYPE_UINT32);
    for (std::uint64_t b = 0; b < effects.batch_count; ++b) {
        const game::EffectBatch& batch = effects.batches[b];
        // The count is compared against index_count minus first_index only after first_index is
        // known not to pass the end, so nothing can overflow. With 600 indices, a first index of
        // 590 and a count of 20, the test 20 > 10 throws.
        if (batch.texture >= effect_cache.entries.size() || batch.first_index > effects.index_count ||
            batch.index_count > effects.index_count - batch.first_index)
            throw std::runtime_error("Original effect batch outside cached geometry/textures");
        if (batch.index_count == 0) continue;
        // Uses the same bit layout as build_effect_pipelines.
        const std::uint32_t index =
            (batch.blend != 0 ? 1u : 0u) + (batch.additive != 0 ? 2u : 0u) + (batch.depth_write != 0 ? 4u : 0u);
        d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, effect_pipelines[index]);
        const VkDescriptorSet set = effect_cache.entries[batch.texture].linear_set;
        d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, context.pipeline_layout, 0, 1, &set, 0,
                                  nullptr);
        RasterPushConstants block;
        // An identity model matrix draws particle vertices as given. Alpha-tested batches use
        // overlay mode 1 with a threshold of 100/255, about 0.392.
        block.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        block.overlay_mode = batch.alpha_test != 0 ? 1 : 0;
        block.alpha_reference = 100.0f / 255.0f;
        d.vkCmdPushConstants(command, context.pipeline_layout,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(block), &block);
        d.vkCmdDrawIndexed(command, batch.index_count, 1, batch.first_index, 0, 0);
        ++diagnostics.particle_draw_calls;
    }
}

}  // namespace vrel::rendering
