#pragma once

#include <cstdint>

namespace vrel::assets {

// What the active renderer can take; built once per renderer and copied into
// the upload options of every GPU image so each texture is fitted to it.
struct GpuImageRuntimeContext {
    std::uint32_t flags = 0;
    std::uint32_t minimum_dimension = 8;
    std::uint32_t maximum_dimension = 4096;
    std::uint32_t mip_levels = 0;  // 0 keeps the authored level count
    bool first_pixel_key = true;
    bool white_palette_end = false;
};

// Switches of GpuImageRuntimeContext::flags.
namespace runtime_flags {
inline constexpr std::uint32_t never_key = 0x100;
inline constexpr std::uint32_t stretch_to_surface = 0x10000;
inline constexpr std::uint32_t at_least_four_levels = 0x40000;
inline constexpr std::uint32_t always_key = 0x80000;
inline constexpr std::uint32_t never_key_alt = 0x100000;
inline constexpr std::uint32_t sky_face = 0x20000000;
}  // namespace runtime_flags

// The context of a renderer whose texture limit and mip support were verified.
GpuImageRuntimeContext cold_gpu_image_context(std::uint32_t maximum_width, std::uint32_t maximum_height,
                                              bool mipmaps_supported);

}  // namespace vrel::assets
