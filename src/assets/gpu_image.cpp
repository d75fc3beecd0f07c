/*
 * Checks the storage rules of a GpuImage and throws std::runtime_error on the first one broken.
 * Size, face count, total bytes and format are checked first. Then each mip level is checked in
 * order against the halving chain and its own byte range inside storage.
 */
#include "assets/gpu_image.hpp"

#include <stdexcept>
#include <string>

namespace vrel::assets {
namespace {

// Every message carries the "GPU image: " prefix.
[[noreturn]] void invalid(const char* message) {
    throw std::runtime_error(std::string("GPU image: ") + message);
}

}  // namespace

void validate_gpu_image(const GpuImage& image) {
    // Each side must lie in 1..gpu_image_max_side and their product within gpu_image_max_texels;
    // the product is taken in 64 bits, so 16384*16384 cannot wrap.
    if (image.width < 1 || image.width > gpu_image_max_side || image.height < 1 || image.height > gpu_image_max_side ||
        std::uint64_t{image.width} * image.height > gpu_image_max_texels) {
        invalid("dimensions exceed 16384 per axis or 64M pixels, or are zero");
    }
    if (image.faces != 1 && image.faces != 6) invalid("face count must be one or six");
    if (image.faces == 6 && image.width != image.height) invalid("cubemap faces must be square");
    const std::uint64_t storage = image.storage.size();
    // authored_dds counts against the same budget as storage; comparing it with max minus storage
    // keeps the sum from overflowing.
    if (storage > gpu_image_max_bytes || image.authored_dds.size() > gpu_image_max_bytes - storage ||
        image.levels.empty() || image.levels.size() > gpu_image_max_levels) {
        invalid("missing levels or aggregate storage exceeds image limits");
    }
    if (!is_known_gpu_format(image.format)) invalid("unsupported pixel format");

    const std::uint64_t unit = gpu_image_unit_bytes(image.format);
    const bool blocks = is_block_format(image.format);
    // With six faces each face stride must fit a sixth of the budget, so faces times stride stays
    // within it.
    const std::uint64_t stride_bound = image.faces == 1 ? gpu_image_max_bytes : gpu_image_max_bytes / 6;
    std::uint32_t expected_width = image.width;
    std::uint32_t expected_height = image.height;
    // Each level must start at or after the end of the previous one, so levels lie in order and
    // never overlap.
    std::uint64_t previous_end = 0;
    for (std::size_t index = 0; index < image.levels.size(); ++index) {
        const GpuImageLevel& level = image.levels[index];
        if (level.width != expected_width || level.height != expected_height) {
            invalid("mip dimensions do not match the image chain");
        }
        // Block formats count 4x4 blocks rounded up; other formats count pixels.
        const std::uint64_t columns = blocks ? (std::uint64_t{level.width} + 3) / 4 : level.width;
        const std::uint64_t rows = blocks ? (std::uint64_t{level.height} + 3) / 4 : level.height;
        // Bounds are compared before any product so that no multiplication overflows.
        const bool ok = level.row_pitch >= unit * columns && level.row_pitch <= gpu_image_max_bytes / rows &&
                        level.face_stride >= level.row_pitch * rows && level.face_stride <= stride_bound &&
                        level.byte_length == image.faces * level.face_stride && level.byte_offset >= previous_end &&
                        level.byte_offset <= storage && storage - level.byte_offset >= level.byte_length;
        if (!ok) invalid("invalid mip byte range, row pitch or face stride");
        // The chain may stop at any level, not only at 1x1.
        if (index + 1 == image.levels.size()) return;
        // A level after 1x1 would be another 1x1, so it is refused.
        if (expected_width == 1 && expected_height == 1) invalid("mip chain continues below one pixel");
        previous_end = level.byte_offset + level.byte_length;
        // Each axis halves on its own down to 1: 8x2 is followed by 4x1, then 2x1, then 1x1.
        expected_width = expected_width / 2 == 0 ? 1 : expected_width / 2;
        expected_height = expected_height / 2 == 0 ? 1 : expected_height / 2;
    }
}

}  // namespace vrel::assets
