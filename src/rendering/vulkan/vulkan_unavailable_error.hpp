#pragma once

#include <stdexcept>

namespace vrel::rendering {

// A Vulkan device or surface that cannot be used; the backend falls back to
// OpenGL on it when Vulkan was not chosen explicitly.
class VulkanUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vrel::rendering
