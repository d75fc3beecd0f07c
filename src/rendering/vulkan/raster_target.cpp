/*
 * Owns the scene's render target: a colour attachment, optional G-buffer colour slots and a depth
 * attachment, each with a single-sample image. At higher sample counts each also has a
 * multisampled image that resolves into it, and all of them share one render pass and framebuffer.
 * The constructor picks the depth format, and supported_sample_mask and hdr_supported query the
 * device against the same formats build uses. resize validates the request, then calls clear and
 * build. clear tears everything down and is also run by the destructor. sample_count, gbuffer,
 * depth_format and depth_sampled are the state shared between these steps.
 */
#include "rendering/vulkan/raster_target.hpp"
#include "rendering/vulkan/device_memory.hpp"

#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"

#include <stdexcept>
#include <vector>

namespace vrel::rendering {

namespace {

struct Slot {
    // For a colour slot, undefined means the caller's colour format; for the depth slot it means
    // the chosen depth format.
    VkFormat format;  // undefined: the colour or depth format of the target
    bool depth;
};

// Slot 0 takes the caller's colour format, the next four have fixed float formats and the last is
// depth.
constexpr Slot slots[VulkanRasterTarget::attachment_count]{
    {VK_FORMAT_UNDEFINED, false},           {VK_FORMAT_R32G32B32A32_SFLOAT, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, false}, {VK_FORMAT_R32G32B32A32_SFLOAT, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, false}, {VK_FORMAT_UNDEFINED, true},
};

// Returns false when the format, usage and optimal tiling combination is unsupported. Otherwise it
// reports the sample counts allowed, using no create flags.
bool image_query(VkPhysicalDevice device, VkFormat format, VkImageUsageFlags usage, VkSampleCountFlags* samples) {
    VkImageFormatProperties properties{};
    const VkResult result = vrel_active_vulkan_dispatch->vkGetPhysicalDeviceImageFormatProperties(
        device, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &properties);
    if (result != VK_SUCCESS) return false;
    *samples = properties.sampleCounts;
    return true;
}

VkFormatFeatureFlags optimal_features(VkPhysicalDevice device, VkFormat format) {
    VkFormatProperties properties{};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceFormatProperties(device, format, &properties);
    return properties.optimalTilingFeatures;
}

// Chains the depth-stencil resolve properties through pNext to read the supported depth resolve
// modes.
VkResolveModeFlags depth_resolve_modes(VkPhysicalDevice device) {
    VkPhysicalDeviceDepthStencilResolveProperties resolve{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &resolve};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceProperties2(device, &properties);
    return resolve.supportedDepthResolveModes;
}

}  // namespace

// Tries sampled D32, sampled D16, unsampled D32 and unsampled D16 in that order, and the first one
// that passes wins. Sampling is preferred so shaders can read depth. Each candidate must support
// one sample. If none passes, depth_format is left unchanged.
VulkanRasterTarget::VulkanRasterTarget(Context context_) : context(context_) {
    if (context.physical_device == VK_NULL_HANDLE) return;
    for (const bool sampled : {true, false}) {
        for (const VkFormat candidate : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM}) {
            VkFormatFeatureFlags wanted = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
            VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
            if (sampled) {
                wanted |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
                usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
            }
            VkSampleCountFlags samples = 0;
            if ((optimal_features(context.physical_device, candidate) & wanted) == wanted &&
                image_query(context.physical_device, candidate, usage, &samples) &&
                (samples & VK_SAMPLE_COUNT_1_BIT) != 0) {
                depth_format = candidate;
                depth_sampled = sampled;
                return;
            }
        }
    }
}

VulkanRasterTarget::~VulkanRasterTarget() {
    clear();
}

// Intersects the device's colour and depth framebuffer limits with the per-format counts of every
// attachment format. For example, limits of 1|4|8 and 1|4 with format counts of 1|4|8|16 leave
// 1|4. A zero result means the target cannot be built.
VkSampleCountFlags VulkanRasterTarget::supported_sample_mask(VkFormat color) const {
    if (context.physical_device == VK_NULL_HANDLE) return 0;
    VkPhysicalDeviceProperties properties{};
    vrel_active_vulkan_dispatch->vkGetPhysicalDeviceProperties(context.physical_device, &properties);
    // The subpass always declares five colour attachments, so devices allowing four or fewer get
    // 0.
    if (properties.limits.maxColorAttachments <= 4) return 0;
    VkSampleCountFlags mask =
        properties.limits.framebufferColorSampleCounts & properties.limits.framebufferDepthSampleCounts;
    for (const VkFormat format : {color, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT}) {
        constexpr VkFormatFeatureFlags wanted =
            VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        VkSampleCountFlags samples = 0;
        // Each colour format must also be sampleable at one sample, since the resolved images are
        // always created with sampled usage.
        if ((optimal_features(context.physical_device, format) & wanted) != wanted ||
            !image_query(context.physical_device, format,
                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &samples) ||
            (samples & VK_SAMPLE_COUNT_1_BIT) == 0)
            return 0;
        // Re-queries with attachment-only usage, which is the usage of the multisampled images,
        // for the counts that are intersected.
        if (!image_query(context.physical_device, format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &samples)) return 0;
        mask &= samples;
    }
    if (depth_format == VK_FORMAT_UNDEFINED) return 0;
    VkSampleCountFlags depth_samples = 0;
    if (!image_query(context.physical_device, depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                     &depth_samples))
        return 0;
    mask &= depth_samples;
    const VkResolveModeFlags modes = depth_resolve_modes(context.physical_device);
    // Without a MIN or SAMPLE_ZERO depth resolve a multisampled depth could not be resolved, so
    // only single sampling remains.
    if ((modes & (VK_RESOLVE_MODE_SAMPLE_ZERO_BIT | VK_RESOLVE_MODE_MIN_BIT)) == 0) mask &= VK_SAMPLE_COUNT_1_BIT;
    return mask;
}

// HDR here means R16G16B16A16 float that can be sampled with linear filtering and rendered to at
// one sample.
bool VulkanRasterTarget::hdr_supported() const {
    if (context.physical_device == VK_NULL_HANDLE) return false;
    constexpr VkFormatFeatureFlags wanted = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                            VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    VkSampleCountFlags samples = 0;
    return (optimal_features(context.physical_device, VK_FORMAT_R16G16B16A16_SFLOAT) & wanted) == wanted &&
           image_query(context.physical_device, VK_FORMAT_R16G16B16A16_SFLOAT,
                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &samples) &&
           (samples & VK_SAMPLE_COUNT_1_BIT) != 0;
}

// Throws when none of the allowed types is device-local.
std::uint32_t VulkanRasterTarget::memory_type(std::uint32_t allowed) const {
    if (const auto type = find_memory_type(context.physical_device, allowed, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
        return *type;
    throw std::runtime_error("Scene attachment device-local memory unavailable");
}

// Creates the image, then allocates and binds its memory, then creates the view. On any failure
// the partly built handles are destroyed before rethrowing.
VulkanRasterTarget::Image VulkanRasterTarget::image(VkExtent2D extent, VkFormat format, VkSampleCountFlagBits samples,
                                                    VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Image result;
    result.format = format;
    result.extent = extent;
    try {
        const VkImageCreateInfo info = image_2d_info(format, extent, 1, 1, samples, usage);
        check(d.vkCreateImage(context.device, &info, nullptr, &result.image), "create scene attachment");
        VkMemoryRequirements requirements{};
        d.vkGetImageMemoryRequirements(context.device, result.image, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits);
        check(d.vkAllocateMemory(context.device, &allocate, nullptr, &result.memory), "allocate scene attachment");
        check(d.vkBindImageMemory(context.device, result.image, result.memory, 0), "bind scene attachment");
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = result.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {aspect, 0, 1, 0, 1};
        check(d.vkCreateImageView(context.device, &view, nullptr, &result.view), "create scene attachment view");
    } catch (...) {
        destroy(result);
        throw;
    }
    return result;
}

// Destroys the view before the image and frees memory last, skipping null handles, then leaves
// target as a default Image.
void VulkanRasterTarget::destroy(Image& target) {
    if (context.device != VK_NULL_HANDLE) {
        const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
        if (target.view != VK_NULL_HANDLE) d.vkDestroyImageView(context.device, target.view, nullptr);
        if (target.image != VK_NULL_HANDLE) d.vkDestroyImage(context.device, target.image, nullptr);
        if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(context.device, target.memory, nullptr);
    }
    target = Image{};
}

void VulkanRasterTarget::resize(VkExtent2D extent, std::uint32_t samples, VkFormat color, GBuffer use) {
    if (context.physical_device == VK_NULL_HANDLE || context.device == VK_NULL_HANDLE || extent.width == 0 ||
        extent.height == 0)
        throw std::runtime_error("Invalid scene attachment context or extent");
    // The power-of-two test makes 4 & 3 = 0 pass and 6 & 5 = 4 fail. All checks run before clear,
    // so a rejected request keeps the current target.
    if (samples == 0 || (samples & (samples - 1)) != 0 || (supported_sample_mask(color) & samples) == 0)
        throw std::runtime_error("Requested scene attachment sample count unavailable");
    clear();
    sample_count = samples;
    gbuffer = use;
    try {
        build(extent, color);
    } catch (...) {
        // A failed build leaves an empty target rather than a half-built one.
        clear();
        throw;
    }
}

// Slot 0 and depth are always built. whole builds every slot, normals adds only normal_slot, and
// any other value builds just colour and depth.
bool VulkanRasterTarget::built(std::size_t slot) const {
    return slot == 0 || slot == depth_slot || gbuffer == GBuffer::whole ||
           (gbuffer == GBuffer::normals && slot == normal_slot);
}

void VulkanRasterTarget::build(VkExtent2D extent, VkFormat color) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const bool multi = sample_count != 1;
    depth_resolve_mode = VK_RESOLVE_MODE_NONE;
    // MIN is preferred over SAMPLE_ZERO. If neither is offered the mode stays NONE, but
    // supported_sample_mask has already limited such devices to one sample.
    if (multi) {
        const VkResolveModeFlags modes = depth_resolve_modes(context.physical_device);
        if (modes & VK_RESOLVE_MODE_MIN_BIT)
            depth_resolve_mode = VK_RESOLVE_MODE_MIN_BIT;
        else if (modes & VK_RESOLVE_MODE_SAMPLE_ZERO_BIT)
            depth_resolve_mode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    }
    for (std::size_t slot = 0; slot < attachment_count; ++slot) {
        if (!built(slot)) continue;
        const bool depth = slots[slot].depth;
        const VkFormat format = depth ? depth_format : slot == 0 ? color : slots[slot].format;
        const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
        VkImageUsageFlags usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                        : VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        // Depth gets sampled usage only if the constructor found a sampleable format.
        if (depth && depth_sampled) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        // The single-sample image of each built slot always exists; at one sample it is the
        // attachment itself.
        resolved[slot] = image(extent, format, VK_SAMPLE_COUNT_1_BIT, usage, aspect);
        if (multi)
            multisampled[slot] = image(
                extent, format, static_cast<VkSampleCountFlagBits>(sample_count),
                depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, aspect);
    }

    // The attachment order is every built slot's primary image, then, when multisampled, every
    // built slot's resolve image; views below follow the same order.
    std::vector<VkAttachmentDescription2> attachments;
    const auto describe = [&](const Image& source, VkSampleCountFlagBits samples, VkAttachmentLoadOp load,
                              VkAttachmentStoreOp store, VkImageLayout final_layout) {
        VkAttachmentDescription2 a{VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2};
        a.format = source.format;
        a.samples = samples;
        a.loadOp = load;
        a.storeOp = store;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        a.finalLayout = final_layout;
        attachments.push_back(a);
    };
    const auto samples = static_cast<VkSampleCountFlagBits>(sample_count);
    const auto& primary = multi ? multisampled : resolved;
    for (std::size_t slot = 0; slot < attachment_count; ++slot) {
        if (!built(slot)) continue;
        const bool depth = slots[slot].depth;
        // A single-sample colour ends shader-readable for later passes. A multisampled colour is
        // discarded after resolving, so it stays an attachment.
        const VkImageLayout final_layout = depth   ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                           : multi ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                                   : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        describe(primary[slot], samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                 multi ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE, final_layout);
    }
    // Resolve targets are fully overwritten by the resolve, so their load op is DONT_CARE.
    if (multi)
        for (std::size_t slot = 0; slot < attachment_count; ++slot)
            if (built(slot))
                describe(resolved[slot], VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                         VK_ATTACHMENT_STORE_OP_STORE,
                         slots[slot].depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                           : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    const auto reference = [](std::uint32_t index, VkImageLayout layout, VkImageAspectFlags aspect) {
        VkAttachmentReference2 r{VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2};
        r.attachment = index;
        r.layout = layout;
        r.aspectMask = aspect;
        return r;
    };
    // Attachment indices follow the built slots; the resolves come after the
    // multisampled attachments.
    std::uint32_t index[attachment_count]{};
    std::uint32_t built_count = 0;
    // With only colour and depth built, index[0] is 0, depth is 1, the others are UNUSED and
    // built_count is 2. Colour then resolves into 2 and depth into 3.
    for (std::size_t slot = 0; slot < attachment_count; ++slot)
        index[slot] = built(slot) ? built_count++ : VK_ATTACHMENT_UNUSED;
    VkAttachmentReference2 colors[5];
    VkAttachmentReference2 resolves[5];
    // Five colour references are always declared, with unbuilt ones set to UNUSED, so each slot
    // keeps its fixed output location.
    for (std::uint32_t i = 0; i < 5; ++i) {
        const bool used = index[i] != VK_ATTACHMENT_UNUSED;
        colors[i] = reference(index[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // These indices matter only when multisampled; otherwise the array is not passed to the
        // subpass.
        resolves[i] = reference(used ? index[i] + built_count : VK_ATTACHMENT_UNUSED,
                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    }
    const VkAttachmentReference2 depth =
        reference(index[depth_slot], VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    const VkAttachmentReference2 depth_resolve = reference(
        index[depth_slot] + built_count, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    VkSubpassDescriptionDepthStencilResolve resolve_info{VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE};
    resolve_info.depthResolveMode = depth_resolve_mode;
    resolve_info.stencilResolveMode = VK_RESOLVE_MODE_NONE;
    resolve_info.pDepthStencilResolveAttachment = &depth_resolve;
    VkSubpassDescription2 subpass{VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2};
    // The depth resolve is chained only when multisampled, matching the resolve attachments that
    // exist only then.
    subpass.pNext = multi ? &resolve_info : nullptr;
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 5;
    subpass.pColorAttachments = colors;
    subpass.pResolveAttachments = multi ? resolves : nullptr;
    subpass.pDepthStencilAttachment = &depth;

    constexpr VkPipelineStageFlags tests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    constexpr VkPipelineStageFlags readers =
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | tests;
    constexpr VkPipelineStageFlags writers = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | tests;
    constexpr VkAccessFlags reads = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    constexpr VkAccessFlags writes =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The first dependency makes writes wait for earlier compute, fragment or depth-test use of
    // the images. The second makes this pass's writes visible to those stages afterwards.
    VkSubpassDependency2 dependencies[2]{};
    dependencies[0] = {VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2,
                       nullptr,
                       VK_SUBPASS_EXTERNAL,
                       0,
                       readers,
                       writers,
                       reads,
                       writes,
                       VK_DEPENDENCY_BY_REGION_BIT,
                       0};
    dependencies[1] = {VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2,
                       nullptr,
                       0,
                       VK_SUBPASS_EXTERNAL,
                       writers,
                       readers,
                       writes,
                       reads,
                       VK_DEPENDENCY_BY_REGION_BIT,
                       0};
    VkRenderPassCreateInfo2 info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2};
    info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    check(d.vkCreateRenderPass2(context.device, &info, nullptr, &render_pass), "create resolved scene render pass");

    // Views must line up with the attachment order above: primaries first, then resolves.
    std::vector<VkImageView> views;
    for (std::size_t slot = 0; slot < attachment_count; ++slot)
        if (built(slot)) views.push_back(primary[slot].view);
    if (multi)
        for (std::size_t slot = 0; slot < attachment_count; ++slot)
            if (built(slot)) views.push_back(resolved[slot].view);
    VkFramebufferCreateInfo framebuffer_info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer_info.renderPass = render_pass;
    framebuffer_info.attachmentCount = static_cast<std::uint32_t>(views.size());
    framebuffer_info.pAttachments = views.data();
    framebuffer_info.width = extent.width;
    framebuffer_info.height = extent.height;
    framebuffer_info.layers = 1;
    check(d.vkCreateFramebuffer(context.device, &framebuffer_info, nullptr, &framebuffer),
          "create resolved scene framebuffer");
}

// Does nothing without a device. It destroys the framebuffer and render pass before the images
// they use, skipping any destroy function that is not loaded. It then restores sample_count 1 and
// the whole G-buffer.
void VulkanRasterTarget::clear() {
    if (context.device == VK_NULL_HANDLE) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (framebuffer != VK_NULL_HANDLE && d.vkDestroyFramebuffer != nullptr)
        d.vkDestroyFramebuffer(context.device, framebuffer, nullptr);
    if (render_pass != VK_NULL_HANDLE && d.vkDestroyRenderPass != nullptr)
        d.vkDestroyRenderPass(context.device, render_pass, nullptr);
    framebuffer = VK_NULL_HANDLE;
    render_pass = VK_NULL_HANDLE;
    if (d.vkDestroyImage != nullptr) {
        // Multisampled images go first, then the single-sample ones; destroy skips slots that were
        // never built.
        for (Image& attachment : multisampled) destroy(attachment);
        for (Image& attachment : resolved) destroy(attachment);
    }
    sample_count = 1;
    gbuffer = GBuffer::whole;
}

}  // namespace vrel::rendering
