// Stand-ins for the GPU scene cache, the raster pipelines, the per-frame
// materials and the composition until they land: the scene keeps no GPU copy
// of the render scene, builds no raster pipeline, and the composition clears
// the swapchain image to the scene's backdrop. Each definition moves to its
// own file when its part lands, and this file goes.

#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "ui/ui_frame.hpp"

#include <stdexcept>

namespace vrel::rendering {

// Only reads the device's 2D image dimension limit into max_image_dimension; it makes no Vulkan
// object.
void VulkanScene::Impl::create_descriptors() {
    VkPhysicalDeviceProperties properties{};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceProperties(physical_device, &properties);
    max_image_dimension = properties.limits.maxImageDimension2D;
}

// Keeps the scene's address, not a copy, so the scene must outlive its use. create_swapchain
// checks it before warming pipelines, and prepare_filtering reads its gpu_images when a texture
// cannot be blitted.
void VulkanScene::Impl::prepare_scene(const RenderScene& scene) {
    prepared_scene = &scene;
}

// noexcept because cleanup calls it during teardown; it releases nothing.
void VulkanScene::Impl::destroy_scene_resources() noexcept {}

// Throws unless the raster target has a render pass. emplace never overwrites, so a key seen
// before returns its stored handle. A new key is stored and returned as VK_NULL_HANDLE, and
// destroy_raster_pipelines skips such null entries.
VkPipeline VulkanScene::Impl::pipeline(const PipelineKey& key) {
    if (raster_target == nullptr || raster_target->render_pass == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan raster pipeline requires a scene render pass");
    return raster_pipelines.emplace(key, VK_NULL_HANDLE).first->second;
}

// The cache key folds in the configured filtering mode and anisotropy along with the sampler
// state. A settings change that alters either therefore yields new entries rather than reusing old
// ones. A sampler enters the cache only after check accepts its creation, and cleanup destroys
// every cached one.
VkSampler VulkanScene::Impl::material_sampler(const SamplerState& state, std::uint32_t levels,
                                              bool enhanced_filtering) {
    const MaterialSamplerKey key = material_sampler_key(state, levels, enhanced_filtering,
                                                        configured_graphics.texture_filtering,
                                                        configured_graphics.anisotropy);
    if (auto found = material_samplers.find(key); found != material_samplers.end()) return found->second;
    const VkSamplerCreateInfo info = material_sampler_info(key, sampler_anisotropy);
    VkSampler sampler = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateSampler(device, &info, nullptr, &sampler), "create material sampler");
    material_samplers.emplace(key, sampler);
    return sampler;
}

// Builds the one-attachment pass that composition clears and hands to presentation. It reads
// swapchain_format, so create_swapchain calls it only after the format is set.
void VulkanScene::Impl::create_passes() {
    VkAttachmentDescription color{};
    color.format = swapchain_format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An UNDEFINED initial layout with a CLEAR load discards whatever the image held, and the pass
    // leaves the image in the present layout.
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // The external dependency holds the subpass's color writes, and the layout change from
    // UNDEFINED, until earlier work at the color-output stage has finished.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    check(vrel_active_vulkan_dispatch->vkCreateRenderPass(device, &info, nullptr, &presentation_pass),
          "create presentation render pass");
}

void VulkanScene::Impl::prepare_environments() {}

void VulkanScene::Impl::warm_up_pipelines() {}

void VulkanScene::Impl::ensure_composite() {}

void VulkanScene::Impl::update_globals(const FrameSnapshot&) {}

void VulkanScene::Impl::ensure_materials(std::uint64_t) {}

void VulkanScene::Impl::prepare_materials(const FrameSnapshot&) {}

// Zeroes both counters, so callers see no copies and no bytes this frame.
void VulkanScene::Impl::record_animated_uploads(std::uint64_t& copies, std::uint64_t& bytes) {
    copies = 0;
    bytes = 0;
}

void VulkanScene::Impl::record_geometry(const FrameSnapshot&) {}

void VulkanScene::Impl::record_composition(const FrameSnapshot& frame, std::uint32_t image_index, VkImageView,
                                           VkImageLayout) {
    // A null ui counts as a visible world. Only a ui that hides the world gets pure black; every
    // other frame gets the dark backdrop.
    const bool world_hidden = frame.ui != nullptr && !frame.ui->world_visible;
    VkClearValue clear{};
    clear.color =
        world_hidden ? VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}} : VkClearColorValue{{0.025f, 0.03f, 0.045f, 1.0f}};
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = presentation_pass;
    // image_index picks the framebuffer that create_swapchain built for that swapchain image, so
    // it must be below framebuffers.size().
    begin.framebuffer = framebuffers[image_index];
    begin.renderArea = {{0, 0}, swapchain_extent};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Nothing is drawn between begin and end: the load op clears the image and the pass's final
    // layout readies it for presentation.
    d.vkCmdBeginRenderPass(frame_command, &begin, VK_SUBPASS_CONTENTS_INLINE);
    d.vkCmdEndRenderPass(frame_command);
}

void VulkanScene::Impl::composition_submitted() {}

}  // namespace vrel::rendering
