/*
 * Shared Vulkan helpers. find_memory_type walks the device's memory types in index order and
 * returns the first allowed one that carries every wanted property bit. image_2d_info fills in a
 * single-depth 2D image description and leaves the remaining fields zero.
 */
#include "rendering/vulkan/device_memory.hpp"

#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {

std::optional<std::uint32_t> find_memory_type(VkPhysicalDevice physical, std::uint32_t allowed,
                                              VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties memory{};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return std::nullopt;
}

VkImageCreateInfo image_2d_info(VkFormat format, VkExtent2D extent, std::uint32_t levels, std::uint32_t layers,
                                VkSampleCountFlagBits samples, VkImageUsageFlags usage) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = levels;
    info.arrayLayers = layers;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

}  // namespace vrel::rendering
