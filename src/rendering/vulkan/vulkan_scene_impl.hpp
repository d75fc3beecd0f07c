#pragma once

// The Vulkan scene's private record. Its member groups live in their own
// headers, in declared order; construction and teardown are in
// scene_initialize.cpp and scene_teardown.cpp.

#include "app/quality/graphic_settings.hpp"
#include "app/quality/graphics_resolution.hpp"
#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/pipeline_cache.hpp"
#include "rendering/vulkan/quality_passes.hpp"
#include "rendering/vulkan/raster_target.hpp"
#include "rendering/vulkan/ray_tracing.hpp"
#include "rendering/vulkan/scene_gpu_records.hpp"
#include "rendering/vulkan/scene_raster_resources.hpp"
#include "rendering/vulkan/timing_ring.hpp"
#include "rendering/vulkan/vulkan_backend_diagnostics.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::rendering {

// Core objects and the device's facts (construction).
struct SceneCoreObjects {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue graphics_queue = VK_NULL_HANDLE;
    VkQueue present_queue = VK_NULL_HANDLE;
    std::uint32_t graphics_family = 0;
    std::uint32_t present_family = 0;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer frame_command = VK_NULL_HANDLE;
    VkFence frame_fence = VK_NULL_HANDLE;
    VkSemaphore image_available = VK_NULL_HANDLE;
    // The swapchain image acquired by a frame that was refused before its
    // submission; the next frame draws into it instead of acquiring another.
    std::optional<std::uint32_t> held_image;
    VkQueryPool timestamp_pool = VK_NULL_HANDLE;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    std::uint32_t timestamp_valid_bits = 0;
    float timestamp_period = 0.0f;
    bool timestamps_pending = false;
};

// Retained staging batches (uploads and textures).
struct SceneUploadState {
    std::deque<VulkanPendingUpload> pending_uploads;
    std::optional<VulkanPendingUpload> current_upload;
    VkCommandBuffer saved_frame_command = VK_NULL_HANDLE;
    std::uint64_t retained_upload_bytes = 0;
    std::string texture_fallback_reason;
    std::string filtering_note;
};

// GPU timing rings of frames and upload batches.
struct SceneTimingRings {
    TimingRing<2048> gpu_frame_ring;
    TimingRing<2048> upload_ring;
};

// The swapchain and what depends on the window's size.
struct SceneSwapchainState {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat swapchain_format = VK_FORMAT_UNDEFINED;
    VkExtent2D swapchain_extent{};
    std::vector<VkImage> swapchain_images;
    std::vector<VkImageView> swapchain_views;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkSemaphore> render_finished;
    VkRenderPass presentation_pass = VK_NULL_HANDLE;
};

// Textures, defaults and the scene's uniform buffers.
struct SceneTextureResources {
    std::vector<VulkanSceneImage> textures;
    std::vector<VulkanSceneImage> filtered_textures;
    VulkanSceneImage white_texture;
    VulkanSceneImage white_cube;
    VulkanSceneImage default_shadow_map;
    VkSampler texture_sampler = VK_NULL_HANDLE;
    VulkanSceneBuffer globals_buffer;
    VulkanSceneBuffer sky_globals_buffer;
    VulkanSceneBuffer material_buffer;
    VulkanSceneBuffer quality_buffer;
    VulkanSceneBuffer source_lighting_buffer;
    VulkanSceneBuffer lighting_buffer;
    VulkanSceneBuffer capture_buffer;
    VulkanSceneBuffer default_vertex_buffer;
};

// The graphics settings, capabilities and their resolution.
struct SceneGraphicsConfiguration {
    quality::GraphicSettings graphic_settings{};
    quality::GraphicsCapabilities capabilities{};
    quality::ResolvedGraphics configured_graphics = default_resolved();
    quality::ResolvedGraphics graphics_in_effect = default_resolved();
    quality::ResolvedGraphics frame_graphics = default_resolved();

    static quality::ResolvedGraphics default_resolved() {
        quality::ResolvedGraphics resolved{};
        resolved.samples = 1;
        resolved.anisotropy = 1.0f;
        return resolved;
    }
};

// The frame being drawn and what the diagnostics keep of the last one.
struct SceneFrameState {
    const FrameSnapshot* current_snapshot = nullptr;
    std::vector<Instance> last_instances;
    std::uint64_t omitted_sprite_total = 0;
    std::uint64_t history_revision = 0;
    bool frame_pending = false;
    bool upload_section_timed = false;
};

// Flags and device facts.
struct SceneFlags {
    bool vsync = false;
    bool swapchain_dirty = false;
    bool capture_supported = false;
    bool ray_tracing_features = false;
    bool capability_query = false;
    bool capabilities_ready = false;
    bool strict_graphics_window = false;
    bool sampler_anisotropy = false;
    float max_sampler_anisotropy = 1.0f;
    bool mip_generation_verified = false;
    bool sampled_image_update_after_bind = false;
    bool ssao_prepared = false;
    bool texture_compression_bc = false;
    bool source_mipmaps = false;
    bool maintenance4 = false;
};

// Whether a pose binding or a sprite rewrites batch k's vertex array every frame.
bool batch_animates(const RenderScene& scene, std::size_t k);

// The window's drawable size in pixels, as SDL_GetWindowSizeInPixels gives it.
// While the hook is set it answers instead, so a test can give the scene a
// minimised drawable that its display cannot make; null in the program.
using VulkanDrawableSizeHook = bool (*)(SDL_Window* window, int* width, int* height);
extern VulkanDrawableSizeHook vulkan_drawable_size_hook;
bool drawable_size_in_pixels(SDL_Window* window, int* width, int* height);

struct VulkanScene::Impl : SceneCoreObjects,
                           SceneUploadState,
                           SceneTimingRings,
                           SceneSwapchainState,
                           SceneTextureResources,
                           SceneRasterResources,
                           SceneGraphicsConfiguration,
                           SceneFrameState,
                           SceneFlags {
    using Buffer = VulkanSceneBuffer;
    using Image = VulkanSceneImage;
    using PendingUpload = VulkanPendingUpload;
    using PipelineKey = RasterPipelineKey;

    static constexpr std::array<std::string_view, 6> shader_names{"raster.vert.spv",   "raster.frag.spv",
                                                                  "compose.frag.spv",  "rt.comp.spv",
                                                                  "temporal.comp.spv", "fullscreen.vert.spv"};

    // The Vulkan format of each assets::GpuImageFormat value, with its unit bytes and block edge.
    struct TextureFormat {
        VkFormat format;
        std::uint32_t unit_bytes;
        std::uint32_t block_edge;
    };
    static constexpr std::array<TextureFormat, 6> texture_formats{{
        {VK_FORMAT_R8G8B8A8_UNORM, 4, 1},
        {VK_FORMAT_R5G6B5_UNORM_PACK16, 2, 1},
        {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 2, 1},
        {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 4},
        {VK_FORMAT_BC2_UNORM_BLOCK, 16, 4},
        {VK_FORMAT_BC3_UNORM_BLOCK, 16, 4},
    }};

    static constexpr std::uint64_t upload_pending_bound = 16;
    static constexpr std::uint64_t upload_byte_window = 67'108'864;

    SDL_Window* window = nullptr;
    VulkanDispatch dispatch{};
    std::uint32_t max_image_dimension = 0;
    const RenderScene* prepared_scene = nullptr;
    VulkanBackendDiagnostics diagnostics{};
    std::atomic<std::uint64_t> validation_error_count{0};
    pipeline_cache::Prepared cache_identity{};
    std::array<std::vector<std::uint32_t>, 6> shader_code{};
    std::unique_ptr<VulkanRasterTarget> raster_target;
    std::unique_ptr<QualityPasses> quality_passes;
    std::array<VkFormatFeatureFlags, 6> texture_format_features{};
    std::uint32_t hdr_sample_mask = 1;
    VkSampler default_shadow_sampler = VK_NULL_HANDLE;
    VkImageLayout default_shadow_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::filesystem::path shader_directory;
    // The ray-traced effects (null without them) and the texture list they sample.
    std::unique_ptr<RayTracing> rays;
    std::vector<RayTracingTexture> ray_tracing_textures;
    bool rt_history_stale = false;

    // Construction and teardown (scene_initialize.cpp, scene_device.cpp, scene_teardown.cpp).
    void initialize(SDL_Window* window, bool vsync, unsigned rt_effects, bool capability_query);
    void create_device();
    void create_frame_objects();
    void create_defaults();
    void cleanup() noexcept;
    static VKAPI_ATTR VkBool32 VKAPI_CALL validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT types,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    // Shader modules (shader_modules.cpp).
    void read_shader_modules();
    VkShaderModule shader(std::string_view name);

    // Pipeline cache (scene_pipeline_cache.cpp).
    void create_pipeline_cache();
    void save_pipeline_cache();

    // Swapchain and graphics configuration (scene_swapchain.cpp, scene_capabilities.cpp).
    void create_swapchain();
    void destroy_swapchain();
    void refresh_capabilities();
    quality::ResolvedGraphics resolve_quality() const;
    void configure_graphics(const quality::GraphicSettings& settings);
    void destroy_raster_pipelines();
    quality::ResolvedGraphics quality_copy(const quality::ResolvedGraphics& graphics) const;
    bool raster_shadows_active() const;

    // Uploads and textures (scene_uploads.cpp, scene_textures.cpp).
    Buffer buffer(std::uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties);
    Image image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                VkImageAspectFlags aspect, std::uint32_t levels, std::uint32_t layers);
    void destroy(Buffer& buffer) noexcept;
    void destroy(Image& image) noexcept;
    void release_upload(PendingUpload& upload) noexcept;
    void abandon_upload() noexcept;
    void retire(Image& image);
    void begin_upload(std::uint64_t staging_bytes);
    void finish_upload(Buffer* staging);
    void retire_uploads(bool wait);
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const;
    Buffer upload(const void* data, std::uint64_t bytes, VkBufferUsageFlags usage);
    Image upload_texture(const assets::Image& source);
    Image upload_gpu_texture(const assets::GpuImage& source);
    Image generate_mips(const Image& source, bool count);
    void prepare_filtering();

    // Frame loop, capture and diagnostics (scene_frame.cpp, scene_capture.cpp, scene_diagnostics_json.cpp).
    bool draw(const FrameSnapshot& snapshot, const std::filesystem::path& capture);
    void completed();
    void save_capture(const std::filesystem::path& path);
    std::string diagnostics_json();

    // The GPU scene cache, raster pipelines, per-frame materials and the
    // composition (their own files; scene_stand_ins.cpp until they land).
    void create_descriptors();
    void prepare_scene(const RenderScene& scene);
    void create_rays(std::span<const RayTracingMesh> meshes);
    RayTracingGBuffer ray_tracing_gbuffer() const;
    void destroy_scene_resources() noexcept;
    VkPipeline pipeline(const PipelineKey& key);
    VkSampler material_sampler(const SamplerState& state, std::uint32_t levels, bool enhanced_filtering);
    void create_passes();
    void prepare_environments();
    void warm_up_pipelines();
    // The five descriptors the composition's sets take from the scene.
    struct CompositeAuxiliary {
        VkDescriptorBufferInfo quality_block{};
        VkDescriptorImageInfo shadow_map{};
        VkDescriptorBufferInfo shadow_block{};
        VkDescriptorBufferInfo globals_window{};
        VkDescriptorBufferInfo lighting_block{};
    };
    CompositeAuxiliary composite_auxiliary() const;
    void point_composite_auxiliary();
    // Builds and sizes the composition when there is none; true when it did.
    bool ensure_composite();
    void resize_composite();
    static SourceComposite::Output postprocess(void* context, const FrameSnapshot& frame, VkCommandBuffer command,
                                               VkImageView scene, VkImageView gbuffer1, VkImageView gbuffer2);
    void update_globals(const FrameSnapshot& frame);
    void ensure_materials(std::uint64_t count);
    void prepare_materials(const FrameSnapshot& frame);
    void record_animated_uploads(std::uint64_t& copies, std::uint64_t& bytes);
    void batches_submitted() noexcept;
    void record_geometry(const FrameSnapshot& frame);
    void record_shadow_geometry(VkCommandBuffer command, std::uint32_t cascade);
    static void shadow_draw(void* context, VkCommandBuffer command, std::uint32_t cascade,
                            const std::array<float, 16>& matrix, VkRenderPass pass, VkExtent2D extent);
    void prepare_composition(const FrameSnapshot& frame);
    void record_composition_uploads();
    void record_composition(const FrameSnapshot& frame, std::uint32_t image_index, VkImageView scene_view,
                            VkImageLayout scene_layout);
    void composition_submitted();
};

}  // namespace vrel::rendering
