#pragma once

// Members of the scene that the GPU scene cache, the raster pipelines and the
// per-frame materials own: the raster pipeline and material sampler caches and
// the descriptor and pipeline layouts.

#include "rendering/vulkan/vulkan_raster_rules.hpp"

#include <vulkan/vulkan.h>

#include <map>

namespace vrel::rendering {

struct SceneRasterResources {
    std::map<RasterPipelineKey, VkPipeline> raster_pipelines;
    std::map<MaterialSamplerKey, VkSampler> material_samplers;
    VkDescriptorSetLayout material_set_layout = VK_NULL_HANDLE;
    VkDescriptorPool material_pool = VK_NULL_HANDLE;
    VkPipelineLayout raster_pipeline_layout = VK_NULL_HANDLE;
};

}  // namespace vrel::rendering
