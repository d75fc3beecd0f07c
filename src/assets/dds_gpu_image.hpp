#pragma once

#include <cstdint>
#include <vector>

#include "assets/dds_decoder.hpp"
#include "assets/gpu_image.hpp"
#include "assets/image.hpp"

namespace vrel::assets::detail {

// Whether a GPU image made from a decoded DDS file keeps the file for later fitting.
enum class KeepDds { no, yes };

// Turns DDS bytes (taken over) into a GPU image: BC1-BC3, RGB565 and ARGB1555
// data keep the whole file as their storage (level 0 at byte 128); every other
// pixel format is decoded to RGBA8. When `image` is given it receives the
// decoded picture too.
GpuImage gpu_dds_bytes(std::vector<std::uint8_t>&& bytes, DdsTrailingBytes trailing, Image* image, KeepDds keep);

// Decodes a GPU image of format BC1, BC2 or BC3 back to RGBA8.
Image decode_dds_gpu(const GpuImage& image);

}  // namespace vrel::assets::detail
