/*
 * Builds a renderer context from verified texture limits, and refuses zero maxima or missing mip
 * support rather than inferring them.
 */
#include "assets/gpu_image_runtime_context.hpp"

#include <algorithm>
#include <stdexcept>

namespace vrel::assets {

GpuImageRuntimeContext cold_gpu_image_context(std::uint32_t maximum_width, std::uint32_t maximum_height,
                                              bool mipmaps_supported) {
    if (maximum_width == 0 || maximum_height == 0) {
        throw std::runtime_error("GPU image: cold runtime context requires positive verified texture maxima");
    }
    if (!mipmaps_supported) {
        throw std::runtime_error(
            "GPU image: cold runtime context requires verified mipmap support; no unknown/zero-feature inference");
    }
    GpuImageRuntimeContext context;
    context.flags = 0;
    context.minimum_dimension = 8;
    // Uses the smaller limit clamped to 256..4096. For example, 16384 by 8192 gives 4096, and 2048
    // by 1024 gives 1024.
    context.maximum_dimension = std::max<std::uint32_t>(std::min({maximum_width, maximum_height, 4096u}), 256u);
    context.mip_levels = 0;
    context.first_pixel_key = true;
    context.white_palette_end = false;
    return context;
}

}  // namespace vrel::assets
