#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "assets/gpu_image_runtime_context.hpp"
#include "assets/image.hpp"

namespace vrel::assets {

enum class GpuImageFormat : std::uint32_t {
    rgba8 = 0,
    rgb565 = 1,
    argb1555 = 2,
    bc1 = 3,
    bc2 = 4,
    bc3 = 5,
};

// Bytes of one addressing unit, indexed by the format value: a pixel for the
// uncompressed formats, a 4x4 block for the block formats.
inline constexpr std::array<std::uint32_t, 6> gpu_image_unit_bytes_table{4, 2, 2, 8, 16, 16};

inline constexpr bool is_known_gpu_format(GpuImageFormat format) {
    return static_cast<std::uint32_t>(format) < gpu_image_unit_bytes_table.size();
}
// Only meaningful for known formats.
inline constexpr std::uint32_t gpu_image_unit_bytes(GpuImageFormat format) {
    return gpu_image_unit_bytes_table[static_cast<std::uint32_t>(format)];
}
inline constexpr bool is_block_format(GpuImageFormat format) {
    return format == GpuImageFormat::bc1 || format == GpuImageFormat::bc2 || format == GpuImageFormat::bc3;
}

struct GpuImageLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;  // faces times face stride
    std::uint64_t row_pitch = 0;    // one pixel row, or one row of 4x4 blocks
    std::uint64_t face_stride = 0;

    friend bool operator==(const GpuImageLevel&, const GpuImageLevel&) = default;
};

// Filter numbers recorded in a derivation (the texture-loading constants).
namespace gpu_filter {
inline constexpr std::uint32_t none = 1;
inline constexpr std::uint32_t triangle = 4;
inline constexpr std::uint32_t box = 5;
inline constexpr std::uint32_t triangle_dither = 0x80004;
}  // namespace gpu_filter

// How an image was fitted to a device; present only on fitted images.
struct GpuImageDerivation {
    std::uint32_t authored_width = 0;
    std::uint32_t authored_height = 0;
    std::uint32_t requested_width = 0;
    std::uint32_t requested_height = 0;
    std::uint32_t content_width = 0;
    std::uint32_t content_height = 0;
    std::uint32_t authored_levels = 0;
    std::uint32_t kept_levels = 0;
    std::uint32_t generated_levels = 0;
    std::uint32_t resize_filter = 0;
    std::uint32_t mip_filter = 0;
    bool fills_surface = false;
    bool dds_mips_regenerated = false;
    bool postfilter_exact = false;

    friend bool operator==(const GpuImageDerivation&, const GpuImageDerivation&) = default;
};

// Pixel bytes a renderer uploads as they are.
struct GpuImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t faces = 1;
    GpuImageFormat format = GpuImageFormat::rgba8;
    std::uint8_t source_format = 0;  // the ImageSourceFormat value of the authored data
    std::uint8_t source_bits = 0;
    bool native = false;
    bool source_alpha = false;
    bool keyed = false;
    bool transcoded = false;
    std::vector<std::uint8_t> storage;
    std::vector<GpuImageLevel> levels;
    std::vector<std::uint8_t> authored_dds;
    std::optional<GpuImageDerivation> derivation;
};

struct GpuImageUploadOptions {
    bool key = false;
    std::uint8_t bmp_target_bits = 32;
    std::uint8_t tga_target_bits = 32;
    std::optional<GpuImageRuntimeContext> runtime;
};

// The options of the world's sprites.
inline const GpuImageUploadOptions original_world_sprite_upload{true, 16, 32, std::nullopt};

// Limits shared with the image decoders.
inline constexpr std::uint32_t gpu_image_max_side = 16384;
inline constexpr std::uint64_t gpu_image_max_texels = 67'108'864;
inline constexpr std::uint64_t gpu_image_max_bytes = 268'435'456;
inline constexpr std::size_t gpu_image_max_levels = 15;

// Throws std::runtime_error on the first broken storage rule.
void validate_gpu_image(const GpuImage& image);

// The RGBA8 picture of any GPU image, with the same faces and levels.
Image decode_gpu_image(const GpuImage& image);

}  // namespace vrel::assets
