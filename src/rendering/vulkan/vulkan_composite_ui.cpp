// The composition's interface images, uploaded by revision, and the image
// quads drawn over the scene in source-node order.

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_ui_rules.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

}  // namespace

void SourceComposite::Impl::cache_ui_images(const ui::UiFrame& frame) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // The interface's image list keeps its length for its whole life; a new
    // length rebuilds the cache's sets.
    if (ui_cache.entries.size() != frame.images.size()) {
        destroy(ui_cache);
        if (frame.images.empty()) return;
        const auto count = static_cast<std::uint32_t>(frame.images.size());
        const std::array<VkDescriptorPoolSize, 2> sizes{
            {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 24 * count}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 12 * count}}};
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 2 * count;
        pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &ui_cache.pool),
              "create source descriptor pool");
        ui_cache.entries.resize(count);
        for (CacheEntry& entry : ui_cache.entries) {
            const std::array<VkDescriptorSetLayout, 2> layouts{context.set_layout, context.set_layout};
            std::array<VkDescriptorSet, 2> sets{};
            VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            allocate.descriptorPool = ui_cache.pool;
            allocate.descriptorSetCount = 2;
            allocate.pSetLayouts = layouts.data();
            check(d.vkAllocateDescriptorSets(context.device, &allocate, sets.data()), "allocate source descriptors");
            entry.linear_set = sets[0];
            entry.nearest_set = sets[1];
            // An empty image shows as white until pixels arrive.
            write_set(entry.linear_set, context.white_view, context.white_sampler,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            write_set(entry.nearest_set, context.white_view, context.white_sampler,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    }
    for (std::uint32_t slot = 0; slot < frame.images.size(); ++slot) {
        const assets::Image& source = frame.images[slot];
        CacheEntry& entry = ui_cache.entries[slot];
        const std::uint64_t revision = slot < frame.revisions.size() ? frame.revisions[slot] : 0;
        const bool same_size = entry.image.width == source.width && entry.image.height == source.height;
        if (entry.uploaded && entry.revision == revision && same_size) continue;
        const std::uint64_t bytes = static_cast<std::uint64_t>(source.width) * source.height * 4;
        if (source.width == 0 || source.height == 0) continue;
        if (source.pixels.size() < bytes)
            throw std::runtime_error("Invalid live/generated original UI RGBA image size");
        if (!same_size || entry.image.handle == VK_NULL_HANDLE) {
            destroy(entry.image);
            destroy(entry.staging);
            entry.image = image(source.width, source.height, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
            entry.staging = buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
            write_set(entry.linear_set, entry.image.view, linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            write_set(entry.nearest_set, entry.image.view, nearest_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
        std::memcpy(entry.staging.mapped, source.pixels.data(), bytes);
        entry.pending_revision = revision;
        entry.uploaded = false;
        pending_images.push_back(slot);
    }
}

void SourceComposite::Impl::draw_ui(VkCommandBuffer command, const ui::UiFrame& frame) {
    if (!(std::isfinite(frame.canvas_width) && frame.canvas_width > 0.0f && std::isfinite(frame.canvas_height) &&
          frame.canvas_height > 0.0f))
        throw std::runtime_error("Original UI requires a positive finite authored canvas");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const ui::Viewport fitted = ui::Viewport::fit(static_cast<int>(extent.width), static_cast<int>(extent.height),
                                                  frame.canvas_width, frame.canvas_height);
    const VkRect2D scissor = ui_scissor(fitted, extent.width, extent.height);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    // HUD meshes are not drawn by this composition: the quads keep their own order.
    std::vector<UiDrawStep> steps;
    ui_draw_sequence(frame.quads, {}, steps);
    const std::array<VkBuffer, 2> buffers{quad_vertices.handle, zero_vertices.handle};
    const std::array<VkDeviceSize, 2> offsets{};
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, quad_pipeline);
    d.vkCmdBindVertexBuffers(command, 0, 2, buffers.data(), offsets.data());
    d.vkCmdBindIndexBuffer(command, quad_indices.handle, 0, VK_INDEX_TYPE_UINT32);
    for (const UiDrawStep& step : steps) {
        const ui::ImageQuad& quad = frame.quads[step.index];
        if (quad.image >= ui_cache.entries.size()) throw std::runtime_error("Original UI texture index out of range");
        if (!(quad.width > 0.0f) || !(quad.height > 0.0f)) continue;
        const CacheEntry& entry = ui_cache.entries[quad.image];
        const VkDescriptorSet set = quad.smooth ? entry.linear_set : entry.nearest_set;
        d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, context.pipeline_layout, 0, 1, &set, 0,
                                  nullptr);
        const RasterPushConstants block =
            ui_quad_push_constants(quad, fitted, extent.width, extent.height, {1.0f, 1.0f});
        d.vkCmdPushConstants(command, context.pipeline_layout,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(block), &block);
        d.vkCmdDrawIndexed(command, 6, 1, 0, 0, 0);
        ++diagnostics.ui_draw_calls;
    }
}

}  // namespace vrel::rendering
