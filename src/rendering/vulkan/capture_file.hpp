#pragma once

// The PPM file of a captured swapchain image.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace vrel::rendering {

// Packs four-byte pixels of the swapchain format in place to red, green, blue
// (alpha dropped); returns the packed byte count.
std::size_t pack_capture_pixels(std::span<std::uint8_t> pixels, VkFormat format);

// Creates the file exclusively and writes a P6 image of the packed pixels.
void write_capture_ppm(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgb);

}  // namespace vrel::rendering
