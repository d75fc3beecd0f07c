#include "rendering/vulkan/vulkan_composite.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// The composition's own error rule: the action, ": " and the result.
void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

}  // namespace

struct SourceComposite::Impl {
    Context context;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 6> pass_sets{};
    VkShaderModule fullscreen_vertex = VK_NULL_HANDLE;
    VkShaderModule compose_fragment = VK_NULL_HANDLE;
    VkPipeline present_copy_pipeline = VK_NULL_HANDLE;
    VkExtent2D extent{};

    explicit Impl(const Context& given);
    ~Impl() { cleanup(); }
    VkShaderModule shader(const char* name);
    void write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout);
    VkPipeline fullscreen_pipeline(VkRenderPass pass, std::uint32_t mode);
    void release_extent() noexcept;
    void cleanup() noexcept;
};

SourceComposite::Impl::Impl(const Context& given) : context(given) {
    const bool valid =
        context.physical_device != VK_NULL_HANDLE && context.device != VK_NULL_HANDLE &&
        context.set_layout != VK_NULL_HANDLE && context.pipeline_layout != VK_NULL_HANDLE &&
        context.globals_buffer != VK_NULL_HANDLE && context.material_block.buffer != VK_NULL_HANDLE &&
        context.white_view != VK_NULL_HANDLE && context.white_sampler != VK_NULL_HANDLE &&
        context.white_cube_view != VK_NULL_HANDLE && context.white_cube_sampler != VK_NULL_HANDLE &&
        context.quality_block.buffer != VK_NULL_HANDLE && context.shadow_block.buffer != VK_NULL_HANDLE &&
        context.globals_window.buffer != VK_NULL_HANDLE && context.lighting_block.buffer != VK_NULL_HANDLE &&
        context.shadow_map.sampler != VK_NULL_HANDLE && context.shadow_map.imageView != VK_NULL_HANDLE &&
        context.globals_size == 288 && context.material_block.range == 320;
    if (!valid) throw std::runtime_error("Invalid source Vulkan composition context");
    if (context.sampler_anisotropy && !(std::isfinite(context.max_anisotropy) && context.max_anisotropy >= 1.0f))
        throw std::runtime_error("Invalid enabled Vulkan sampler anisotropy capability");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    try {
        VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        sampler.magFilter = VK_FILTER_LINEAR;
        sampler.minFilter = VK_FILTER_LINEAR;
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.maxLod = 1000.0f;
        check(d.vkCreateSampler(context.device, &sampler, nullptr, &linear_sampler), "create source sampler");
        sampler.magFilter = VK_FILTER_NEAREST;
        sampler.minFilter = VK_FILTER_NEAREST;
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        check(d.vkCreateSampler(context.device, &sampler, nullptr, &nearest_sampler), "create source sampler");

        const std::array<VkDescriptorPoolSize, 2> sizes{
            {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 72}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 36}}};
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 6;
        pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &descriptor_pool),
              "create source descriptor pool");
        for (VkDescriptorSet& set : pass_sets) {
            VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            allocate.descriptorPool = descriptor_pool;
            allocate.descriptorSetCount = 1;
            allocate.pSetLayouts = &context.set_layout;
            check(d.vkAllocateDescriptorSets(context.device, &allocate, &set), "allocate source descriptors");
        }
        fullscreen_vertex = shader("fullscreen.vert.spv");
        compose_fragment = shader("compose.frag.spv");
    } catch (...) {
        cleanup();
        throw;
    }
}

VkShaderModule SourceComposite::Impl::shader(const char* name) {
    const std::filesystem::path path = context.shader_directory / name;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Cannot load source Vulkan shader " + path.string());
    const std::streamoff size = file.tellg();
    if (size <= 0 || size % 4 != 0) throw std::runtime_error("Invalid source SPIR-V shader");
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size) / 4, 0);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(words.data()), size))
        throw std::runtime_error("Cannot read source SPIR-V shader");
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = static_cast<std::size_t>(size);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateShaderModule(context.device, &info, nullptr, &module),
          "create source shader module");
    return module;
}

void SourceComposite::Impl::write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout) {
    const VkDescriptorImageInfo white{context.white_sampler, context.white_view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo white_cube{context.white_cube_sampler, context.white_cube_view,
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::array<VkDescriptorImageInfo, 18> images{};
    std::array<VkDescriptorBufferInfo, 18> buffers{};
    images[0] = {sampler, view, layout};
    for (std::uint32_t b : {2u, 3u, 4u, 5u, 6u, 7u, 8u}) images[b] = white;
    images[9] = white_cube;
    images[12] = context.shadow_map;
    images[16] = white_cube;
    images[17] = white_cube;
    buffers[1] = {context.globals_buffer, 0, context.globals_size};
    buffers[10] = context.material_block;
    buffers[11] = context.quality_block;
    buffers[13] = context.shadow_block;
    buffers[14] = context.globals_window;
    buffers[15] = context.lighting_block;
    std::array<VkWriteDescriptorSet, 18> writes{};
    for (std::uint32_t b = 0; b < writes.size(); ++b) {
        VkWriteDescriptorSet& write = writes[b];
        write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = b;
        write.descriptorCount = 1;
        const bool uniform = b == 1 || b == 10 || b == 11 || b == 13 || b == 14 || b == 15;
        write.descriptorType = uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        if (uniform)
            write.pBufferInfo = &buffers[b];
        else
            write.pImageInfo = &images[b];
    }
    vrel_active_vulkan_dispatch->vkUpdateDescriptorSets(context.device, static_cast<std::uint32_t>(writes.size()),
                                                        writes.data(), 0, nullptr);
}

VkPipeline SourceComposite::Impl::fullscreen_pipeline(VkRenderPass pass, std::uint32_t mode) {
    const VkSpecializationMapEntry entry{2, 0, 4};
    const VkSpecializationInfo specialisation{1, &entry, sizeof(mode), &mode};
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    for (auto& stage : stages) {
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.pName = "main";
        stage.pSpecializationInfo = &specialisation;
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = fullscreen_vertex;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = compose_fragment;
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = context.pipeline_layout;
    info.renderPass = pass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateGraphicsPipelines(context.device, context.pipeline_cache, 1, &info,
                                                                 nullptr, &pipeline),
          "create source pipeline");
    return pipeline;
}

void SourceComposite::Impl::release_extent() noexcept {
    if (present_copy_pipeline != VK_NULL_HANDLE)
        vrel_active_vulkan_dispatch->vkDestroyPipeline(context.device, present_copy_pipeline, nullptr);
    present_copy_pipeline = VK_NULL_HANDLE;
    extent = {};
}

void SourceComposite::Impl::cleanup() noexcept {
    if (context.device == VK_NULL_HANDLE) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    release_extent();
    for (VkShaderModule* module : {&fullscreen_vertex, &compose_fragment}) {
        if (*module != VK_NULL_HANDLE) d.vkDestroyShaderModule(context.device, *module, nullptr);
        *module = VK_NULL_HANDLE;
    }
    if (descriptor_pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(context.device, descriptor_pool, nullptr);
    descriptor_pool = VK_NULL_HANDLE;
    pass_sets = {};
    for (VkSampler* sampler : {&linear_sampler, &nearest_sampler}) {
        if (*sampler != VK_NULL_HANDLE) d.vkDestroySampler(context.device, *sampler, nullptr);
        *sampler = VK_NULL_HANDLE;
    }
}

SourceComposite::SourceComposite(const Context& context) : impl_(std::make_unique<Impl>(context)) {}

SourceComposite::~SourceComposite() = default;

void SourceComposite::resize(VkExtent2D extent, VkRenderPass presentation_pass) {
    impl_->release_extent();
    impl_->present_copy_pipeline = impl_->fullscreen_pipeline(presentation_pass, 0);
    impl_->extent = extent;
}

void SourceComposite::record(VkCommandBuffer command, VkImageView scene, VkImageLayout scene_layout) {
    Impl& c = *impl_;
    if (c.present_copy_pipeline == VK_NULL_HANDLE) throw std::runtime_error("Source composition has no extent");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // The final set names this frame's scene image; the previous frame has completed.
    const VkDescriptorSet set = c.pass_sets[5];
    c.write_set(set, scene, c.nearest_sampler, scene_layout);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(c.extent.width), static_cast<float>(c.extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, c.extent};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, c.present_copy_pipeline);
    d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, c.context.pipeline_layout, 0, 1, &set, 0,
                              nullptr);
    d.vkCmdDraw(command, 3, 1, 0, 0);
}

void SourceCompositeDeleter::operator()(SourceComposite* composite) const noexcept {
    delete composite;
}

}  // namespace vrel::rendering
