/*
 * Uploads texture images to the GPU through host-visible staging buffers and builds GPU mip chains
 * for filtering. upload_texture takes RGBA8 pixels with optional stored lower levels.
 * upload_gpu_texture takes native-format data, validates its byte layout, and falls back to
 * decoding it to RGBA8 when the device cannot sample the format. Each records its copy into
 * frame_command between begin_upload and finish_upload, and on failure calls abandon_upload and
 * destroys the image and staging buffer. generate_mips blits a full chain from a single-level
 * image, and prepare_filtering applies it to eligible scene textures, keeping results in
 * filtered_textures at the same indices.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vrel::rendering {

namespace {

// Coherent mapping lets the memcpy calls below reach the device without an explicit flush.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Counts levels down to 1x1 along the longer side: for 256x64, bit_width(256) is 9, giving levels
// 256 through 1.
std::uint32_t full_levels(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

bool has_all(VkFormatFeatureFlags features, VkFormatFeatureFlags wanted) {
    return (features & wanted) == wanted;
}

// Covers the given levels and all given layers from layer 0, with no queue-family ownership
// transfer.
VkImageMemoryBarrier image_barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags source,
                                   VkAccessFlags destination, std::uint32_t first_level, std::uint32_t levels,
                                   std::uint32_t layers) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = destination;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, first_level, levels, 0, layers};
    return barrier;
}

}  // namespace

// Copies staged regions into a fresh image and leaves every level shader-readable.
static void record_image_copy(VkCommandBuffer command, VkBuffer staging, const VulkanSceneImage& target,
                              const std::vector<VkBufferImageCopy>& regions) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Starts from UNDEFINED, so the prior contents of every level and layer are discarded before
    // the copy writes them.
    VkImageMemoryBarrier barrier =
        image_barrier(target.handle, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, 0, target.levels, target.layers);
    d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &barrier);
    d.vkCmdCopyBufferToImage(command, staging, target.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<std::uint32_t>(regions.size()), regions.data());
    barrier =
        image_barrier(target.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0, target.levels, target.layers);
    // Makes the transfer writes visible to fragment and compute shader reads. The image ends in
    // the shader-read layout, which generate_mips expects of its source.
    d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &barrier);
}

// Base level bytes are width x height x faces x 4: a 64x64 cube is 64*64*6*4 = 98304. A cube must
// be square and pixels must hold exactly that many bytes. Any zero size, or a face count other
// than 1 or 6, throws.
VulkanScene::Impl::Image VulkanScene::Impl::upload_texture(const assets::Image& source) {
    const std::uint64_t base_bytes =
        static_cast<std::uint64_t>(source.width) * source.height * static_cast<std::uint64_t>(source.faces) * 4;
    if (source.width == 0 || source.height == 0 || (source.faces != 1 && source.faces != 6) ||
        source.pixels.size() != base_bytes || (source.faces == 6 && source.width != source.height))
        throw std::runtime_error("Invalid shared scene RGBA image");
    std::vector<VkBufferImageCopy> regions;
    VkBufferImageCopy region{};
    // One region per level covers all faces as array layers, so each level's faces must be stored
    // back to back.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, source.faces};
    region.imageExtent = {source.width, source.height, 1};
    regions.push_back(region);
    // Stored level k must be max(size >> k, 1) on each side: a 64x32 image needs 32x16 at k=1 and
    // 1x1 at k=6. Its offset is bounds-checked by subtraction so the sum cannot overflow.
    for (std::size_t k = 1; k <= source.levels.size(); ++k) {
        const assets::ImageLevel& level = source.levels[k - 1];
        const std::uint64_t level_bytes = static_cast<std::uint64_t>(level.width) * level.height * source.faces * 4;
        if (level.width != std::max(source.width >> k, 1u) || level.height != std::max(source.height >> k, 1u) ||
            level.offset > source.lower_level_bytes.size() ||
            source.lower_level_bytes.size() - level.offset < level_bytes)
            throw std::runtime_error("Invalid stored source image mip");
        // Lower levels follow the base level in the staging buffer, so their offsets shift by
        // base_bytes.
        region.bufferOffset = base_bytes + level.offset;
        region.imageSubresource.mipLevel = static_cast<std::uint32_t>(k);
        region.imageExtent = {level.width, level.height, 1};
        regions.push_back(region);
    }
    // One level per region: the base plus each stored level.
    const auto levels = static_cast<std::uint32_t>(regions.size());
    Image result = image(source.width, source.height, VK_FORMAT_R8G8B8A8_UNORM,
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                         VK_IMAGE_ASPECT_COLOR_BIT, levels, source.faces);
    // Blit support is judged from the features of format entry 0, and it decides later whether
    // generate_mips can run on this image.
    result.blit_supported =
        has_all(texture_format_features[0], VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                                VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                                VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT);
    // The outer catch destroys both staging and result on any failure, including in buffer
    // creation; the inner one abandons the upload first. On success staging goes to finish_upload
    // and is not destroyed here.
    Buffer staging;
    try {
        staging = buffer(base_bytes + source.lower_level_bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
        std::memcpy(staging.mapped, source.pixels.data(), base_bytes);
        if (!source.lower_level_bytes.empty())
            std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + base_bytes, source.lower_level_bytes.data(),
                        source.lower_level_bytes.size());
        begin_upload(staging.size);
        try {
            record_image_copy(frame_command, staging.handle, result, regions);
            finish_upload(&staging);
        } catch (...) {
            abandon_upload();
            throw;
        }
    } catch (...) {
        destroy(staging);
        destroy(result);
        throw;
    }
    return result;
}

VulkanScene::Impl::Image VulkanScene::Impl::upload_gpu_texture(const assets::GpuImage& source) {
    // Indices above 5 have no texture_formats entry and throw. The stored levels may form a
    // partial chain, but never more levels than full_levels.
    const auto format_index = static_cast<std::uint32_t>(source.format);
    if (format_index > 5 || source.width == 0 || source.height == 0 || (source.faces != 1 && source.faces != 6) ||
        (source.faces == 6 && source.width != source.height) || source.levels.empty() ||
        source.levels.size() > full_levels(source.width, source.height))
        throw std::runtime_error("Invalid native source image metadata");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const TextureFormat& format = texture_formats[format_index];
    const VkFormatFeatureFlags features = texture_format_features[format_index];
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Transfer-source usage is added only where the format allows it, so such images can later
    // serve as copy or blit sources.
    if (features & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    const auto levels = static_cast<std::uint32_t>(source.levels.size());

    // Indices 3 and above, counted as BC images below, need texture_compression_bc. Any format
    // lacking sampling, linear filtering or transfer-destination support also falls back.
    bool fallback = format_index >= 3 && !texture_compression_bc;
    fallback = fallback || !has_all(features, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                  VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                                  VK_FORMAT_FEATURE_TRANSFER_DST_BIT);
    if (!fallback) {
        VkImageFormatProperties limits{};
        // Queries device limits for this exact format, usage and cube flag. An unsupported
        // combination falls back, while any other error goes through check.
        const VkResult result = d.vkGetPhysicalDeviceImageFormatProperties(
            physical_device, format.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage,
            source.faces == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0, &limits);
        if (result == VK_ERROR_FORMAT_NOT_SUPPORTED)
            fallback = true;
        else
            check(result, "query native source texture format");
        fallback = fallback || source.width > limits.maxExtent.width || source.height > limits.maxExtent.height ||
                   levels > limits.maxMipLevels || source.faces > limits.maxArrayLayers;
    }
    // Decodes to RGBA8 and takes the upload_texture path, recording the precision fallback.
    if (fallback) {
        Image result = upload_texture(assets::decode_gpu_image(source));
        ++diagnostics.texture_precision_fallbacks;
        texture_fallback_reason = "Native source texture format unavailable; explicit RGBA8 precision fallback";
        return result;
    }

    // An edge of 1 means per-texel units; otherwise the format uses 4x4 blocks of unit_bytes each.
    const std::uint64_t edge = format.block_edge;
    const std::uint64_t unit = format.unit_bytes;
    // Staging starts at the first level's offset, so only the span the levels use is copied and
    // every buffer offset is taken relative to it.
    const std::uint64_t first = source.levels.front().byte_offset;
    std::vector<VkBufferImageCopy> regions;
    std::uint64_t previous_end = 0;
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const assets::GpuImageLevel& level = source.levels[i];
        // Width in units: a 10-texel-wide block-compressed level is (10 + 3) / 4 = 3 blocks.
        const std::uint64_t across = edge == 1 ? level.width : (level.width + 3ull) / 4;
        const std::uint64_t down = edge == 1 ? level.height : (level.height + 3ull) / 4;
        // Levels must be in ascending, non-overlapping order inside storage and split evenly over
        // faces. Each row must be at least as wide as its units, each face stride must hold all
        // rows, and offsets must be unit-aligned relative to first.
        const bool valid =
            level.width == std::max(source.width >> i, 1u) && level.height == std::max(source.height >> i, 1u) &&
            level.byte_offset >= previous_end && level.byte_offset <= source.storage.size() &&
            level.byte_length <= source.storage.size() - level.byte_offset && level.face_stride != 0 &&
            level.byte_length / source.faces == level.face_stride && level.byte_length % source.faces == 0 &&
            level.row_pitch >= across * unit && level.row_pitch % unit == 0 &&
            level.face_stride / level.row_pitch >= down && (level.row_pitch / unit) * edge <= 0xFFFFFFFFull &&
            (level.byte_offset - first) % unit == 0 && level.face_stride % unit == 0;
        if (!valid) throw std::runtime_error("Invalid native source mip byte ranges");
        // The next level must start at or after this end; end tracks the furthest byte to stage.
        previous_end = level.byte_offset + level.byte_length;
        end = std::max(end, previous_end);
        for (std::uint32_t face = 0; face < source.faces; ++face) {
            VkBufferImageCopy region{};
            region.bufferOffset = (level.byte_offset - first) + face * level.face_stride;
            // Zero marks tightly packed rows. Otherwise the row length is in texels: a 64-byte
            // pitch with 16-byte 4x4 blocks gives 4 blocks, so 16 texels.
            region.bufferRowLength =
                level.row_pitch == across * unit ? 0 : static_cast<std::uint32_t>((level.row_pitch / unit) * edge);
            // One region per face per level, each face being one array layer.
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, face, 1};
            region.imageExtent = {level.width, level.height, 1};
            regions.push_back(region);
        }
    }

    Image result =
        image(source.width, source.height, format.format, usage, VK_IMAGE_ASPECT_COLOR_BIT, levels, source.faces);
    result.blit_supported =
        has_all(features, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                              VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT);
    Buffer staging;
    try {
        staging = buffer(end - first, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
        std::memcpy(staging.mapped, source.storage.data() + first, end - first);
        begin_upload(staging.size);
        try {
            record_image_copy(frame_command, staging.handle, result, regions);
            finish_upload(&staging);
        } catch (...) {
            abandon_upload();
            throw;
        }
    } catch (...) {
        destroy(staging);
        destroy(result);
        throw;
    }
    // Counted only after a successful native upload; indices 1 and 2 count as packed, and 3 and
    // above as BC.
    ++diagnostics.native_texture_images;
    if (format_index == 1 || format_index == 2) ++diagnostics.packed_texture_images;
    if (format_index >= 3) ++diagnostics.bc_texture_images;
    // A transcoded source is still uploaded natively but is counted as a precision fallback.
    if (source.transcoded) {
        ++diagnostics.texture_precision_fallbacks;
        texture_fallback_reason = "Native texture derivation has an explicit precision or resampling fidelity boundary";
    }
    return result;
}

// Needs a single-level image in shader-read layout, with blit support and more than one texel on
// some side; anything else throws. Level 0 is copied into a new full-chain image, then each level
// i is linearly blitted from level i-1. The source moves to transfer-source and back to
// shader-read. count decides whether diagnostics record the work.
VulkanScene::Impl::Image VulkanScene::Impl::generate_mips(const Image& source, bool count) {
    if (source.handle == VK_NULL_HANDLE || source.levels != 1 || source.source_levels != 1 ||
        (source.width <= 1 && source.height <= 1) || !source.blit_supported)
        throw std::runtime_error("Source image cannot build a complete GPU filtering mip chain");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const std::uint32_t levels = full_levels(source.width, source.height);
    Image result = image(source.width, source.height, source.format,
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                         VK_IMAGE_ASPECT_COLOR_BIT, levels, source.layers);
    result.source_levels = source.source_levels;
    result.blit_supported = source.blit_supported;
    const std::uint32_t layers = source.layers;
    constexpr VkPipelineStageFlags shaders =
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    try {
        // No staging bytes: the work is device-side only.
        begin_upload(0);
        try {
            const VkCommandBuffer c = frame_command;
            VkImageMemoryBarrier barrier = image_barrier(
                source.handle, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, 0, 1, layers);
            d.vkCmdPipelineBarrier(c, shaders, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            barrier = image_barrier(result.handle, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                                    VK_ACCESS_TRANSFER_WRITE_BIT, 0, levels, layers);
            d.vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                                   0, nullptr, 1, &barrier);
            VkImageCopy copy{};
            copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
            copy.dstSubresource = copy.srcSubresource;
            copy.extent = {source.width, source.height, 1};
            d.vkCmdCopyImage(c, source.handle, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, result.handle,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            barrier = image_barrier(source.handle, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                                    VK_ACCESS_SHADER_READ_BIT, 0, 1, layers);
            d.vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT, shaders, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            // Level i-1 becomes a transfer source just before it feeds level i. For 256x64, level
            // 7 is 2x1 and level 8 is 1x1, with each side clamped at 1.
            for (std::uint32_t i = 1; i < levels; ++i) {
                barrier = image_barrier(result.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                        VK_ACCESS_TRANSFER_READ_BIT, i - 1, 1, layers);
                d.vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                                       0, nullptr, 1, &barrier);
                VkImageBlit blit{};
                blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, layers};
                blit.srcOffsets[1] = {static_cast<std::int32_t>(std::max(source.width >> (i - 1), 1u)),
                                      static_cast<std::int32_t>(std::max(source.height >> (i - 1), 1u)), 1};
                blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, layers};
                blit.dstOffsets[1] = {static_cast<std::int32_t>(std::max(source.width >> i, 1u)),
                                      static_cast<std::int32_t>(std::max(source.height >> i, 1u)), 1};
                d.vkCmdBlitImage(c, result.handle, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, result.handle,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
            }
            // After the loop every level but the last is a transfer source and the last is still a
            // transfer destination, so two barriers bring both groups to shader-read.
            VkImageMemoryBarrier finals[2];
            std::uint32_t final_count = 0;
            if (levels > 1)
                finals[final_count++] = image_barrier(
                    result.handle, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                    VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, 0, levels - 1, layers);
            finals[final_count++] = image_barrier(
                result.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, levels - 1, 1, layers);
            d.vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT, shaders, 0, 0, nullptr, 0, nullptr, final_count,
                                   finals);
            finish_upload(nullptr);
        } catch (...) {
            abandon_upload();
            throw;
        }
    } catch (...) {
        destroy(result);
        throw;
    }
    if (count) {
        ++diagnostics.generated_mip_images;
        diagnostics.generated_mip_levels += levels - 1;
    }
    return result;
}

// Skipped entirely under original filtering. filtered_textures grows to match textures index for
// index. A texture is skipped when it has no handle, has stored levels, is 1x1, or already has a
// filtered copy, so repeated calls only fill gaps.
void VulkanScene::Impl::prepare_filtering() {
    if (configured_graphics.texture_filtering == quality::TextureFiltering::original) return;
    if (filtered_textures.size() < textures.size()) filtered_textures.resize(textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Image& texture = textures[i];
        if (texture.handle == VK_NULL_HANDLE || texture.source_levels != 1 || texture.levels != 1 ||
            (texture.width <= 1 && texture.height <= 1) || filtered_textures[i].handle != VK_NULL_HANDLE)
            continue;
        Image temporary;
        try {
            if (texture.blit_supported) {
                filtered_textures[i] = generate_mips(texture, true);
            } else {
                // Without blit support, the native source is decoded from the prepared scene's
                // gpu_images at the same index and uploaded as RGBA8 for mipping. With no prepared
                // scene or no such entry, the texture is left unfiltered.
                if (prepared_scene == nullptr || i >= prepared_scene->gpu_images.size()) continue;
                temporary = upload_texture(assets::decode_gpu_image(prepared_scene->gpu_images[i]));
                filtered_textures[i] = generate_mips(temporary, true);
                retire(temporary);
                ++diagnostics.texture_precision_fallbacks;
                filtering_note =
                    "Modern filtering uses derived RGBA8 mip images for native formats without GPU blit support; "
                    "converted sampling is not claimed bit-exact Original";
            }
        } catch (const std::exception& error) {
            // In strict mode the error propagates. Otherwise filtering reverts to original with
            // anisotropy 1 and the loop stops, keeping the filtered copies already built.
            retire(temporary);
            if (strict_graphics_window) throw;
            configured_graphics.texture_filtering = quality::TextureFiltering::original;
            configured_graphics.anisotropy = 1.0f;
            configured_graphics.fallbacks |= quality::fallback_texture_filtering;
            diagnostics.quality_fallback_reason = error.what();
            return;
        }
    }
}

}  // namespace vrel::rendering
