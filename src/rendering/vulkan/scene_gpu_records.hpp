#pragma once

// The scene's GPU resource records: a buffer with its memory, a sampled image
// with its views, and one retained upload batch.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace vrel::rendering {

struct VulkanSceneBuffer {
    VkBuffer handle = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t size = 0;
    void* mapped = nullptr;
};

struct VulkanSceneImage {
    VkImage handle = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // The first face of a cube; otherwise the same handle as view.
    VkImageView face_view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 1;
    std::uint32_t source_levels = 1;
    std::uint32_t layers = 1;
    bool blit_supported = false;
};

struct VulkanPendingUpload {
    VkCommandBuffer command = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkQueryPool timestamps = VK_NULL_HANDLE;
    VulkanSceneBuffer staging;
    std::array<VulkanSceneImage, 2> retired{};
};

}  // namespace vrel::rendering
