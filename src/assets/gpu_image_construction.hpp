#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/skin.hpp"

namespace vrel::assets {

// Reads an image resource (.dds, .tga or .bmp) and converts it under the
// options; a failure names the resource path.
GpuImage load_gpu_image(const std::filesystem::path& path, const GpuImageUploadOptions& options);
// The same, also handing back the decoded picture.
GpuImage load_gpu_image(const std::filesystem::path& path, Image& image, const GpuImageUploadOptions& options);

GpuImage gpu_image_from_image(const Image& image, const GpuImageUploadOptions& options);
// Takes over the image's pixel bytes.
GpuImage gpu_image_from_image(Image&& image, const GpuImageUploadOptions& options);

// `palette` is the model's 768-byte RGB palette, or empty.
GpuImage gpu_image_from_skin(const Skin& skin, const GpuImageUploadOptions& options,
                             std::span<const std::uint8_t> palette);
// Takes over the skin's pixel bytes.
GpuImage gpu_image_from_skin(Skin&& skin, const GpuImageUploadOptions& options, std::span<const std::uint8_t> palette);

// Splits a horizontal strip of six sky faces into six images, in strip order.
std::array<GpuImage, 6> gpu_sky_faces_from_image(const Image& image, const GpuImageUploadOptions& options);

// Turns a horizontal strip of six square faces into a six-face cube map.
GpuImage gpu_cubemap_from_image(GpuImage&& strip);

namespace detail {

// The first-pixel colour key of 16-bit data: RGB565 values of `input` (laid
// out like `image`'s levels) become ARGB1555 in `image`, transparent where they
// match the first pixel; the lowest green bit takes no part.
void packed_overlay(GpuImage& image, std::span<const std::uint8_t> input);

}  // namespace detail
}  // namespace vrel::assets
