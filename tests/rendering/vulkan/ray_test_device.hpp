#pragma once

// A headless lavapipe device with the ray-query features, made through the
// renderer's own dispatch table with the validation layer counting errors,
// plus the small buffers, images and one-shot command buffers the ray-tracing
// tests hand to the pass.

#include "rendering/vulkan/ray_tracing.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace vrel::test {

struct TestBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceAddress address = 0;
    void* mapped = nullptr;
};

struct TestImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

class RayTestDevice {
public:
    RayTestDevice();
    ~RayTestDevice();
    RayTestDevice(const RayTestDevice&) = delete;
    RayTestDevice& operator=(const RayTestDevice&) = delete;

    // Host-visible, with a device address.
    TestBuffer buffer(const void* data, std::uint64_t bytes, VkBufferUsageFlags usage);
    // A 2D sampled image filled with one colour, left shader-readable.
    TestImage image(VkFormat format, std::uint32_t width, std::uint32_t height, VkClearColorValue colour);
    // A 2D sampled image holding tightly packed `texels`, left shader-readable.
    TestImage image(VkFormat format, std::uint32_t width, std::uint32_t height, const void* texels,
                    std::uint64_t bytes);
    // Records with `body`, submits and waits.
    void submit(const std::function<void(VkCommandBuffer)>& body);
    // This device for the pass, with every feature it was made with turned on.
    rendering::RayTracingContext ray_context() const;

    rendering::VulkanDispatch dispatch{};
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::atomic<std::uint64_t> validation_errors{0};

private:
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const;
    // Makes the image and runs `fill` on it in the transfer-destination layout.
    TestImage filled_image(VkFormat format, std::uint32_t width, std::uint32_t height,
                           const std::function<void(VkCommandBuffer, VkImage)>& fill);
    std::vector<TestBuffer> buffers_;
    std::vector<TestImage> images_;
};

}  // namespace vrel::test
