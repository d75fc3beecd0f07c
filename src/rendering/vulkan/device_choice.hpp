#pragma once

// The rules that pick a physical device and its queue families, on plain facts
// so that they can be checked without several real devices.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vrel::rendering {

struct QueueFamilyFacts {
    std::uint32_t queue_count = 0;
    bool graphics = false;
    bool compute = false;
    bool present = false;
};

struct QueueFamilyChoice {
    std::uint32_t graphics = 0;
    std::uint32_t present = 0;
};

// The first family with graphics and compute serves graphics; one that can
// also present ends the walk and serves both; otherwise the last presenting
// family without both bits presents.
std::optional<QueueFamilyChoice> choose_queue_families(std::span<const QueueFamilyFacts> families);

struct DeviceFacts {
    std::uint32_t api_version = 0;
    bool swapchain = false;
    bool discrete = false;
    bool usable_families = false;
    bool required_features = false;
    bool ray_tracing = false;
};

// 100 for a discrete device, else 0; 1000 more when ray tracing is possible;
// nullopt when the device cannot serve at all.
std::optional<int> device_score(const DeviceFacts& device);

// The index of the best device, the first among equal scores.
std::optional<std::size_t> choose_device(std::span<const DeviceFacts> devices);

}  // namespace vrel::rendering
