// The composition's raster pipelines for the particle effects and the HUD
// meshes: the raster shaders specialised for their path, one colour
// attachment over a depth attachment, dynamic viewport and scissor.

#include <array>
#include <stdexcept>
#include <string>

#include "rendering/vulkan/pipeline_state.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// Turns any result other than VK_SUCCESS into a std::runtime_error whose text is the action
// followed by the numeric VkResult.
void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

}  // namespace

// Builds a single graphics pipeline from desc. Its shape is fixed: four specialisation constants,
// two vertex bindings, a triangle list, a single sample, depth testing and dynamic viewport and
// scissor. desc chooses the vertex layout, cull mode, depth writes and blending. The pipeline is
// created in the shared context's cache and layout through timed_create_pipelines.
VkPipeline SourceComposite::Impl::composition_raster_pipeline(const CompositionRasterPipeline& desc) {
    // Constant IDs 1, 3, 4 and 5 read consecutive 4-byte words at offsets 0, 4, 8 and 12 of
    // desc.constants. Vulkan requires each offset plus size to fit in dataSize, so desc.constants
    // must span at least 16 bytes.
    const std::array<VkSpecializationMapEntry, 4> entries{{{1, 0, 4}, {3, 4, 4}, {4, 8, 4}, {5, 12, 4}}};
    const VkSpecializationInfo specialisation{4, entries.data(), sizeof(desc.constants), desc.constants.data()};
    const auto stages = pipeline_stages(raster_vertex, raster_fragment, specialisation);

    // Binding 1 is the zero buffer with stride 0: inputs a path does not supply read zero.
    const std::array<VkVertexInputBindingDescription, 2> bindings{
        {{0, desc.mesh_vertices ? 32u : 36u, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 0, VK_VERTEX_INPUT_RATE_VERTEX}}};
    // Effect vertices are 36 bytes on binding 0. Position takes 12 bytes at 0, the two-float input
    // takes 8 bytes at 12, and location 5 takes 16 bytes at 20, for 12 + 8 + 16 = 36. Locations 2,
    // 3 and 4 come from the zero binding.
    const std::array<VkVertexInputAttributeDescription, 6> effect_attributes{{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
        {5, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
        {2, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {3, 1, VK_FORMAT_R32G32_SFLOAT, 0},
        {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    }};
    // Mesh vertices are 32 bytes. Position takes 12 bytes at 0, the two-float input takes 8 bytes
    // at 12, and location 2 takes three floats at 20, for 12 + 8 + 12 = 32. Locations 3, 4 and 5
    // read zero from binding 1.
    const std::array<VkVertexInputAttributeDescription, 6> mesh_attributes{{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
        {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 20},
        {3, 1, VK_FORMAT_R32G32_SFLOAT, 0},
        {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    }};
    // The same flag picks the binding-0 stride above, so the stride and the attribute table always
    // describe the same layout.
    const auto& attributes = desc.mesh_vertices ? mesh_attributes : effect_attributes;
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Only the counts are given because viewport and scissor are dynamic. Every draw with this
    // pipeline must set both first.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull;
    // Clockwise winding is treated as front-facing, so desc.cull removes faces by that rule.
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = desc.depth_write ? VK_TRUE : VK_FALSE;
    // LESS_OR_EQUAL lets a fragment at exactly the stored depth pass. desc.depth_write decides
    // whether the depth it passes with is kept for later draws.
    depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    std::array<VkPipelineColorBlendAttachmentState, raster_colour_locations> attachments{};
    VkPipelineColorBlendAttachmentState& attachment = attachments[0];
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (desc.blend) {
        attachment.blendEnable = VK_TRUE;
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        // Additive gives src·a + dst, and the other setting gives src·a + dst·(1−a). For example,
        // a source of 0.8 at alpha 0.5 over a destination of 0.4 gives 0.8 additive and 0.6
        // otherwise.
        attachment.dstColorBlendFactor = desc.additive ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        // Alpha blends with the same factors as colour, so additive mode also accumulates alpha.
        attachment.dstAlphaBlendFactor = attachment.dstColorBlendFactor;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    // This copy runs after the blend setup so that the blend-enabled state reaches every
    // attachment, not only the first.
    for (VkPipelineColorBlendAttachmentState& state : attachments) state = attachment;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = raster_colour_locations;
    blend.pAttachments = attachments.data();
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
    info.renderPass = desc.pass;
    return timed_create_pipelines(context.device, context.pipeline_cache, info, "create source composition pipeline",
                                  PipelineErrorRule::composition);
}

}  // namespace vrel::rendering
