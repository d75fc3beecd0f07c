/*
 * Expands a GPU image back into an RGBA Image with four bytes per pixel. Block formats go to the
 * DDS decoder. Other formats are read texel by texel through each level's offset, face stride and
 * row pitch, so any padding in storage is skipped. Level 0 of every face becomes Image::pixels.
 * Each lower level is appended to lower_level_bytes, with its size and offset recorded in
 * Image::levels.
 */
#include <stdexcept>
#include <string>

#include "assets/gpu_image.hpp"
#include "assets/dds_gpu_image.hpp"

namespace vrel::assets {
namespace {

// Widens a field to 8 bits by repeating its top bits.
std::uint8_t widen5(std::uint32_t v) {
    // For a 5-bit field, 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132, so full scale maps to
    // 255.
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}
std::uint8_t widen6(std::uint32_t v) {
    // For a 6-bit field, 63 gives 252 | 3 = 255.
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

}  // namespace

Image decode_gpu_image(const GpuImage& gpu) {
    // Block formats are handed off before validation.
    if (is_block_format(gpu.format)) return detail::decode_dds_gpu(gpu);
    validate_gpu_image(gpu);
    std::uint64_t total = 0;
    // The full decoded size, covering every face of every level at four bytes per texel, is
    // checked before anything is allocated.
    for (const GpuImageLevel& level : gpu.levels) total += std::uint64_t{gpu.faces} * level.width * level.height * 4;
    if (total > gpu_image_max_bytes) throw std::runtime_error("GPU image: aggregate decoded image exceeds 256 MiB");

    Image out;
    out.width = gpu.width;
    out.height = gpu.height;
    out.faces = gpu.faces;
    out.source_format = static_cast<ImageSourceFormat>(gpu.source_format);
    out.source_bits = gpu.source_bits;
    out.native = gpu.native;
    out.source_alpha = gpu.source_alpha;
    const std::uint32_t unit = gpu_image_unit_bytes(gpu.format);
    std::uint64_t lower_offset = 0;
    for (std::size_t k = 0; k < gpu.levels.size(); ++k) {
        const GpuImageLevel& level = gpu.levels[k];
        const std::uint64_t size = std::uint64_t{gpu.faces} * level.width * level.height * 4;
        std::uint8_t* pixel;
        if (k == 0) {
            out.pixels.resize(size);
            pixel = out.pixels.data();
        } else {
            // Lower levels are packed back to back with all faces of a level together, so each
            // entry's offset is the running total of the levels before it.
            out.levels.push_back({level.width, level.height, lower_offset});
            out.lower_level_bytes.resize(lower_offset + size);
            pixel = out.lower_level_bytes.data() + lower_offset;
            lower_offset += size;
        }
        for (std::uint32_t face = 0; face < gpu.faces; ++face) {
            for (std::uint32_t y = 0; y < level.height; ++y) {
                const std::uint8_t* in =
                    gpu.storage.data() + level.byte_offset + face * level.face_stride + y * level.row_pitch;
                for (std::uint32_t x = 0; x < level.width; ++x, in += unit, pixel += 4) {
                    if (gpu.format == GpuImageFormat::rgba8) {
                        std::copy(in, in + 4, pixel);
                        continue;
                    }
                    // 16-bit texels are read little-endian.
                    const std::uint32_t v = in[0] | (std::uint32_t{in[1]} << 8);
                    if (gpu.format == GpuImageFormat::rgb565) {
                        pixel[0] = widen5(v >> 11);
                        pixel[1] = widen6((v >> 5) & 63);
                        pixel[2] = widen5(v & 31);
                        pixel[3] = 255;
                    } else {
                        pixel[0] = widen5((v >> 10) & 31);
                        pixel[1] = widen5((v >> 5) & 31);
                        pixel[2] = widen5(v & 31);
                        pixel[3] = (v & 0x8000) != 0 ? 255 : 0;
                    }
                }
            }
        }
    }
    detail::validate_image_rgba(out);
    return out;
}

}  // namespace vrel::assets
