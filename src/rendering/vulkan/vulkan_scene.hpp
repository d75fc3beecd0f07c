#pragma once

// The Vulkan renderer of the game runtime: one scene object per window, owning
// its loader reference, device, swapchain, passes and pipeline cache. Every
// public operation but the accessors runs with the scene's dispatch table active.

#include "app/quality/graphic_settings.hpp"
#include "app/quality/graphics_resolution.hpp"
#include "rendering/vulkan/vulkan_backend_diagnostics.hpp"

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vrel::rendering {

struct RenderScene;
struct FrameSnapshot;

class VulkanScene {
public:
    // Throws VulkanUnavailableError when Vulkan cannot serve the window and
    // std::runtime_error for any other failure; nothing is left behind.
    VulkanScene(SDL_Window* window, bool vsync, unsigned rt_effects, bool capability_query);
    ~VulkanScene();
    VulkanScene(const VulkanScene&) = delete;
    VulkanScene& operator=(const VulkanScene&) = delete;

    void prepare_scene(const RenderScene& scene);
    void configure_graphics(const quality::GraphicSettings& settings);
    // True when a frame was presented; an empty capture path asks for none.
    bool draw(const FrameSnapshot& snapshot, const std::filesystem::path& capture);
    void resize();
    bool set_vsync(bool vsync);

    std::uint32_t max_texture_dimension() const;
    bool source_mipmaps_supported() const;
    const quality::GraphicsCapabilities& graphics_capabilities() const;
    const quality::ResolvedGraphics& resolved_quality() const;
    std::uint32_t ray_tracing_capabilities() const;
    const VulkanBackendDiagnostics& diagnostics() const;
    std::uint64_t draw_calls() const;
    std::string diagnostics_json() const;

    struct Impl;

private:
    // Device tests of the upload machinery reach the private record through it.
    friend struct VulkanSceneAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering
