#pragma once

#include "assets/gpu_image.hpp"

namespace vrel::assets {

// Fits an authored image to a device: power-of-two size within the device
// limit, mip chain, 16- or 32-bit layout and colour key, every decision
// recorded in the result's derivation. The argument is left emptied.
GpuImage derive_gpu_image_upload(GpuImage&& authored, const GpuImageRuntimeContext& context, bool key_requested);

}  // namespace vrel::assets
