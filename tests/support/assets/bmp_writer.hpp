#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test {

// Offsets of the BMP fields that corruption fixtures patch.
namespace bmp_field {
inline constexpr std::size_t file_size = 2;
inline constexpr std::size_t pixel_offset = 10;
inline constexpr std::size_t header_size = 14;
inline constexpr std::size_t width = 18;
inline constexpr std::size_t height = 22;
inline constexpr std::size_t planes = 26;
inline constexpr std::size_t bits = 28;
inline constexpr std::size_t compression = 30;
inline constexpr std::size_t palette_used = 46;
}  // namespace bmp_field

enum class BmpRows { bottom_up, top_down };

struct BmpOptions {
    std::uint16_t bits = 24;         // 16, 24 or 32 (8 through write_bmp_indexed)
    std::uint32_t compression = 0;   // 0 plain, 3 bit fields
    std::uint32_t header_size = 40;  // 40, 52, 56, 108 or 124
    BmpRows rows = BmpRows::bottom_up;
    // Red, green, blue, alpha masks used to encode the pixels; with
    // compression 3 they are written to the file. Zero: the plain masks.
    std::array<std::uint32_t, 4> masks{};
};

// Encodes RGBA pixels: each channel is scaled to its mask's width, rounding to nearest.
Bytes write_bmp(const RgbaPixels& pixels, const BmpOptions& options = {});

// An 8-bit BMP: `palette` holds entries blue, green, red, reserved; `used`
// is written to the palette-count field (0 means 256).
Bytes write_bmp_indexed(std::uint32_t width, std::uint32_t height, const Bytes& indices,
                        const std::vector<std::array<std::uint8_t, 4>>& palette, std::uint32_t used,
                        BmpRows rows = BmpRows::bottom_up);

}  // namespace vrel::test
