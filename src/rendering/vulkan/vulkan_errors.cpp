/*
 * Turns VkResult values into the two error rules: a plain runtime_error for any non-success, or
 * VulkanUnavailableError when the device or surface cannot be used.
 */
#include "rendering/vulkan/vulkan_errors.hpp"

#include <stdexcept>

namespace vrel::rendering {

std::string vulkan_failure_message(const char* action, VkResult result) {
    return std::string(action) + ": Vulkan result " + std::to_string(static_cast<int>(result));
}

void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(vulkan_failure_message(action, result));
}

bool means_vulkan_unavailable(VkResult result) {
    // Only these nine codes count as unavailable; any other failure, out-of-host-memory among
    // them, is a plain error.
    switch (result) {
        case VK_ERROR_FORMAT_NOT_SUPPORTED:
        case VK_ERROR_INCOMPATIBLE_DRIVER:
        case VK_ERROR_FEATURE_NOT_PRESENT:
        case VK_ERROR_EXTENSION_NOT_PRESENT:
        case VK_ERROR_DEVICE_LOST:
        case VK_ERROR_INITIALIZATION_FAILED:
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        case VK_ERROR_SURFACE_LOST_KHR:
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
            return true;
        default:
            return false;
    }
}

void check_availability(VkResult result, const char* action) {
    // Unavailable results throw first; other failures fall through to check, and success passes
    // both.
    if (means_vulkan_unavailable(result)) throw VulkanUnavailableError(vulkan_failure_message(action, result));
    check(result, action);
}

}  // namespace vrel::rendering
