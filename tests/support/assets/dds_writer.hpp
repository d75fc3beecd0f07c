#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test {

namespace dds_field {
inline constexpr std::size_t header_size = 4;
inline constexpr std::size_t flags = 8;
inline constexpr std::size_t height = 12;
inline constexpr std::size_t width = 16;
inline constexpr std::size_t pitch = 20;
inline constexpr std::size_t depth = 24;
inline constexpr std::size_t mip_count = 28;
inline constexpr std::size_t pixel_format_size = 76;
inline constexpr std::size_t pixel_flags = 80;
inline constexpr std::size_t four_cc = 84;
inline constexpr std::size_t bit_count = 88;
inline constexpr std::size_t masks = 92;  // red, green, blue, alpha
inline constexpr std::size_t caps = 108;
inline constexpr std::size_t caps2 = 112;
}  // namespace dds_field

std::uint32_t four_cc(const char (&code)[5]);

struct DdsOptions {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t mip_count = 1;   // stored as is (0 means one level to the reader)
    std::uint32_t four_cc = 0;     // non-zero: block data with this code
    std::uint32_t bit_count = 32;  // uncompressed data
    std::array<std::uint32_t, 4> masks{0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
    bool alpha_flag = true;   // pixel-format flag 0x1 (uncompressed)
    std::uint32_t pitch = 0;  // non-zero: header flag 0x8 and this level-0 pitch
};

// The 128-byte header (signature included).
Bytes write_dds_header(const DdsOptions& options);

// A file of block data: the header, then `blocks` as they are.
Bytes write_dds_blocks(const DdsOptions& options, const Bytes& blocks);

// A file of uncompressed levels encoded through the masks, rows padded as the
// reader's level chain expects (padding bytes 0xEE).
Bytes write_dds_pixels(const DdsOptions& options, const std::vector<RgbaPixels>& levels);

}  // namespace vrel::test
