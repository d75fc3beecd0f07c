/*
 * Validates channel masks and derives each mask's shift and largest value for scaling. Red, green
 * and blue must be present and alpha may be zero; no mask may overlap another, exceed the pixel's
 * bits or have gaps.
 */
#include "assets/channel_masks.hpp"

#include <bit>

#include "assets/image_errors.hpp"

namespace vrel::assets::detail {

ChannelMasks check_channel_masks(const std::array<std::uint32_t, 4>& masks, std::uint32_t bits) {
    ChannelMasks out;
    std::uint32_t used = 0;
    for (int channel = 0; channel < 4; ++channel) {
        const std::uint32_t mask = masks[channel];
        if (mask == 0) {
            if (channel < 3) image_failure("RGB channel mask is missing");
            continue;
        }
        const bool out_of_range = bits < 32 && (std::uint64_t{mask} >> bits) != 0;
        if (out_of_range || (mask & used) != 0) image_failure("overlapping or out-of-range channel masks");
        used |= mask;
        const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
        const std::uint32_t maximum = mask >> shift;
        // A contiguous run shifted down is all ones, so adding one clears it: 0x3F & 0x40 is 0,
        // while 0x5 & 0x6 is not.
        if ((maximum & (maximum + 1)) != 0) image_failure("noncontiguous channel mask");
        out.mask[channel] = mask;
        out.shift[channel] = shift;
        out.maximum[channel] = maximum;
    }
    return out;
}

}  // namespace vrel::assets::detail
