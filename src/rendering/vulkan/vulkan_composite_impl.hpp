#pragma once

// The composition's private record: samplers, descriptor sets, the unit quad,
// the gamma ramp texture, the interface and particle image caches, the HUD
// meshes, the particle pool, target 0 and the bloom targets with their passes
// and the full-screen, quad, mesh and particle pipelines.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/vertex.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/material_state.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_ui_rules.hpp"

namespace vrel::game {
struct EffectsFrame;
}  // namespace vrel::game
namespace vrel::ui {
struct UiFrame;
struct OverlayMesh;
struct Viewport;
}  // namespace vrel::ui

namespace vrel::rendering {

struct SourceComposite::Impl {
    struct Buffer {
        VkBuffer handle = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkDeviceSize size = 0;
        void* mapped = nullptr;
    };
    struct Image {
        VkImage handle = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t levels = 1;
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };
    // A colour target with the framebuffer of the pass that writes it.
    struct Target {
        Image image;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
    };
    // One cached image slot: its texture, staging bytes kept for re-uploads and its sets.
    struct CacheEntry {
        Image image;
        Buffer staging;
        VkDescriptorSet linear_set = VK_NULL_HANDLE;
        VkDescriptorSet nearest_set = VK_NULL_HANDLE;
        std::uint64_t revision = 0;
        std::uint64_t pending_revision = 0;
        bool uploaded = false;
        bool pending = false;
        const assets::GpuImage* gpu_source = nullptr;
        std::array<float, 2> coordinate_scale{1.0f, 1.0f};
        bool precision_fallback = false;
    };
    struct Cache {
        const assets::Image* identity = nullptr;
        std::vector<CacheEntry> entries;
        VkDescriptorPool pool = VK_NULL_HANDLE;
    };
    // One queued copy: into an image level from a staging buffer, or between two buffers.
    struct Upload {
        Image* target = nullptr;
        VkBuffer source = VK_NULL_HANDLE;
        VkBuffer destination = VK_NULL_HANDLE;
        VkBufferImageCopy region{};
        VkDeviceSize bytes = 0;
        VkAccessFlags access = 0;
    };
    // One HUD mesh's GPU copy, its own uniform blocks and its two sets.
    struct UiMesh {
        const assets::Vertex* vertices = nullptr;
        const std::uint32_t* indices = nullptr;
        std::uint64_t vertex_count = 0;
        std::uint64_t index_count = 0;
        std::uint64_t uploaded_key = 0;
        std::uint64_t pending_key = 0;
        bool uploaded = false;
        bool pending = false;
        Buffer vertex_buffer;
        Buffer index_buffer;
        Buffer vertex_staging;
        Buffer globals;
        Buffer material;
        Buffer lighting;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDescriptorSet linear_set = VK_NULL_HANDLE;
        VkDescriptorSet nearest_set = VK_NULL_HANDLE;
        std::int32_t texture = -1;
    };

    Context context;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkSampler anisotropic_sampler = VK_NULL_HANDLE;
    VkSampler effect_sampler = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 6> pass_sets{};
    VkShaderModule raster_vertex = VK_NULL_HANDLE;
    VkShaderModule fullscreen_vertex = VK_NULL_HANDLE;
    VkShaderModule raster_fragment = VK_NULL_HANDLE;
    VkShaderModule compose_fragment = VK_NULL_HANDLE;
    Buffer zero_vertices;
    Buffer quad_vertices;
    Buffer quad_indices;
    Buffer effect_vertices;
    Buffer effect_indices;
    Buffer effect_vertex_staging;
    Buffer effect_index_staging;
    Image ramp_image;
    Buffer ramp_staging;
    std::array<std::array<std::uint16_t, 256>, 3> uploaded_ramp{};
    std::array<std::array<std::uint16_t, 256>, 3> pending_ramp{};
    bool ramp_uploaded = false;
    bool ramp_pending = false;
    bool effects_uploaded = false;
    std::uint64_t effects_revision = 0;
    bool effects_pending = false;
    std::uint64_t effects_pending_revision = 0;
    Cache ui_cache;
    Cache effect_cache;
    std::array<UiMesh, 2> ui_meshes{};
    std::uint64_t ui_bc_images = 0;
    std::uint64_t ui_packed16_images = 0;
    std::uint64_t ui_rgba8_images = 0;
    std::uint64_t ui_precision_fallback_images = 0;

    // Window-sized resources.
    VkExtent2D extent{};
    VkFormat composed_format = VK_FORMAT_R8G8B8A8_UNORM;
    Image composed;
    VkRenderPass composed_pass = VK_NULL_HANDLE;
    VkFramebuffer composed_framebuffer = VK_NULL_HANDLE;
    VkPipeline copy_pipeline = VK_NULL_HANDLE;
    Image target0;
    Image hud_depth;
    std::array<Target, 3> bloom_targets{};
    VkRenderPass presentation_pass = VK_NULL_HANDLE;
    VkRenderPass offscreen_pass = VK_NULL_HANDLE;
    VkRenderPass hud_pass = VK_NULL_HANDLE;
    VkFramebuffer target0_framebuffer = VK_NULL_HANDLE;
    VkFramebuffer hud_framebuffer = VK_NULL_HANDLE;
    VkPipeline target_copy_pipeline = VK_NULL_HANDLE;
    VkPipeline present_copy_pipeline = VK_NULL_HANDLE;
    VkPipeline gamma_pipeline = VK_NULL_HANDLE;
    VkPipeline quad_pipeline = VK_NULL_HANDLE;
    // Bloom down-sample, the two blurs and the composite (modes 1 to 4).
    std::array<VkPipeline, 4> bloom_pipelines{};
    // [blending][cull - 1]
    std::array<std::array<VkPipeline, 3>, 2> mesh_pipelines{};
    // blend + 2 x additive + 4 x depth write
    std::array<VkPipeline, 8> effect_pipelines{};

    // The post-processing hook and its user pointer.
    void* postprocess_user = nullptr;
    Postprocess postprocess = nullptr;

    // This frame's uploads, recorded before the passes.
    std::vector<Upload> pending_uploads;
    // The interface's draw sequence, refilled every frame in the same storage.
    std::vector<UiDrawStep> ui_steps;
    bool prepared = false;
    bool uploads_recorded = false;
    // The copy counts of the recorded uploads, taken into the next record's diagnostics.
    Diagnostics upload_statistics{};
    Diagnostics diagnostics{};

    explicit Impl(const Context& given);
    ~Impl() { cleanup(); }
    VkShaderModule shader(const char* name);
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const;
    Buffer buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties);
    Image image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                std::uint32_t levels = 1, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);
    void destroy(Buffer& buffer) noexcept;
    void destroy(Image& image) noexcept;
    void destroy(Target& target) noexcept;
    void destroy(Cache& cache) noexcept;
    void destroy(UiMesh& mesh) noexcept;
    void write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout,
                   const UiMesh* mesh = nullptr);
    VkFramebuffer framebuffer(VkRenderPass pass, std::initializer_list<VkImageView> views, VkExtent2D size,
                              const char* action);
    VkRenderPass render_pass(VkAttachmentLoadOp load, VkImageLayout initial);
    VkRenderPass composed_render_pass(VkFormat depth_format);
    VkRenderPass colour_depth_pass(const std::array<VkAttachmentDescription, 2>& attachments);
    VkPipeline fullscreen_pipeline(VkRenderPass pass, std::uint32_t mode, std::uint32_t colour_locations = 1);
    VkPipeline raster_quad_pipeline(VkRenderPass pass);
    // A particle or HUD mesh pipeline (vulkan_composite_raster.cpp).
    struct CompositionRasterPipeline {
        VkRenderPass pass = VK_NULL_HANDLE;
        std::array<std::uint32_t, 4> constants{};  // specialisation constants 1, 3, 4 and 5
        bool mesh_vertices = false;                // 32-byte mesh vertices, else 36-byte effect vertices
        bool blend = false;
        bool additive = false;
        bool depth_write = false;
        VkCullModeFlags cull = VK_CULL_MODE_NONE;
    };
    VkPipeline composition_raster_pipeline(const CompositionRasterPipeline& desc);
    void build_extent(VkExtent2D size, VkImageView scene_depth, VkFormat depth_format, VkRenderPass presentation_pass);
    void release_extent() noexcept;
    void cleanup() noexcept;

    // The image caches of the interface and the particles (vulkan_composite_ui.cpp).
    void cache_images(Cache& cache, std::span<const assets::Image> images, std::span<const std::uint64_t> revisions,
                      bool ui, bool mips, std::span<const assets::GpuImage* const> gpu_images);
    void build_cache(Cache& cache, std::span<const assets::Image> images, std::span<const std::uint64_t> revisions,
                     bool ui, bool mips, std::span<const assets::GpuImage* const> gpu_images);
    void upload_texture(CacheEntry& entry, const assets::Image& source, bool mips);
    void upload_gpu_texture(CacheEntry& entry, const assets::GpuImage& source);
    void draw_ui(VkCommandBuffer command, const ui::UiFrame& frame);
    // The HUD meshes (vulkan_hud_meshes.cpp).
    void build_hud_extent(VkExtent2D size);
    VkRenderPass create_hud_pass(VkFormat depth_format);
    VkFormat hud_depth_format() const;
    void prepare_ui_meshes(const ui::UiFrame& frame);
    void write_mesh_sets(UiMesh& mesh);
    void draw_mesh(VkCommandBuffer command, const ui::OverlayMesh& mesh, const ui::Viewport& fitted);
    // The source bloom (vulkan_bloom.cpp).
    void build_bloom_targets(std::uint32_t width, std::uint32_t height);
    void build_bloom_pipelines();
    void prepare_bloom(const SourceBloomParameters& bloom);
    // The bloom passes when `bloom` is on, then the frame into target 0.
    void record_bloom(VkCommandBuffer command, const SourceBloomParameters* bloom, VkImageView output,
                      VkImageLayout output_layout);
    // The particle effects (vulkan_particles.cpp).
    static constexpr std::uint64_t effect_vertex_capacity = 40000;
    static constexpr std::uint64_t effect_index_capacity = 60000;
    void create_effect_pool();
    void build_effect_pipelines(VkRenderPass pass);
    void prepare_effects(const game::EffectsFrame& effects);
    void note_effect_sampler(const game::EffectsFrame& effects);
    void record_effects(VkCommandBuffer command, const game::EffectsFrame& effects);
    // The gamma ramp and the queued uploads (vulkan_composite_record.cpp).
    void prepare_ramp(const OriginalGammaRamps& ramps);
    void reset_frame() noexcept;
    void prepare_frame(const FrameSnapshot& frame);
    // Rewrites every cached set, once the ramp they name at binding 3 exists.
    void rewrite_sets();
    void record_uploads(VkCommandBuffer command);
};

// The composition's full-screen draw (one triangle with the full-screen push
// block) and the start of one of its passes (no clear values, inline contents).
void draw_fullscreen(VkCommandBuffer command, VkPipelineLayout layout, VkPipeline pipeline, VkDescriptorSet set,
                     VkExtent2D extent);
void begin_pass(VkCommandBuffer command, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent);

}  // namespace vrel::rendering
