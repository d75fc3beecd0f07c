#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace vrel::rendering {

// The raster fragment stage writes five colour locations: the scene colour
// and the four G-buffer attachments. A subpass that runs it with fewer colour
// attachments names the other locations unused, so Vulkan drops their writes
// by rule instead of leaving outputs without an attachment.
constexpr std::uint32_t raster_colour_locations = 5;

// The colour references of such a subpass: attachment `colour` at location 0
// (VK_ATTACHMENT_UNUSED for a depth-only pass), the other locations unused.
inline std::array<VkAttachmentReference, raster_colour_locations> raster_colour_references(std::uint32_t colour) {
    std::array<VkAttachmentReference, raster_colour_locations> references{};
    for (VkAttachmentReference& reference : references) reference = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    if (colour != VK_ATTACHMENT_UNUSED) references[0] = {colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    return references;
}

// The fixed state of a pipeline that draws one triangle list over a whole
// single-sample target: no culling, no depth, every channel written, viewport
// and scissor set at record time. Callers change what their pass needs; a
// pass with the raster colour locations sets `blend.attachmentCount` to
// them, and `fill` repeats the first state for the unused ones (identical
// states need no independent blending).
struct FixedState {
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    std::array<VkPipelineColorBlendAttachmentState, raster_colour_locations> attachments{};
    VkPipelineColorBlendAttachmentState& attachment = attachments[0];
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};

    FixedState() {
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        attachment.colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        blend.attachmentCount = 1;
        blend.pAttachments = attachments.data();
        dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
        dynamic.pDynamicStates = dynamic_states.data();
    }
    FixedState(const FixedState&) = delete;
    FixedState& operator=(const FixedState&) = delete;

    void fill(VkGraphicsPipelineCreateInfo& info) {
        for (VkPipelineColorBlendAttachmentState& state : attachments) state = attachments[0];
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
    }
};

// The vertex and fragment stages of a pipeline, both entered at main and
// specialised by the same constants.
inline std::array<VkPipelineShaderStageCreateInfo, 2> pipeline_stages(VkShaderModule vertex, VkShaderModule fragment,
                                                                      const VkSpecializationInfo& specialisation) {
    std::array<VkPipelineShaderStageCreateInfo, 2> result{};
    for (auto& stage : result) {
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.pName = "main";
        stage.pSpecializationInfo = &specialisation;
    }
    result[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    result[0].module = vertex;
    result[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    result[1].module = fragment;
    return result;
}

}  // namespace vrel::rendering
