#pragma once

// The per-user pipeline cache file: its identity (key and path), the validated
// read and the atomic replacement. No cache problem raises an error; every
// outcome is a status with an error code and, for header problems, a detail.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace vrel::rendering::pipeline_cache {

enum class Status : std::uint32_t {
    ready = 0,
    disabled = 1,
    missing = 2,
    loaded = 3,
    saved = 4,
    malformed = 5,
    incompatible = 6,
    too_large = 7,
    io_error = 8,
};

// The diagnostics text of a status value; "unknown" for any other value.
std::string_view status_name(Status status);

inline constexpr std::uint64_t header_bytes = 40;
inline constexpr std::uint64_t max_file_bytes = 33'554'432;
inline constexpr std::uint64_t max_payload_bytes = max_file_bytes - header_bytes;
inline constexpr std::uint64_t vulkan_header_bytes = 32;

struct Outcome {
    Status status = Status::ready;
    std::error_code error{0, std::system_category()};
    std::string_view detail;
};

struct Prepared {
    Status status = Status::disabled;
    std::error_code error{0, std::system_category()};
    std::string_view detail;
    std::filesystem::path path;
    std::uint64_t key = 0;
    VkPhysicalDeviceProperties properties{};
};

struct Loaded {
    Status status = Status::disabled;
    std::error_code error{0, std::system_category()};
    std::string_view detail;
    std::vector<std::uint8_t> bytes;
};

// The six installed modules in the scene's shader order.
Prepared prepare(const VkPhysicalDeviceProperties& properties,
                 const std::array<std::span<const std::uint32_t>, 6>& modules);
Loaded load(const Prepared& prepared);
Outcome save(const Prepared& prepared, std::span<const std::uint8_t> payload);

// FNV-1a 64 of a byte span, continuing from a running hash.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash = 0xcbf29ce484222325ull);

namespace detail {
Outcome read_exact(int fd, std::span<std::uint8_t> bytes);
Outcome write_exact(int fd, std::span<const std::uint8_t> bytes);
}  // namespace detail

}  // namespace vrel::rendering::pipeline_cache
