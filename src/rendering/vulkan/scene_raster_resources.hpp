#pragma once

// Members of the scene that the GPU scene cache, the raster pipelines and the
// per-frame materials own: the cached batches, the material slots and their
// buffers, the environment cubes, the raster pipeline and sampler caches and
// the descriptor and pipeline layouts.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rendering/material_state.hpp"
#include "rendering/source_lighting.hpp"
#include "rendering/vulkan/scene_gpu_records.hpp"
#include "rendering/vulkan/vulkan_frame_blocks.hpp"
#include "rendering/vulkan/vulkan_raster_rules.hpp"

namespace vrel::rendering {

class SourceComposite;
struct SourceCompositeDeleter {
    void operator()(SourceComposite* composite) const noexcept;
};

// The GPU copy of one scene batch; a buffer lent by an earlier record is
// destroyed only by its owner.
struct CachedBatch {
    VulkanSceneBuffer vertices;
    VulkanSceneBuffer indices;
    VulkanSceneBuffer pose_staging;
    VulkanSceneBuffer second_uv;
    VulkanSceneBuffer tangents;
    VulkanSceneBuffer tangent_staging;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_count = 0;
    const void* source_vertices = nullptr;
    const void* source_indices = nullptr;
    bool owns_vertices = true;
    bool owns_second_uv = true;
    bool owns_tangents = true;
    std::uint64_t vertex_revision = 0;
    std::uint64_t tangent_revision = 0;
};

// The descriptors one material set was last written with.
struct MaterialDescriptors {
    std::array<VkDescriptorImageInfo, 12> images{};
    std::array<VkDescriptorBufferInfo, 6> buffers{};
};

// The per-draw state of one draw slot: instances first, then the six sky faces.
struct MaterialSlot {
    VkDescriptorSet scene_set = VK_NULL_HANDLE;
    VkDescriptorSet shadow_set = VK_NULL_HANDLE;
    VulkanMaterialBlock block{};
    MaterialDescriptors scene_descriptors{};
    MaterialDescriptors shadow_descriptors{};
    std::array<RasterState, 5> pass_states{};
    std::string source_name;
    bool valid = false;
    bool casts_shadow = false;
};

struct VulkanEnvironment {
    VulkanSceneImage diffuse_cube;
    VulkanSceneImage specular_cube;
    VkSampler sampler = VK_NULL_HANDLE;
};

struct SceneRasterResources {
    using Environment = VulkanEnvironment;

    std::map<RasterPipelineKey, VkPipeline> raster_pipelines;
    std::map<MaterialSamplerKey, VkSampler> material_samplers;
    std::vector<std::uint32_t> draw_order;
    VkDescriptorSetLayout material_set_layout = VK_NULL_HANDLE;
    VkDescriptorPool material_pool = VK_NULL_HANDLE;
    VkPipelineLayout raster_pipeline_layout = VK_NULL_HANDLE;
    std::uint64_t material_stride = 320;
    std::uint64_t lighting_stride = 1152;
    std::vector<MaterialSlot> material_slots;
    std::vector<CachedBatch> cached_batches;
    std::map<std::uint32_t, VulkanEnvironment> environments;
    SourceLightingState frame_lighting{};
    SourceLightingDeviceState lighting_device{};
    VulkanGlobals frame_globals{};
    std::unique_ptr<SourceComposite, SourceCompositeDeleter> composite;
};

}  // namespace vrel::rendering
