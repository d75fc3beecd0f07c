#pragma once

// The ray-traced effects of the Vulkan scene: reflections (1), shadows (2)
// and global illumination (4), traced with ray queries in a compute shader
// over one bottom-level structure per mesh and a top-level structure of the
// frame's covered instances, then denoised temporally and spatially. The
// scene owns at most one and is its only user.

#include "app/quality/graphic_settings.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace vrel::rendering {

struct RayTracingContext {
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    bool buffer_device_address = false;
    bool acceleration_structure = false;
    bool ray_query = false;
    bool runtime_descriptor_array = false;
    bool sampled_image_nonuniform_indexing = false;
    bool initialize_for_capabilities = false;
    bool sampled_image_update_after_bind = false;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
};

struct RayTracingMesh {
    VkBuffer vertex_buffer = VK_NULL_HANDLE;
    VkBuffer index_buffer = VK_NULL_HANDLE;
    VkDeviceAddress vertex_address = 0;
    VkDeviceAddress index_address = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_stride = 32;
    std::uint32_t position_offset = 0;
    std::uint32_t uv_offset = 12;
    std::uint32_t normal_offset = 20;
    VkBuffer tangent_buffer = VK_NULL_HANDLE;
    VkDeviceAddress tangent_address = 0;
    std::uint32_t tangent_stride = 16;
    std::uint32_t tangent_offset = 0;
    VkBuffer secondary_buffer = VK_NULL_HANDLE;
    VkDeviceAddress secondary_address = 0;
    std::uint32_t secondary_stride = 8;
};

struct RayTracingTexture {
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

struct RayTracingEnvironment {
    VkImageView diffuse_view = VK_NULL_HANDLE;
    VkImageView specular_view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    float max_lod = 0.0f;
    friend bool operator==(const RayTracingEnvironment&, const RayTracingEnvironment&) = default;
};

// Single-sample views of the raster target's slots 0 to 4.
struct RayTracingGBuffer {
    VkImageView color = VK_NULL_HANDLE;
    VkImageView gbuffer1 = VK_NULL_HANDLE;
    VkImageView gbuffer2 = VK_NULL_HANDLE;
    VkImageView gbuffer3 = VK_NULL_HANDLE;
    VkImageView gbuffer4 = VK_NULL_HANDLE;
};

class RayTracing {
public:
    // What a recorded frame hands the composition.
    struct Result {
        VkImageView view = VK_NULL_HANDLE;
        VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        std::uint32_t effects = 0;
    };

    RayTracing(RayTracingContext context, const RenderScene& scene, std::span<const RayTracingMesh> meshes,
               std::span<const RayTracingTexture> textures, std::filesystem::path shader_directory,
               unsigned requested_effects);
    ~RayTracing();
    RayTracing(const RayTracing&) = delete;
    RayTracing& operator=(const RayTracing&) = delete;

    void resize(VkExtent2D extent, const RayTracingGBuffer& views);
    void update_textures(std::span<const RayTracingTexture> textures);
    void update_environment(const RayTracingEnvironment& environment);
    void invalidate_history();
    void frame_completed();
    Result record(const FrameSnapshot& frame, VkCommandBuffer command, float camera_x, float camera_y,
                  float camera_z, quality::Denoising denoising, bool high_quality, bool input_hdr);
    std::string diagnostics_json() const;

    bool supported() const;
    std::uint32_t enabled_effects() const;
    std::uint32_t available_effects() const;
    bool high_quality() const;
    quality::Denoising denoising_mode() const;
    std::uint32_t denoise_passes() const;
    bool temporal_denoise_available() const;
    bool high_quality_denoise_available() const;
    bool input_hdr() const;
    std::uint32_t ray_budget_per_valid_pixel() const;
    std::uint32_t spatial_radius() const;
    float temporal_history_weight() const;
    std::uint64_t completed_queries() const;
    std::uint64_t triangles() const;
    std::uint64_t instances() const;
    std::uint64_t blas_updates() const;
    std::uint64_t tlas_updates() const;
    std::string_view fallback_reason() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A JSON string of arbitrary bytes: quotes and backslashes escaped, control
// bytes and bytes that are not valid UTF-8 as \u00XX.
void write_json_string(std::ostream& out, std::string_view text);

}  // namespace vrel::rendering
