#pragma once

#include <cstdint>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test {

namespace tga_field {
inline constexpr std::size_t id_length = 0;
inline constexpr std::size_t map_type = 1;
inline constexpr std::size_t image_type = 2;
inline constexpr std::size_t map_length = 5;
inline constexpr std::size_t map_bits = 7;
inline constexpr std::size_t width = 12;
inline constexpr std::size_t height = 14;
inline constexpr std::size_t depth = 16;
inline constexpr std::size_t descriptor = 17;
}  // namespace tga_field

enum class TgaPacking { raw, rle };

struct TgaOptions {
    std::uint8_t depth = 32;      // 24 or 32
    std::uint8_t alpha_bits = 8;  // descriptor bits 0-3
    TgaPacking packing = TgaPacking::raw;
    bool right_to_left = false;    // descriptor bit 4
    bool top_to_bottom = false;    // descriptor bit 5
    std::uint8_t id_length = 0;    // identification bytes written after the header
    std::uint16_t map_length = 0;  // with map_bits != 0: a colour map of that many entries
    std::uint8_t map_bits = 0;
};

// Encodes RGBA pixels; RLE output uses run packets for repeated pixels and raw
// packets otherwise, packets spanning rows.
Bytes write_tga(const RgbaPixels& pixels, const TgaOptions& options = {});

}  // namespace vrel::test
