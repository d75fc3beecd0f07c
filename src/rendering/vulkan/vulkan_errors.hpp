#pragma once

// The two error rules of the Vulkan calls: check raises a plain error for any
// result but success; check_availability raises VulkanUnavailableError for the
// results that mean the device or surface cannot be used.

#include "rendering/vulkan/vulkan_unavailable_error.hpp"

#include <vulkan/vulkan.h>

#include <string>

namespace vrel::rendering {

// "<action>: Vulkan result <number>".
std::string vulkan_failure_message(const char* action, VkResult result);

void check(VkResult result, const char* action);
void check_availability(VkResult result, const char* action);
// Whether check_availability raises the unavailable error for this result.
bool means_vulkan_unavailable(VkResult result);

}  // namespace vrel::rendering
