#pragma once

// The enhanced environment prefilter: one authored six-face cube becomes a
// small irradiance cube for diffuse light and a prefiltered specular cube whose
// roughness grows with its level, both computed on the CPU.

#include <array>
#include <cstdint>
#include <span>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"

namespace vrel::rendering::quality {

// Both cubes hold linear light in RGB and 255 in alpha, faces +X, -X, +Y, -Y,
// +Z, -Z one after the other in every level.
struct ModernEnvironment {
    assets::Image irradiance;   // 8 x 8, one level
    assets::Image prefiltered;  // 32 x 32 with five lower levels down to 1 x 1
};

inline constexpr std::uint32_t modern_irradiance_size = 8;
inline constexpr std::uint32_t modern_prefiltered_size = 32;
inline constexpr std::uint32_t modern_prefiltered_levels = 6;

// Throws std::runtime_error on a source that is not a nonempty square cube or
// that does not decode.
ModernEnvironment prepare_modern_environment(const assets::GpuImage& source);

namespace modern_environment_detail {

inline constexpr std::size_t sample_sets = 7;
inline constexpr std::size_t samples_per_set = 64;

// Seven sets of 64 unit directions in a tangent frame whose z axis is the
// normal: set 0 cosine-weighted, sets 1 to 6 GGX half-vectors of roughness 0,
// 0.2, ... 1.0.
struct Samples {
    Samples();
    const float* set(std::uint32_t index) const { return directions.data() + index * samples_per_set * 3; }

    std::array<float, sample_sets * samples_per_set * 3> directions{};
};

// The process-wide table, built once on first use.
const Samples& samples();

// The linear value of every sRGB byte.
const std::array<float, 256>& srgb_to_linear();

// Writes one level block (six faces of output_size squared RGBA8 texels) from
// the linear source faces: the diffuse rule sums the set's lookups around the
// normal, the specular rule weights reflected lookups by N . L.
void convolve_level(std::span<const std::array<float, 3>> source, std::uint32_t source_size, std::uint32_t output_size,
                    bool specular, std::uint32_t set, std::span<std::uint8_t> output);

}  // namespace modern_environment_detail

}  // namespace vrel::rendering::quality
