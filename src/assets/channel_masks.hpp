#pragma once

#include <array>
#include <cstdint>

namespace vrel::assets::detail {

// Channel masks of a BMP or uncompressed DDS pixel, red, green, blue, alpha
// (alpha 0 when absent), with each mask's shift and largest value.
struct ChannelMasks {
    std::array<std::uint32_t, 4> mask{};
    std::array<std::uint32_t, 4> shift{};
    std::array<std::uint32_t, 4> maximum{};
};

// Checks the masks channel by channel (red, green, blue, alpha), each
// completely before the next; throws the image error of the first fault.
ChannelMasks check_channel_masks(const std::array<std::uint32_t, 4>& masks, std::uint32_t bits);

// Scales one masked channel of a pixel value to 8 bits, rounding to nearest.
inline std::uint8_t scale_channel(std::uint32_t value, std::uint32_t mask, std::uint32_t shift, std::uint32_t maximum) {
    const std::uint64_t field = (value & mask) >> shift;
    return static_cast<std::uint8_t>((field * 255 + maximum / 2) / maximum);
}

}  // namespace vrel::assets::detail
