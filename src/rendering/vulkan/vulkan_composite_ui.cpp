// The composition's image caches: one texture per interface or particle image
// slot, built once from the first span seen, GPU images kept in their own
// format where the device samples it, re-uploads only for changed revisions;
// and the interface's quads and HUD meshes drawn in source-node order.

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

// Coherent memory makes memcpy into mapped staging visible without an explicit flush.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Levels of a decoded image: the base plus, with mips, each stored level.
std::uint32_t decoded_levels(const assets::Image& image, bool mips) {
    if (image.width == 0 || image.height == 0 || image.faces != 1 ||
        image.pixels.size() != std::uint64_t{image.width} * image.height * 4)
        fail("Invalid original UI/effect RGBA image");
    if (!mips) return 1;
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    for (const assets::ImageLevel& level : image.levels) {
        if (w == 1 && h == 1) fail("Original image has excess mip levels");
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        // The product is computed in 64 bits. The offset is checked before the subtraction so the
        // unsigned difference cannot wrap.
        const std::uint64_t bytes = std::uint64_t{level.width} * level.height * 4;
        if (level.width != w || level.height != h || level.offset > image.lower_level_bytes.size() ||
            bytes > image.lower_level_bytes.size() - level.offset)
            fail("Invalid original image stored mip");
    }
    // Without mips the result is 1 however many levels are stored.
    return 1 + static_cast<std::uint32_t>(image.levels.size());
}

std::uint64_t decoded_bytes(const assets::Image& image, bool mips) {
    // With mips, the whole lower-level block is staged after the base pixels, matching the layout
    // upload_texture copies.
    return image.pixels.size() + (mips ? image.lower_level_bytes.size() : 0);
}

}  // namespace

// The first non-empty call builds the cache. Later calls must pass the very same span (same data
// pointer and size). Revisions and GPU records must be empty or aligned slot for slot. Each entry
// is then refreshed in one of three ways: from its GPU record, by revision, or once only.
void SourceComposite::Impl::cache_images(Cache& cache, std::span<const assets::Image> images,
                                         std::span<const std::uint64_t> revisions, bool ui, bool mips,
                                         std::span<const assets::GpuImage* const> gpu_images) {
    if (!revisions.empty() && revisions.size() != images.size()) fail("Original image/revision cache mismatch");
    if (!gpu_images.empty() && gpu_images.size() != images.size())
        fail("Original UI GPU records are not aligned with bitmap slots");
    if (cache.identity == nullptr) {
        if (!images.empty()) build_cache(cache, images, revisions, ui, mips, gpu_images);
        return;
    }
    if (images.data() != cache.identity || images.size() != cache.entries.size())
        fail("Original immutable image cache identity changed");
    for (std::size_t i = 0; i < images.size(); ++i) {
        CacheEntry& entry = cache.entries[i];
        const std::uint64_t revision = revisions.empty() ? 0 : revisions[i];
        bool queued = false;
        if (!gpu_images.empty()) {
            const assets::GpuImage* gpu = gpu_images[i];
            if (entry.gpu_source != gpu) fail("Original immutable UI GPU cache identity changed");
            // An uploaded entry with no revision list is never refreshed.
            if (entry.uploaded && (revisions.empty() || entry.revision == revision)) continue;
            // A slot without a GPU record re-uploads its decoded bitmap. A slot whose image still
            // has the native format receives raw level data. Any other slot is decoded again to
            // RGBA.
            if (gpu == nullptr) {
                upload_texture(entry, images[i], mips);
            } else if (entry.uploaded && entry.precision_fallback) {
                fail("Immutable source GPU precision fallback became a dynamic image");
            } else if (entry.image.format == ui_gpu_format(gpu->format).format) {
                upload_gpu_texture(entry, *gpu);
            } else {
                upload_texture(entry, assets::decode_gpu_image(*gpu), mips);
            }
            queued = true;
        } else if (!revisions.empty()) {
            if (entry.gpu_source != nullptr) fail("Original immutable UI GPU cache identity changed");
            if (!entry.uploaded || entry.revision != revision) {
                upload_texture(entry, images[i], mips);
                queued = true;
            }
        } else {
            if (entry.gpu_source != nullptr) fail("Original immutable UI GPU cache identity changed");
            // Particle images are uploaded once, whatever happens to their pixels later.
            if (!entry.uploaded) {
                upload_texture(entry, images[i], mips);
                queued = true;
            }
        }
        // The revision is only staged here; submitted() commits it once the copies have been
        // recorded.
        if (queued) {
            entry.pending_revision = revision;
            entry.pending = true;
        }
    }
}

void SourceComposite::Impl::build_cache(Cache& cache, std::span<const assets::Image> images,
                                        std::span<const std::uint64_t> revisions, bool ui, bool mips,
                                        std::span<const assets::GpuImage* const> gpu_images) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Interface slots get a linear and a nearest set, and particle slots get one set.
    const std::uint64_t sets_per_slot = ui ? 2 : 1;
    // Keeps 12 × sets within 32 bits. For example, 100 interface slots give 200 sets and 2400
    // sampler descriptors.
    if (images.size() > UINT32_MAX / (12 * sets_per_slot)) fail("Too many original UI/effect textures");
    // The counters are saved so a failed build can restore them.
    const std::array<std::uint64_t, 4> counters{ui_bc_images, ui_packed16_images, ui_rgba8_images,
                                                ui_precision_fallback_images};
    try {
        cache.entries.assign(images.size(), CacheEntry{});
        const auto sets = static_cast<std::uint32_t>(images.size() * sets_per_slot);
        // Each set reserves 12 combined image samplers and 6 uniform buffers, so the pool holds
        // exactly `sets` sets of that shape.
        const std::array<VkDescriptorPoolSize, 2> sizes{
            {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12 * sets}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 6 * sets}}};
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = sets;
        pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &cache.pool), "create source descriptor pool");
        const auto allocate_set = [&] {
            VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            allocate.descriptorPool = cache.pool;
            allocate.descriptorSetCount = 1;
            allocate.pSetLayouts = &context.set_layout;
            VkDescriptorSet set = VK_NULL_HANDLE;
            check(d.vkAllocateDescriptorSets(context.device, &allocate, &set), "allocate source descriptors");
            return set;
        };
        constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        for (std::size_t i = 0; i < images.size(); ++i) {
            CacheEntry& entry = cache.entries[i];
            const assets::Image& decoded = images[i];
            const assets::GpuImage* gpu = gpu_images.empty() ? nullptr : gpu_images[i];
            bool decoded_path = gpu == nullptr;
            if (gpu != nullptr) {
                entry.gpu_source = gpu;
                const UiLogicalSize logical = ui_logical_size(*gpu);
                if (logical.width != decoded.width || logical.height != decoded.height || gpu->faces != decoded.faces)
                    fail("Original UI GPU record is not aligned with its logical bitmap slot");
                // Flagged records are stored at a size other than their nominal one, and quad
                // coordinates are scaled by stored/nominal size. For example, 256 stored over 128
                // nominal gives 2.0.
                if (logical.flagged) {
                    if (logical.nominal_width == 0 || logical.nominal_height == 0)
                        fail("Original UI nominal bitmap dimensions are unresolved");
                    entry.coordinate_scale = {
                        static_cast<float>(logical.width) / static_cast<float>(logical.nominal_width),
                        static_cast<float>(logical.height) / static_cast<float>(logical.nominal_height)};
                }
                const GpuLevelLayout layout = gpu_level_layout(*gpu);
                entry.precision_fallback = gpu->transcoded;
                const UiGpuFormat format = ui_gpu_format(gpu->format);
                bool native = false;
                // Block formats are considered only when context.bc_textures is set. The format
                // must support sampling, linear filtering and transfer writes with optimal tiling.
                if (!assets::is_block_format(gpu->format) || context.bc_textures) {
                    VkFormatProperties properties{};
                    d.vkGetPhysicalDeviceFormatProperties(context.physical_device, format.format, &properties);
                    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                                            VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
                    native = (properties.optimalTilingFeatures & needed) == needed;
                }
                // The precision fallback asks for the decoded form even where the format is sampled.
                if (native && !gpu->transcoded) {
                    entry.image = image(gpu->width, gpu->height, format.format, usage,
                                        static_cast<std::uint32_t>(gpu->levels.size()));
                    entry.staging =
                        buffer(std::max<std::uint64_t>(layout.total, 4), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
                    upload_gpu_texture(entry, *gpu);
                } else {
                    entry.precision_fallback = true;
                    decoded_path = true;
                }
            }
            if (decoded_path) {
                // The decoded copy is kept alive in fallback while source refers to it.
                const assets::Image fallback = gpu != nullptr ? assets::decode_gpu_image(*gpu) : assets::Image{};
                const assets::Image& source = gpu != nullptr ? fallback : decoded;
                const std::uint32_t levels = decoded_levels(source, mips);
                entry.image = image(source.width, source.height, VK_FORMAT_R8G8B8A8_UNORM, usage, levels);
                entry.staging = buffer(decoded_bytes(source, mips), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
                upload_texture(entry, source, mips);
            }
            // The format counters apply to interface caches only and are cumulative across builds.
            if (ui) {
                switch (entry.image.format) {
                    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
                    case VK_FORMAT_BC2_UNORM_BLOCK:
                    case VK_FORMAT_BC3_UNORM_BLOCK:
                        ++ui_bc_images;
                        break;
                    case VK_FORMAT_R5G6B5_UNORM_PACK16:
                    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
                        ++ui_packed16_images;
                        break;
                    default:
                        ++ui_rgba8_images;
                }
                if (entry.precision_fallback) ++ui_precision_fallback_images;
            }
            // The first upload is marked pending like any refresh, so submitted() marks the entry
            // as uploaded.
            entry.pending_revision = revisions.empty() ? 0 : revisions[i];
            entry.pending = true;
            entry.linear_set = allocate_set();
            write_set(entry.linear_set, entry.image.view, ui ? linear_sampler : effect_sampler,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            if (ui) {
                entry.nearest_set = allocate_set();
                write_set(entry.nearest_set, entry.image.view, nearest_sampler,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            }
        }
        // identity is set only after every slot has succeeded. After a failure it stays null, and
        // the next frame attempts the build again.
        cache.identity = images.data();
    } catch (...) {
        // The uploads queued for this cache name images that no longer exist.
        std::erase_if(pending_uploads, [&](const Upload& upload) {
            for (const CacheEntry& entry : cache.entries)
                if (upload.target == &entry.image) return true;
            return false;
        });
        destroy(cache);
        ui_bc_images = counters[0];
        ui_packed16_images = counters[1];
        ui_rgba8_images = counters[2];
        ui_precision_fallback_images = counters[3];
        throw;
    }
}

// Refuses any source whose size, level count or staged byte total differs from what the entry was
// created with. The base level is copied to offset 0 and the stored levels follow it.
void SourceComposite::Impl::upload_texture(CacheEntry& entry, const assets::Image& source, bool mips) {
    const std::uint32_t levels = decoded_levels(source, mips);
    const std::uint64_t bytes = decoded_bytes(source, mips);
    if (entry.image.width != source.width || entry.image.height != source.height || entry.image.levels != levels ||
        entry.staging.size != std::max<std::uint64_t>(bytes, 4))
        fail("Original video changed cached image dimensions/storage");
    auto* staging = static_cast<std::uint8_t*>(entry.staging.mapped);
    std::memcpy(staging, source.pixels.data(), source.pixels.size());
    if (mips && !source.lower_level_bytes.empty())
        std::memcpy(staging + source.pixels.size(), source.lower_level_bytes.data(), source.lower_level_bytes.size());
    const auto record = [&](std::uint64_t offset, std::uint32_t level, std::uint32_t w, std::uint32_t h) {
        Upload upload;
        upload.target = &entry.image;
        upload.source = entry.staging.handle;
        upload.region.bufferOffset = offset;
        upload.region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        upload.region.imageExtent = {w, h, 1};
        upload.bytes = std::uint64_t{w} * h * 4;
        pending_uploads.push_back(upload);
    };
    record(0, 0, source.width, source.height);
    if (!mips) return;
    for (std::size_t k = 0; k < source.levels.size(); ++k) {
        const assets::ImageLevel& level = source.levels[k];
        // Stored level k becomes mip k+1 at the base size plus its own offset. For example, with a
        // 4×4 base (64 bytes), a 2×2 level at offset 0 is copied from buffer offset 64 and is 16
        // bytes long.
        record(source.pixels.size() + level.offset, static_cast<std::uint32_t>(k + 1), level.width, level.height);
    }
}

// Applies the same shape checks plus a format check. Each level is copied from its own byte_offset
// in storage to the staging offset chosen by gpu_level_layout, and is queued as one copy of
// byte_length bytes.
void SourceComposite::Impl::upload_gpu_texture(CacheEntry& entry, const assets::GpuImage& source) {
    const GpuLevelLayout layout = gpu_level_layout(source);
    if (entry.image.width != source.width || entry.image.height != source.height ||
        entry.image.format != ui_gpu_format(source.format).format || entry.image.levels != source.levels.size() ||
        entry.staging.size != std::max<std::uint64_t>(layout.total, 4))
        fail("Original UI GPU image changed cached dimensions/format/levels");
    auto* staging = static_cast<std::uint8_t*>(entry.staging.mapped);
    for (std::size_t k = 0; k < source.levels.size(); ++k) {
        const assets::GpuImageLevel& level = source.levels[k];
        std::memcpy(staging + layout.offsets[k], source.storage.data() + level.byte_offset, level.byte_length);
        Upload upload;
        upload.target = &entry.image;
        upload.source = entry.staging.handle;
        upload.region.bufferOffset = layout.offsets[k];
        upload.region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, static_cast<std::uint32_t>(k), 0, 1};
        upload.region.imageExtent = {level.width, level.height, 1};
        upload.bytes = level.byte_length;
        pending_uploads.push_back(upload);
    }
}

void SourceComposite::Impl::draw_ui(VkCommandBuffer command, const ui::UiFrame& frame) {
    // Written as a negation so that NaN canvas sizes are rejected too.
    if (!(std::isfinite(frame.canvas_width) && frame.canvas_width > 0.0f && std::isfinite(frame.canvas_height) &&
          frame.canvas_height > 0.0f))
        throw std::runtime_error("Original UI requires a positive finite authored canvas");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const ui::Viewport fitted = ui::Viewport::fit(static_cast<int>(extent.width), static_cast<int>(extent.height),
                                                  frame.canvas_width, frame.canvas_height);
    // The scissor is set once and limits every step to the fitted canvas area.
    const VkRect2D scissor = ui_scissor(fitted, extent.width, extent.height);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    // Fills ui_steps with quads and meshes interleaved in draw order.
    ui_draw_sequence(frame.quads, frame.meshes, ui_steps);
    const std::array<VkDeviceSize, 2> offsets{};
    const VkViewport whole{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
    const ui::OverlayMesh* previous_mesh = nullptr;
    for (const UiDrawStep& step : ui_steps) {
        if (step.kind == UiDrawStep::Kind::mesh) {
            const ui::OverlayMesh& mesh = frame.meshes[step.index];
            // Meshes of one layer share the depth; a new layer starts over it.
            if (previous_mesh == nullptr || previous_mesh->layer != mesh.layer) {
                VkClearAttachment clear{};
                clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
                clear.clearValue.depthStencil = {1.0f, 0};
                const VkClearRect rect{{{0, 0}, extent}, 0, 1};
                d.vkCmdClearAttachments(command, 1, &clear, 1, &rect);
            }
            previous_mesh = &mesh;
            draw_mesh(command, mesh, fitted);
            continue;
        }
        const ui::ImageQuad& quad = frame.quads[step.index];
        // An out-of-range image index throws. A zero, negative or NaN size skips the quad
        // silently.
        if (quad.image >= ui_cache.entries.size()) throw std::runtime_error("Original UI texture index out of range");
        if (!(quad.width > 0.0f) || !(quad.height > 0.0f)) continue;
        const CacheEntry& entry = ui_cache.entries[quad.image];
        // Binding 1 is the zero buffer, which supplies zeros for the inputs quads do not carry.
        const std::array<VkBuffer, 2> buffers{quad_vertices.handle, zero_vertices.handle};
        d.vkCmdBindVertexBuffers(command, 0, 2, buffers.data(), offsets.data());
        d.vkCmdBindIndexBuffer(command, quad_indices.handle, 0, VK_INDEX_TYPE_UINT32);
        // The viewport covers the whole extent; quad placement comes from push constants built
        // from the fitted viewport and the entry's coordinate scale.
        d.vkCmdSetViewport(command, 0, 1, &whole);
        const RasterPushConstants block =
            ui_quad_push_constants(quad, fitted, extent.width, extent.height, entry.coordinate_scale);
        // A smooth quad samples through the linear set, and any other quad through the nearest
        // set.
        const VkDescriptorSet set = quad.smooth ? entry.linear_set : entry.nearest_set;
        d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, quad_pipeline);
        d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, context.pipeline_layout, 0, 1, &set, 0,
                                  nullptr);
        d.vkCmdPushConstants(command, context.pipeline_layout,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(block), &block);
        // Draws six indices from quad_indices with no vertex offset and counts one interface draw
        // call.
        d.vkCmdDrawIndexed(command, 6, 1, 0, 0, 0);
        ++diagnostics.ui_draw_calls;
    }
}

}  // namespace vrel::rendering
