/*
 * Builds and owns the resources behind QualityPasses' post and shadow passes. The public class
 * checks the device handles and forwards to Impl. The first prepare runs initialize, which checks
 * formats and makes two samplers, four persistently mapped uniform buffers, one descriptor layout
 * with nine sets, and one full-screen render pass and pipeline per mode; it also makes a
 * depth-only shadow pass when a depth format fits. Each later prepare rebuilds the per-mode colour
 * targets when the extent changes and the cascaded shadow map when its resolution changes. destroy
 * releases everything in dependency order and returns Impl to its uninitialized state.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rendering/vulkan/pipeline_state.hpp"
#include "rendering/vulkan/device_memory.hpp"
#include "rendering/vulkan/quality_passes_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"

namespace vrel::rendering {
namespace {

// Host-visible and coherent, so the persistently mapped uniform buffers need no explicit flush
// after CPU writes.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr std::uint32_t spirv_magic = 0x07230203;
// The same bound the scene puts on its own modules.
constexpr std::streamoff largest_module = 33'554'432;

// Only optimal-tiling features are tested, matching the optimal tiling that image_2d_info gives
// every target; all wanted bits must be present.
bool has_features(VkPhysicalDevice physical, VkFormat format, VkFormatFeatureFlags wanted) {
    VkFormatProperties properties{};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
    return (properties.optimalTilingFeatures & wanted) == wanted;
}

// Makes a render pass with one attachment and one subpass. A colour pass writes attachment 0 at
// location 0, while a depth pass writes attachment 0 as depth and lists five unused colour
// locations.
VkRenderPass create_pass(VkDevice device, const VkAttachmentDescription& attachment, bool depth) {
    const VkAttachmentReference reference{
        0, depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    // The shadow casters run the raster fragment stage, whose colour
    // locations the depth-only pass lists as unused.
    const auto unused_colours = raster_colour_references(VK_ATTACHMENT_UNUSED);
    // subpass points at reference and unused_colours, which are locals that must outlive the
    // vkCreateRenderPass call below.
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    if (depth) {
        subpass.colorAttachmentCount = raster_colour_locations;
        subpass.pColorAttachments = unused_colours.data();
        subpass.pDepthStencilAttachment = &reference;
    } else {
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
    }
    // Earlier fragment reads of the image finish before this pass writes it,
    // and its writes before later fragment reads; no barrier is needed between passes.
    const VkPipelineStageFlags writer =
        depth ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
              : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkAccessFlags write =
        depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0] = {
        VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, writer, VK_ACCESS_SHADER_READ_BIT, write, 0};
    dependencies[1] = {0,     VK_SUBPASS_EXTERNAL,       writer, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       write, VK_ACCESS_SHADER_READ_BIT, 0};
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    info.pDependencies = dependencies.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateRenderPass(device, &info, nullptr, &pass), "create quality render pass");
    return pass;
}

// Half mode halves each side with integer division and keeps at least 1: 1921x1 becomes 960x1.
VkExtent2D mode_extent(VkExtent2D full, bool half) {
    if (!half) return full;
    return {std::max(full.width / 2, 1u), std::max(full.height / 2, 1u)};
}

}  // namespace

QualityPasses::Impl::Impl(const Context& given) : context(given), device(given.device) {}

// Throws when no memory type fits, so callers only ever receive a usable index.
std::uint32_t QualityPasses::Impl::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const {
    if (const auto type = find_memory_type(context.physical_device, allowed, properties)) return *type;
    throw std::runtime_error("Vulkan quality memory type unavailable");
}

// Creates a host-visible uniform buffer of size bytes, binds it and leaves it mapped for its whole
// life. On any failure the catch releases whatever was already made, since destroy skips null
// handles, and then rethrows.
QualityPasses::Impl::Buffer QualityPasses::Impl::uniform_buffer(VkDeviceSize size) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Buffer result;
    try {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        check(d.vkCreateBuffer(device, &info, nullptr, &result.buffer), "create uniform buffer");
        VkMemoryRequirements requirements{};
        d.vkGetBufferMemoryRequirements(device, result.buffer, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, host_memory);
        check(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate uniform memory");
        check(d.vkBindBufferMemory(device, result.buffer, result.memory, 0), "bind uniform memory");
        check(d.vkMapMemory(device, result.memory, 0, size, 0, &result.mapped), "map uniform memory");
    } catch (...) {
        destroy(result);
        throw;
    }
    return result;
}

// Creates a device-local, single-sample image with one mip level and the given number of array
// layers, plus a view over all layers. The view is a 2D array when layers exceeds 1 and uses the
// depth aspect when the usage includes depth attachment.
QualityPasses::Impl::Target QualityPasses::Impl::target(VkExtent2D extent, VkFormat format, VkImageUsageFlags usage,
                                                        std::uint32_t layers) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Target result;
    result.extent = extent;
    try {
        const VkImageCreateInfo info = image_2d_info(format, extent, 1, layers, VK_SAMPLE_COUNT_1_BIT, usage);
        check(d.vkCreateImage(device, &info, nullptr, &result.image), "create quality target");
        VkMemoryRequirements requirements{};
        d.vkGetImageMemoryRequirements(device, result.image, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate target memory");
        check(d.vkBindImageMemory(device, result.image, result.memory, 0), "bind target memory");
        const bool depth = (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = result.image;
        view.viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
        check(d.vkCreateImageView(device, &view, nullptr, &result.view), "create target view");
    } catch (...) {
        destroy(result);
        throw;
    }
    return result;
}

// Loads a SPIR-V file from the shader directory. Opening at the end makes tellg the byte size,
// which must be at least the 20-byte header, a whole number of 32-bit words and at most
// largest_module.
VkShaderModule QualityPasses::Impl::shader(std::string_view name) {
    const std::string file_name(name);
    std::ifstream file(context.shader_directory / file_name, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Missing signed Vulkan quality shader: " + file_name);
    const std::streamoff size = file.tellg();
    if (size < 20 || size % 4 != 0 || size > largest_module)
        throw std::runtime_error("Invalid Vulkan shader byte length");
    // Reading into 32-bit words gives pCode the 4-byte alignment that Vulkan requires.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size) / 4);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(words.data()), size) || words[0] != spirv_magic)
        throw std::runtime_error("Invalid Vulkan SPIR-V");
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = static_cast<std::size_t>(size);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateShaderModule(device, &info, nullptr, &module), "create quality shader");
    return module;
}

// Any step may throw; resize then calls destroy, which frees whatever had been created here
// because each handle starts null and is checked before release.
void QualityPasses::Impl::initialize() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    constexpr VkFormatFeatureFlags target_features =
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    // Each mode's target format must be renderable and sampleable with optimal tiling, or the
    // quality passes do not start at all.
    for (VkFormat format : formats)
        if (!has_features(context.physical_device, format, target_features))
            throw std::runtime_error("Vulkan optional quality target format unavailable");
    if (!has_features(context.physical_device, VK_FORMAT_R16G16B16A16_SFLOAT,
                      VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
        throw std::runtime_error("Vulkan quality HDR linear filtering unavailable");
    // The shadow format is the first of D32_SFLOAT and D16_UNORM that is both a depth attachment
    // and sampleable. If neither is, it stays undefined, no shadow pass is made and shadows remain
    // off.
    shadow_format = VK_FORMAT_UNDEFINED;
    for (VkFormat format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM}) {
        if (has_features(context.physical_device, format,
                         VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
            shadow_format = format;
            break;
        }
    }

    // Both samplers clamp to the edge with no anisotropy; the second reuses the same description
    // with nearest filtering.
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.maxAnisotropy = 1.0f;
    sampler.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    check(d.vkCreateSampler(device, &sampler, nullptr, &linear_sampler), "create quality linear sampler");
    sampler.magFilter = VK_FILTER_NEAREST;
    sampler.minFilter = VK_FILTER_NEAREST;
    check(d.vkCreateSampler(device, &sampler, nullptr, &nearest_sampler), "create quality nearest sampler");

    frame_buffer = uniform_buffer(sizeof(VulkanGlobals));
    quality_buffer = uniform_buffer(sizeof(quality::QualityUniforms));
    camera_buffer = uniform_buffer(sizeof(CameraRecord));
    // The shadow buffer is zeroed after mapping so its contents are defined before any shadow
    // record is written.
    shadow_buffer = uniform_buffer(shadow_record_bytes);
    std::memset(shadow_buffer.mapped, 0, shadow_record_bytes);

    // Seven combined image samplers and three uniform buffers make ten bindings, all visible only
    // to the fragment stage; the bindings array size must equal the two lists' total.
    constexpr std::array<std::uint32_t, 7> image_bindings{0, 2, 3, 4, 5, 6, 7};
    constexpr std::array<std::uint32_t, 3> buffer_bindings{1, 11, 14};
    std::array<VkDescriptorSetLayoutBinding, 10> bindings{};
    std::size_t n = 0;
    for (std::uint32_t b : image_bindings)
        bindings[n++] = {b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    for (std::uint32_t b : buffer_bindings)
        bindings[n++] = {b, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = static_cast<std::uint32_t>(bindings.size());
    layout.pBindings = bindings.data();
    check(d.vkCreateDescriptorSetLayout(device, &layout, nullptr, &set_layout), "create quality descriptor layout");
    VkPipelineLayoutCreateInfo pipeline_layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout_info.setLayoutCount = 1;
    pipeline_layout_info.pSetLayouts = &set_layout;
    check(d.vkCreatePipelineLayout(device, &pipeline_layout_info, nullptr, &pipeline_layout),
          "create quality pipeline layout");
    // The pool sizes cover exactly nine sets of this layout: 9 × 7 = 63 image samplers and 9 × 3 =
    // 27 uniform buffers.
    const std::array<VkDescriptorPoolSize, 2> sizes{
        {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 63}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 27}}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 9;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    check(d.vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), "create quality descriptor pool");
    // All nine sets use the one layout and are allocated once here; destroy frees them together
    // with the pool.
    const std::array<VkDescriptorSetLayout, 9> layouts{set_layout, set_layout, set_layout, set_layout, set_layout,
                                                       set_layout, set_layout, set_layout, set_layout};
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool;
    allocate.descriptorSetCount = static_cast<std::uint32_t>(layouts.size());
    allocate.pSetLayouts = layouts.data();
    check(d.vkAllocateDescriptorSets(device, &allocate, sets.data()), "allocate persistent quality sets");

    // vertex is made before the try, so the catch destroys it, and the fragment module if made,
    // when any pass or pipeline fails.
    VkShaderModule vertex = shader("fullscreen.vert.spv");
    VkShaderModule fragment = VK_NULL_HANDLE;
    try {
        fragment = shader("compose.frag.spv");
        for (std::size_t k = 0; k < modes.size(); ++k) {
            // Each target is cleared on load and stored. It starts undefined, so earlier contents
            // are discarded, and ends in shader-read layout for later sampling.
            VkAttachmentDescription attachment{};
            attachment.format = formats[k];
            attachment.samples = VK_SAMPLE_COUNT_1_BIT;
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            attachment.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            passes[k] = create_pass(device, attachment, false);

            const std::uint32_t mode = modes[k];
            // The mode value goes to specialisation constant 2 as one 4-byte entry at offset 0, so
            // one compose shader yields one pipeline per mode.
            const VkSpecializationMapEntry entry{2, 0, 4};
            const VkSpecializationInfo specialisation{1, &entry, sizeof(mode), &mode};
            const auto stages = pipeline_stages(vertex, fragment, specialisation);
            // The empty vertex input state gives the full-screen vertex shader no vertex
            // attributes.
            const VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
            FixedState fixed;
            VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
            info.stageCount = static_cast<std::uint32_t>(stages.size());
            info.pStages = stages.data();
            info.pVertexInputState = &input;
            fixed.fill(info);
            info.layout = pipeline_layout;
            info.renderPass = passes[k];
            pipelines[k] =
                timed_create_pipelines(device, context.pipeline_cache, info, "create quality fullscreen pipeline");
        }
    } catch (...) {
        if (fragment != VK_NULL_HANDLE) d.vkDestroyShaderModule(device, fragment, nullptr);
        d.vkDestroyShaderModule(device, vertex, nullptr);
        throw;
    }
    // Pipelines stay valid after their shader modules are destroyed, so both modules are released
    // as soon as every pipeline exists.
    d.vkDestroyShaderModule(device, fragment, nullptr);
    d.vkDestroyShaderModule(device, vertex, nullptr);

    if (shadow_format != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment{};
        attachment.format = shadow_format;
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        // The shadow attachment ends in depth read-only layout so that later passes can sample it.
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        shadow_pass = create_pass(device, attachment, true);
    }
    // Set last, so resize runs initialize again until one call completes.
    initialized = true;
}

// Rebuilds one colour target and framebuffer per mode. target_extent is cleared first and set only
// after all succeed, so a failure leaves a mismatch and the next resize retries. Half-size modes
// get a smaller image while target_extent keeps the full size: 1280x720 gives them 640x360, and
// 1280x720 is stored.
void QualityPasses::Impl::create_targets(VkExtent2D extent) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (Target& t : targets) destroy(t);
    target_extent = {};
    try {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            // Transfer source too, so a result can be read back (captures and tests).
            targets[k] = target(
                mode_extent(extent, half_size[k]), formats[k],
                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 1);
            VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
            info.renderPass = passes[k];
            info.attachmentCount = 1;
            info.pAttachments = &targets[k].view;
            info.width = targets[k].extent.width;
            info.height = targets[k].extent.height;
            info.layers = 1;
            check(d.vkCreateFramebuffer(device, &info, nullptr, &targets[k].framebuffer), "create target framebuffer");
        }
    } catch (...) {
        for (Target& t : targets) destroy(t);
        throw;
    }
    target_extent = extent;
}

// Creates the depth image with cascade_layers layers. For each layer it adds a single-layer 2D
// view and a framebuffer on shadow_pass, so each cascade is rendered separately; any failure
// clears all shadow state and rethrows.
void QualityPasses::Impl::create_shadow_map(std::uint32_t resolution) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    try {
        shadow_map = target({resolution, resolution}, shadow_format,
                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, cascade_layers);
        for (std::uint32_t c = 0; c < cascade_layers; ++c) {
            VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            view.image = shadow_map.image;
            view.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view.format = shadow_format;
            view.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, c, 1};
            check(d.vkCreateImageView(device, &view, nullptr, &cascade_views[c]), "create cascade view");
            VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
            info.renderPass = shadow_pass;
            info.attachmentCount = 1;
            info.pAttachments = &cascade_views[c];
            info.width = resolution;
            info.height = resolution;
            info.layers = 1;
            check(d.vkCreateFramebuffer(device, &info, nullptr, &cascade_framebuffers[c]),
                  "create cascade framebuffer");
        }
    } catch (...) {
        clear_shadows();
        throw;
    }
    // Set only after every cascade is ready; resize compares it to decide whether to rebuild.
    shadow_resolution = resolution;
}

// Rejects an empty extent before any Vulkan work, initializes on first use, and after a failed
// initialize destroys the partial state before rethrowing.
void QualityPasses::Impl::resize(VkExtent2D extent, const quality::ResolvedGraphics& given) {
    if (extent.width == 0 || extent.height == 0) throw std::invalid_argument("Vulkan quality extent is empty");
    if (!initialized) {
        try {
            initialize();
        } catch (...) {
            destroy();
            throw;
        }
    }
    settings = given;
    // Targets follow the full extent only; a settings change alone does not rebuild them.
    if (extent.width != target_extent.width || extent.height != target_extent.height) create_targets(extent);

    // Zero cascades frees the shadow map; without a shadow pass, as when no depth format fit,
    // nothing is made.
    if (settings.shadow_cascades == 0) {
        clear_shadows();
    } else if (shadow_pass != VK_NULL_HANDLE) {
        VkPhysicalDeviceProperties properties{};
        vrel_active_vulkan_dispatch->vkGetPhysicalDeviceProperties(context.physical_device, &properties);
        // The resolution is the smallest of the device's 2D image limit, largest_shadow and the
        // requested size: with a device limit of 4096 and a shadow_size of 2048 it is 2048, unless
        // largest_shadow is lower.
        const std::uint32_t resolution =
            std::min({properties.limits.maxImageDimension2D, largest_shadow, settings.shadow_size});
        // The map is rebuilt only when it is absent or at another resolution. It stays absent when
        // the resolution is below smallest_shadow or the device allows fewer than cascade_layers
        // array layers.
        if (shadow_map.image == VK_NULL_HANDLE || shadow_resolution != resolution) {
            clear_shadows();
            if (resolution >= smallest_shadow && properties.limits.maxImageArrayLayers >= cascade_layers)
                create_shadow_map(resolution);
        }
    }

    // These four features are reported on after every prepare; the shadow limits are reported only
    // once a shadow map exists.
    reported.fxaa = true;
    reported.ssao = true;
    reported.internal_hdr = true;
    reported.bloom = true;
    if (shadow_map.image != VK_NULL_HANDLE) {
        reported.max_shadow_cascades = cascade_layers;
        // Keeps the largest resolution seen since the last destroy, not the current one: after
        // 2048 then 1024 it still reports 2048.
        reported.max_shadow_size = std::max(reported.max_shadow_size, shadow_resolution);
    }
}

// Unmaps before freeing and resets the record, so destroying the same buffer twice does nothing.
void QualityPasses::Impl::destroy(Buffer& buffer) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (buffer.mapped != nullptr) d.vkUnmapMemory(device, buffer.memory);
    if (buffer.buffer != VK_NULL_HANDLE) d.vkDestroyBuffer(device, buffer.buffer, nullptr);
    if (buffer.memory != VK_NULL_HANDLE) d.vkFreeMemory(device, buffer.memory, nullptr);
    buffer = Buffer{};
}

// Releases dependents first (framebuffer, view, image, then memory); the reset makes a second call
// a no-op.
void QualityPasses::Impl::destroy(Target& target) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (target.framebuffer != VK_NULL_HANDLE) d.vkDestroyFramebuffer(device, target.framebuffer, nullptr);
    if (target.view != VK_NULL_HANDLE) d.vkDestroyImageView(device, target.view, nullptr);
    if (target.image != VK_NULL_HANDLE) d.vkDestroyImage(device, target.image, nullptr);
    if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(device, target.memory, nullptr);
    target = Target{};
}

// Frees the per-cascade framebuffers and views before the shadow image they refer to. It then
// clears the resolution, the layout flag, the CPU record, the mapped uniform copy and the frame
// diagnostics, so no cascade data from the freed map remains.
void QualityPasses::Impl::clear_shadows() noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (VkFramebuffer& framebuffer : cascade_framebuffers) {
        if (framebuffer != VK_NULL_HANDLE) d.vkDestroyFramebuffer(device, framebuffer, nullptr);
        framebuffer = VK_NULL_HANDLE;
    }
    for (VkImageView& view : cascade_views) {
        if (view != VK_NULL_HANDLE) d.vkDestroyImageView(device, view, nullptr);
        view = VK_NULL_HANDLE;
    }
    destroy(shadow_map);
    shadow_resolution = 0;
    shadow_layout_ready = false;
    shadow_record = {};
    // The mapped copy exists only after initialize, so it is zeroed only when mapped.
    if (shadow_buffer.mapped != nullptr) std::memset(shadow_buffer.mapped, 0, shadow_record_bytes);
    frame.shadow_cascades = 0;
    frame.shadow_size = 0;
}

// Framebuffers and targets go before the render passes they were built for, and the descriptor
// sets are freed with their pool, so sets is only reset.
void QualityPasses::Impl::destroy() noexcept {
    if (device == VK_NULL_HANDLE) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (Target& t : targets) destroy(t);
    target_extent = {};
    clear_shadows();
    for (VkPipeline& pipeline : pipelines) {
        if (pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(device, pipeline, nullptr);
        pipeline = VK_NULL_HANDLE;
    }
    for (VkRenderPass& pass : passes) {
        if (pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(device, pass, nullptr);
        pass = VK_NULL_HANDLE;
    }
    if (shadow_pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(device, shadow_pass, nullptr);
    shadow_pass = VK_NULL_HANDLE;
    if (pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(device, pool, nullptr);
    pool = VK_NULL_HANDLE;
    sets = {};
    if (pipeline_layout != VK_NULL_HANDLE) d.vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
    pipeline_layout = VK_NULL_HANDLE;
    if (set_layout != VK_NULL_HANDLE) d.vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    set_layout = VK_NULL_HANDLE;
    for (Buffer* buffer : {&frame_buffer, &quality_buffer, &camera_buffer, &shadow_buffer}) destroy(*buffer);
    for (VkSampler* sampler : {&linear_sampler, &nearest_sampler}) {
        if (*sampler != VK_NULL_HANDLE) d.vkDestroySampler(device, *sampler, nullptr);
        *sampler = VK_NULL_HANDLE;
    }
    // Capabilities, initialized and shadow_format return to their starting values, so the next
    // prepare initializes again.
    reported = initial_capabilities();
    initialized = false;
    shadow_format = VK_FORMAT_UNDEFINED;
}

// Both handles must be non-null before Impl exists; a failure here throws invalid_argument with
// nothing to release.
QualityPasses::QualityPasses(const Context& context) {
    if (context.physical_device == VK_NULL_HANDLE || context.device == VK_NULL_HANDLE)
        throw std::invalid_argument("Vulkan quality requires a live physical/device pair");
    impl_ = std::make_unique<Impl>(context);
}

QualityPasses::~QualityPasses() {
    // Releases all Vulkan objects of the quality passes while impl_ holds one.
    if (impl_) impl_->destroy();
}

// The first call also runs initialize; later calls rebuild only what the extent or settings
// change.
void QualityPasses::prepare(VkExtent2D extent, const quality::ResolvedGraphics& settings) {
    impl_->resize(extent, settings);
}

void QualityPasses::record_shadows(VkCommandBuffer command, const FrameSnapshot& frame,
                                   const SourceLightingState& lighting, void* context, ShadowDraw draw) {
    impl_->record_shadow(command, frame, lighting, context, draw);
}

QualityPasses::PostResult QualityPasses::record_post(VkCommandBuffer command, VkImageView scene, VkImageView depth,
                                                     VkImageView normal, const CameraState& camera,
                                                     const VulkanGlobals& globals, bool hdr_scene) {
    return impl_->post(command, scene, depth, normal, camera, globals, hdr_scene);
}

// The view that target made over every cascade layer of the shadow map.
VkImageView QualityPasses::shadow_view() const {
    return impl_->shadow_map.view;
}

VkSampler QualityPasses::shadow_sampler() const {
    // Shadows are sampled through the nearest-filtering sampler.
    return impl_->nearest_sampler;
}

VkBuffer QualityPasses::shadow_uniform_buffer() const {
    return impl_->shadow_buffer.buffer;
}

VkRenderPass QualityPasses::shadow_render_pass() const {
    return impl_->shadow_pass;
}

// Raw bytes of the CPU-side shadow record, which clear_shadows zeroes.
const std::uint8_t* QualityPasses::shadow_uniforms() const {
    return reinterpret_cast<const std::uint8_t*>(impl_->shadow_record.words.data());
}

// Features this path never provides are forced off on top of what resize reported, and one sample
// per pixel matches its single-sample targets.
quality::GraphicsCapabilities QualityPasses::capabilities() const {
    quality::GraphicsCapabilities result = impl_->reported;
    result.sample_counts = 1;
    result.max_anisotropy = 1.0f;
    result.pbr = false;
    result.hdr_display_output = false;
    result.trilinear = false;
    result.temporal_denoise = false;
    result.high_quality_denoise = false;
    return result;
}

QualityPasses::Diagnostics QualityPasses::diagnostics() const {
    // Returns a copy of the frame diagnostics, whose shadow fields clear_shadows zeroes.
    return impl_->frame;
}

}  // namespace vrel::rendering
