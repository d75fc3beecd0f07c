#pragma once
// The pieces every Vulkan resource owner repeats: finding a memory type and
// describing a plain 2D image. Each owner keeps its own error text.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>

namespace vrel::rendering {

// The first memory type the requirements allow that has every wanted property.
std::optional<std::uint32_t> find_memory_type(VkPhysicalDevice physical, std::uint32_t allowed,
                                              VkMemoryPropertyFlags wanted);

// A 2D image with optimal tiling, exclusive to one queue family, starting undefined.
VkImageCreateInfo image_2d_info(VkFormat format, VkExtent2D extent, std::uint32_t levels, std::uint32_t layers,
                                VkSampleCountFlagBits samples, VkImageUsageFlags usage);

}  // namespace vrel::rendering
