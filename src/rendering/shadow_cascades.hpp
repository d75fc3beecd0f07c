#pragma once

// Light-space matrices of up to four shadow cascades around the camera frustum,
// snapped to shadow texels so that shadows do not shimmer as the camera moves.

#include <array>
#include <cstdint>

namespace vrel::rendering::quality {

struct ShadowCascades {
    std::uint32_t count = 0;
    std::array<std::array<float, 16>, 4> matrices{};
    std::array<float, 4> splits{};
    // Half a shadow texel and one texel, each over the cascade's depth range.
    std::array<std::array<float, 2>, 4> depth_steps{};
    bool valid = false;
};

// Every unusable input or intermediate value yields the all-zero result with `valid` false.
ShadowCascades build_shadow_cascades(const std::array<float, 16>& inverse_view_projection,
                                     const std::array<float, 3>& light_direction, float near, float far,
                                     float near_depth, float far_depth, std::uint32_t count, std::uint32_t size,
                                     float split_blend, float depth_margin, bool zero_to_one);

}  // namespace vrel::rendering::quality
