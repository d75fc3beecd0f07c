#pragma once

// The pure rules of swapchain creation: surface format, present mode, image
// count, extent and composite alpha.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vrel::rendering {

// The first UNORM8 entry in sRGB non-linear space, else the first entry (a
// lone UNDEFINED meaning BGRA8 UNORM); throws VulkanUnavailableError when no
// entry or no UNORM8 format results.
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes, bool vsync);
std::string_view present_mode_name(VkPresentModeKHR mode);

std::uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& capabilities);

// The current extent, or the window's pixel size clamped to the surface limits
// when the surface leaves it to the swapchain.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t window_width,
                         std::uint32_t window_height);

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

}  // namespace vrel::rendering
