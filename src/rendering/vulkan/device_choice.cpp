/*
 * Picks a Vulkan physical device and its queue families from plain fact records. device_score
 * drops unusable devices and ranks the rest, choose_device keeps the first highest score, and
 * choose_queue_families maps a device's families to a graphics index and a present index.
 */
#include "rendering/vulkan/device_choice.hpp"

#include <vulkan/vulkan.h>

namespace vrel::rendering {

std::optional<QueueFamilyChoice> choose_queue_families(std::span<const QueueFamilyFacts> families) {
    std::optional<std::uint32_t> graphics;
    std::optional<std::uint32_t> present;
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        const QueueFamilyFacts& family = families[i];
        if (family.queue_count == 0) continue;
        const bool both = family.graphics && family.compute;
        // Example: families {graphics+compute}, {present}, {graphics+compute+present} return {2,
        // 2}, even though 0 and 1 were already recorded.
        if (both && family.present) return QueueFamilyChoice{i, i};
        if (both && !graphics) graphics = i;
        if (!both && family.present) present = i;
    }
    if (!graphics || !present) return std::nullopt;
    return QueueFamilyChoice{*graphics, *present};
}

std::optional<int> device_score(const DeviceFacts& device) {
    if (device.api_version < VK_API_VERSION_1_3 || !device.swapchain || !device.usable_families ||
        !device.required_features)
        return std::nullopt;
    const int base = device.discrete ? 100 : 0;
    return device.ray_tracing ? base + 1000 : base;
}

std::optional<std::size_t> choose_device(std::span<const DeviceFacts> devices) {
    std::optional<std::size_t> best;
    int best_score = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::optional<int> score = device_score(devices[i]);
        // Ties keep the earlier index because only a strictly higher score replaces it; a discrete
        // device with ray tracing scores 1100.
        if (score && *score > best_score) {
            best_score = *score;
            best = i;
        }
    }
    return best;
}

}  // namespace vrel::rendering
