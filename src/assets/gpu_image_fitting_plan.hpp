#pragma once

#include <cstdint>
#include <span>

#include "assets/bc_codec.hpp"
#include "assets/gpu_image.hpp"

namespace vrel::assets::detail {

// The decisions runtime fitting makes before it touches a pixel.
struct FitPlan {
    std::uint32_t authored_width = 0;
    std::uint32_t authored_height = 0;
    std::uint32_t requested_width = 0;
    std::uint32_t requested_height = 0;
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    std::uint32_t content_width = 0;
    std::uint32_t content_height = 0;
    std::uint32_t authored_levels = 0;
    std::uint32_t kept_levels = 0;
    std::uint32_t level_count = 0;
    std::uint32_t resize_filter = 0;
    std::uint32_t mip_filter = 0;
    bool unchanged = false;
    bool dds_mips_regenerated = false;

    GpuImageDerivation derivation(bool fills_surface) const;
};

// The block-compressed branch of runtime fitting.
GpuImage fit_block_image(GpuImage&& input, const FitPlan& plan);

// Resamples a whole source level with the triangle filter into the top-left
// width x height texels of a destination level, block by block.
void bc_triangle_rectangle(GpuImage& destination, std::span<const std::uint8_t> source_bytes,
                           const GpuImageLevel& source_level, const GpuImageLevel& destination_level,
                           std::uint32_t width, std::uint32_t height, Dither dither);

}  // namespace vrel::assets::detail
