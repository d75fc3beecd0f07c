#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/image.hpp"

namespace vrel::assets::detail {

// How a GPU image carries DDS data; the values are those of GpuImageFormat.
enum class DdsFormat : std::uint32_t {
    rgba8 = 0,  // decoded to RGBA8
    rgb565 = 1,
    argb1555 = 2,
    bc1 = 3,
    bc2 = 4,
    bc3 = 5,
};

// One mip level of a DDS file; offsets count from the start of the file.
struct DdsLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint64_t row_pitch = 0;
    std::uint64_t face_stride = 0;
};

// The checked header of a DDS file and the byte range of each mip level.
struct DdsLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t four_cc = 0;
    std::uint32_t bit_count = 0;
    std::uint32_t block_bytes = 0;  // 8 or 16 for block data, 0 for uncompressed pixels
    std::array<std::uint32_t, 4> masks{};
    std::array<std::uint32_t, 4> shifts{};
    std::array<std::uint32_t, 4> maxima{};
    bool masks_valid = false;
    DdsFormat format = DdsFormat::rgba8;
    bool native = false;
    bool source_alpha = false;
    std::vector<DdsLevel> levels;
};

enum class DdsTrailingBytes { allowed, refused };

// Checks a DDS header and computes its level chain.
DdsLayout dds_layout(std::span<const std::uint8_t> bytes, DdsTrailingBytes trailing);

// Decodes every level of a layout made from the same bytes.
Image decode_dds_layout(std::span<const std::uint8_t> bytes, const DdsLayout& layout);

// Decodes one level into `destination`, which holds width x height RGBA8 pixels.
void decode_dds_level(std::span<const std::uint8_t> bytes, const DdsLayout& layout, const DdsLevel& level,
                      std::span<std::uint8_t> destination);

}  // namespace vrel::assets::detail
