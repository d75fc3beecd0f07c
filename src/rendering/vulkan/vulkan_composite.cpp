/*
 * Creates and drives the source composition's Vulkan objects. Impl's constructor checks the given
 * Context's handles and fixed block sizes, then creates samplers, a descriptor pool with one set
 * per pass, small host-visible quad buffers, a gamma ramp image with its staging buffer, and four
 * shader modules; if any step throws, cleanup runs. resize validates its arguments, releases the
 * extent-bound objects and calls build_extent to create the composed image over the scene depth,
 * target 0, the HUD and bloom targets and their pipelines, releasing again on failure. Every
 * destroy helper skips null handles and resets what it frees, so release_extent and cleanup can
 * run repeatedly or after partial construction. SourceComposite's public methods forward to Impl.
 */
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/device_memory.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rendering/vulkan/pipeline_state.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// The composition's own error rule: the action, ": " and the result.
void check(VkResult result, const char* action) {
    // Appends the numeric VkResult, so VK_ERROR_OUT_OF_HOST_MEMORY gives "create source sampler:
    // -1". Any result other than VK_SUCCESS throws, positive status codes included, and nothing is
    // retried.
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

// Host-visible coherent memory lets buffer() map it for life and makes plain memcpy writes visible
// to the device without explicit flushes.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The unit quad: position, texture coordinate and a white colour per corner.
constexpr std::array<float, 36> unit_quad{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1,
                                          1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1};
// Two triangles, 0-1-2 and 0-2-3, split the quad along its (0,0)-(1,1) diagonal.
constexpr std::array<std::uint32_t, 6> unit_quad_indices{0, 1, 2, 0, 2, 3};

}  // namespace

// Checks every handle before creating anything, and requires the globals size to be 288 and the
// material range 320. These are the same sizes write_set binds for a HUD mesh's own blocks.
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
    // With anisotropy enabled, isfinite rejects NaN and infinity and the second test rejects
    // anything below 1, so a bad value throws here instead of reaching vkCreateSampler.
    if (context.sampler_anisotropy && !(std::isfinite(context.max_anisotropy) && context.max_anisotropy >= 1.0f))
        throw std::runtime_error("Invalid enabled Vulkan sampler anisotropy capability");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Everything created from here on is stored straight into Impl members, so the catch below can
    // hand a partly built object to cleanup, which frees only non-null handles.
    try {
        VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        sampler.magFilter = VK_FILTER_LINEAR;
        sampler.minFilter = VK_FILTER_LINEAR;
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        // A maxLod of 1000 leaves mip selection effectively unclamped, so mip-mapped images
        // sampled through these samplers can use all their levels.
        sampler.maxLod = 1000.0f;
        check(d.vkCreateSampler(context.device, &sampler, nullptr, &linear_sampler), "create source sampler");
        sampler.magFilter = VK_FILTER_NEAREST;
        sampler.minFilter = VK_FILTER_NEAREST;
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        check(d.vkCreateSampler(context.device, &sampler, nullptr, &nearest_sampler), "create source sampler");
        // effect_sampler is an alias of linear_sampler, not a separate object. That is why cleanup
        // only nulls it and destroys just the three owned samplers.
        effect_sampler = linear_sampler;
        if (context.sampler_anisotropy) {
            sampler.magFilter = VK_FILTER_LINEAR;
            sampler.minFilter = VK_FILTER_LINEAR;
            sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
            sampler.anisotropyEnable = VK_TRUE;
            sampler.maxAnisotropy = context.max_anisotropy;
            // The same create-info is edited in place, so this sampler keeps the clamp-to-edge
            // addressing set above. Its maxLod of 0 means it always samples the base level, unlike
            // the other two samplers.
            sampler.maxLod = 0.0f;
            check(d.vkCreateSampler(context.device, &sampler, nullptr, &anisotropic_sampler), "create source sampler");
        }

        // Each set written by write_set takes 12 combined image samplers and 6 uniform buffers
        // (bindings 1, 10, 11, 13, 14 and 15). 72 and 36 are therefore exactly six such sets'
        // worth, matching maxSets.
        const std::array<VkDescriptorPoolSize, 2> sizes{
            {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 72}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 36}}};
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 6;
        pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &descriptor_pool),
              "create source descriptor pool");
        // One set per pass_sets entry, all using the context's layout. The pool has no
        // free-descriptor-set flag, so these sets are released only by destroying the pool in
        // cleanup.
        for (VkDescriptorSet& set : pass_sets) {
            VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            allocate.descriptorPool = descriptor_pool;
            allocate.descriptorSetCount = 1;
            allocate.pSetLayouts = &context.set_layout;
            check(d.vkAllocateDescriptorSets(context.device, &allocate, &set), "allocate source descriptors");
        }

        // A zeroed 16-byte vertex buffer. Binding 1 of the quad pipeline has stride 0, and its
        // widest attribute reads 16 bytes at offset 0, which is exactly this buffer's size.
        zero_vertices = buffer(16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host_memory);
        std::memset(zero_vertices.mapped, 0, 16);
        // The quad and its indices are copied straight into mapped host memory, so no transfer
        // command is needed to fill them.
        quad_vertices = buffer(sizeof(unit_quad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host_memory);
        std::memcpy(quad_vertices.mapped, unit_quad.data(), sizeof(unit_quad));
        quad_indices = buffer(sizeof(unit_quad_indices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host_memory);
        std::memcpy(quad_indices.mapped, unit_quad_indices.data(), sizeof(unit_quad_indices));
        create_effect_pool();
        // 256×1 texels of four 16-bit channels come to 256 × 8 = 2048 bytes, the size of
        // ramp_staging below. The image is device-local with transfer-destination usage, so its
        // texels arrive by copy from that buffer.
        ramp_image =
            image(256, 1, VK_FORMAT_R16G16B16A16_UNORM, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
        ramp_staging = buffer(2048, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);

        // Each call reads a file from context.shader_directory. A missing or malformed file throws
        // into the catch below, which also destroys any modules already created.
        raster_vertex = shader("raster.vert.spv");
        fullscreen_vertex = shader("fullscreen.vert.spv");
        raster_fragment = shader("raster.frag.spv");
        compose_fragment = shader("compose.frag.spv");
    } catch (...) {
        cleanup();
        throw;
    }
}

// Opens the file at its end so tellg gives the byte size. It rejects an empty file and any size
// that is not a multiple of four, because SPIR-V is a stream of 32-bit words, so a 1030-byte file
// throws. It then reads into a uint32 vector so pCode is word-aligned.
VkShaderModule SourceComposite::Impl::shader(const char* name) {
    const std::filesystem::path path = context.shader_directory / name;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Cannot load source Vulkan shader " + path.string());
    const std::streamoff size = file.tellg();
    if (size <= 0 || size % 4 != 0) throw std::runtime_error("Invalid source SPIR-V shader");
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size) / 4, 0);
    file.seekg(0);
    // A short read leaves the stream failed, so a file truncated between tellg and read throws
    // here.
    if (!file.read(reinterpret_cast<char*>(words.data()), size))
        throw std::runtime_error("Cannot read source SPIR-V shader");
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = static_cast<std::size_t>(size);
    info.pCode = words.data();
    // The caller owns the returned module. The four stored by the constructor are destroyed in
    // cleanup.
    VkShaderModule module = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateShaderModule(context.device, &info, nullptr, &module),
          "create source shader module");
    return module;
}

// Turns find_memory_type's empty result into an exception, so callers get either a usable index or
// no return at all.
std::uint32_t SourceComposite::Impl::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const {
    if (const auto type = find_memory_type(context.physical_device, allowed, properties)) return *type;
    throw std::runtime_error("Required source composition memory type unavailable");
}

// The size is raised to at least 4 bytes, so a request of 0 becomes a 4-byte buffer, because
// Vulkan forbids zero-sized buffers; result.size records the raised value. Host-visible memory
// stays mapped for the buffer's whole life and is unmapped only by destroy.
SourceComposite::Impl::Buffer SourceComposite::Impl::buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                            VkMemoryPropertyFlags properties) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Buffer result;
    result.size = std::max<VkDeviceSize>(size, 4);
    try {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = result.size;
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        check(d.vkCreateBuffer(context.device, &info, nullptr, &result.handle), "create source buffer");
        VkMemoryRequirements requirements{};
        d.vkGetBufferMemoryRequirements(context.device, result.handle, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, properties);
        check(d.vkAllocateMemory(context.device, &allocate, nullptr, &result.memory), "allocate source buffer");
        check(d.vkBindBufferMemory(context.device, result.handle, result.memory, 0), "bind source buffer");
        if ((properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0)
            check(d.vkMapMemory(context.device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped),
                  "map source buffer");
    } catch (...) {
        // destroy frees whichever of the handle, memory and mapping exist by this point, so a
        // failure at any step leaves nothing behind and the exception carries the check message.
        destroy(result);
        throw;
    }
    return result;
}

// Always one array layer, single-sampled and device-local, with a view covering every requested
// level. Width, height, levels and format are stored only after every step succeeds, so a failed
// call destroys a default-sized partial result before rethrowing.
SourceComposite::Impl::Image SourceComposite::Impl::image(std::uint32_t width, std::uint32_t height, VkFormat format,
                                                          VkImageUsageFlags usage, std::uint32_t levels,
                                                          VkImageAspectFlags aspect) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Image result;
    try {
        const VkImageCreateInfo info = image_2d_info(format, {width, height}, levels, 1, VK_SAMPLE_COUNT_1_BIT, usage);
        check(d.vkCreateImage(context.device, &info, nullptr, &result.handle), "create source image");
        VkMemoryRequirements requirements{};
        d.vkGetImageMemoryRequirements(context.device, result.handle, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(d.vkAllocateMemory(context.device, &allocate, nullptr, &result.memory), "allocate source image");
        check(d.vkBindImageMemory(context.device, result.handle, result.memory, 0), "bind source image");
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = result.handle;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {aspect, 0, levels, 0, 1};
        check(d.vkCreateImageView(context.device, &view, nullptr, &result.view), "create source image view");
    } catch (...) {
        destroy(result);
        throw;
    }
    result.width = width;
    result.height = height;
    result.levels = levels;
    result.format = format;
    return result;
}

// Unmaps first and frees the memory last, then resets the struct to defaults, so a second destroy
// on the same buffer does nothing.
void SourceComposite::Impl::destroy(Buffer& target) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (target.mapped != nullptr) d.vkUnmapMemory(context.device, target.memory);
    if (target.handle != VK_NULL_HANDLE) d.vkDestroyBuffer(context.device, target.handle, nullptr);
    if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(context.device, target.memory, nullptr);
    target = Buffer{};
}

void SourceComposite::Impl::destroy(Image& target) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // The view is destroyed before the image it refers to, and the memory is freed last, once
    // nothing is bound to it.
    if (target.view != VK_NULL_HANDLE) d.vkDestroyImageView(context.device, target.view, nullptr);
    if (target.handle != VK_NULL_HANDLE) d.vkDestroyImage(context.device, target.handle, nullptr);
    if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(context.device, target.memory, nullptr);
    target = Image{};
}

// The framebuffer goes before the image because it references the image's view.
void SourceComposite::Impl::destroy(Target& target) noexcept {
    if (target.framebuffer != VK_NULL_HANDLE)
        vrel_active_vulkan_dispatch->vkDestroyFramebuffer(context.device, target.framebuffer, nullptr);
    target.framebuffer = VK_NULL_HANDLE;
    destroy(target.image);
}

// Destroying the pool releases all of its descriptor sets at once. Each entry's image and staging
// buffer are freed one by one, and the identity pointer is reset to null along with the cleared
// entries.
void SourceComposite::Impl::destroy(Cache& cache) noexcept {
    if (cache.pool != VK_NULL_HANDLE)
        vrel_active_vulkan_dispatch->vkDestroyDescriptorPool(context.device, cache.pool, nullptr);
    cache.pool = VK_NULL_HANDLE;
    for (CacheEntry& entry : cache.entries) {
        destroy(entry.image);
        destroy(entry.staging);
    }
    cache.entries.clear();
    cache.identity = nullptr;
}

// Attachments are used in the order given, which must match the render pass's attachment indices.
// The list's storage stays valid through the create call because it is a parameter. The action
// text prefixes any error.
VkFramebuffer SourceComposite::Impl::framebuffer(VkRenderPass pass, std::initializer_list<VkImageView> views,
                                                 VkExtent2D size, const char* action) {
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = pass;
    info.attachmentCount = static_cast<std::uint32_t>(views.size());
    info.pAttachments = views.begin();
    info.width = size.width;
    info.height = size.height;
    info.layers = 1;
    VkFramebuffer result = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateFramebuffer(context.device, &info, nullptr, &result), action);
    return result;
}

// Rewrites all 18 bindings of the set in one update. Binding 0 gets the caller's image; bindings 2
// to 8 default to white; binding 3 gets the gamma ramp once one exists; bindings 9, 16 and 17 get
// the white cube; binding 12 gets the shadow map; and the uniform bindings take the context
// blocks. Because every binding is rewritten, any earlier override, such as the bloom blur at
// binding 2, must be reapplied after each call.
void SourceComposite::Impl::write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout,
                                      const UiMesh* mesh) {
    const VkDescriptorImageInfo white{context.white_sampler, context.white_view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo white_cube{context.white_cube_sampler, context.white_cube_view,
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::array<VkDescriptorImageInfo, 18> images{};
    std::array<VkDescriptorBufferInfo, 18> buffers{};
    images[0] = {sampler, view, layout};
    for (std::uint32_t b : {2u, 3u, 4u, 5u, 6u, 7u, 8u}) images[b] = white;
    // The gamma ramp once one was uploaded or is on its way.
    if (ramp_uploaded || ramp_pending)
        images[3] = {nearest_sampler, ramp_image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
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
    // A HUD mesh's draws read its own globals, material and lighting.
    if (mesh != nullptr) {
        // 288 and 320 match the globals and material sizes the constructor demands of the context.
        // 1152 is the range bound for a mesh's lighting block.
        buffers[1] = {mesh->globals.handle, 0, 288};
        buffers[10] = {mesh->material.handle, 0, 320};
        buffers[15] = {mesh->lighting.handle, 0, 1152};
    }
    std::array<VkWriteDescriptorSet, 18> writes{};
    for (std::uint32_t b = 0; b < writes.size(); ++b) {
        VkWriteDescriptorSet& write = writes[b];
        write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = b;
        write.descriptorCount = 1;
        // Six uniform bindings and twelve image bindings. Each write points into the local arrays
        // above, which stay alive until the single update call below.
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

// Builds a pass with one RGBA8 colour attachment that always stores and ends in shader-read-only
// layout, so the next pass can sample what it rendered. The caller chooses the load op and
// starting layout; build_extent passes DONT_CARE with UNDEFINED, so earlier contents are
// discarded.
VkRenderPass SourceComposite::Impl::render_pass(VkAttachmentLoadOp load, VkImageLayout initial) {
    VkAttachmentDescription colour{};
    colour.format = VK_FORMAT_R8G8B8A8_UNORM;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = load;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = initial;
    colour.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Earlier fragment reads and writes of the target finish before this pass
    // writes it, and its writes before later fragment reads.
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask =
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    info.pDependencies = dependencies.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateRenderPass(context.device, &info, nullptr, &pass),
          "create source composition render pass");
    return pass;
}

// The one subpass every colour-over-depth pass of the composition uses, with
// the dependencies that order it after the scene's and compute work and
// before later sampling; only the attachments' load and layouts differ.
VkRenderPass SourceComposite::Impl::colour_depth_pass(const std::array<VkAttachmentDescription, 2>& attachments) {
    // Particles and HUD meshes run the raster fragment stage here.
    const auto colours = raster_colour_references(0);
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = raster_colour_locations;
    subpass.pColorAttachments = colours.data();
    subpass.pDepthStencilAttachment = &depth;
    constexpr VkPipelineStageFlags tests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    // Compute-stage writes are included in the wait, so shader writes made by compute work are
    // visible to this pass's fragment reads and tests.
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | tests |
                                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[0].dstStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | tests | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | tests;
    // Later compute, depth-test and fragment stages may read what this pass wrote, including its
    // depth.
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    info.pDependencies = dependencies.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateRenderPass(context.device, &info, nullptr, &pass),
          "create source composition render pass");
    return pass;
}

// The scene copy's pass: the composed colour over the scene's own depth,
// which later draws of the composition test against and which stays in the
// attachment layout the scene pass left it in.
VkRenderPass SourceComposite::Impl::composed_render_pass(VkFormat depth_format) {
    // Reads composed_format, which resize stores before calling build_extent. The colour
    // attachment starts UNDEFINED with DONT_CARE, so earlier composed contents are dropped. The
    // depth attachment is loaded and stored in attachment layout, so the caller's depth image must
    // already be in DEPTH_STENCIL_ATTACHMENT_OPTIMAL.
    std::array<VkAttachmentDescription, 2> attachments{};
    attachments[0].format = composed_format;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    attachments[1].format = depth_format;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    return colour_depth_pass(attachments);
}

// Specialisation constant 2 receives mode (4 bytes at offset 0), so the one compose fragment
// shader serves copy (mode 0), the bloom stages (1 to 4) and gamma (5), as build_extent and
// build_bloom_pipelines pass them. The vertex input state is empty, so no vertex buffer is bound
// for these draws.
VkPipeline SourceComposite::Impl::fullscreen_pipeline(VkRenderPass pass, std::uint32_t mode,
                                                      std::uint32_t colour_locations) {
    const VkSpecializationMapEntry entry{2, 0, 4};
    const VkSpecializationInfo specialisation{1, &entry, sizeof(mode), &mode};
    const auto shader_stages = pipeline_stages(fullscreen_vertex, compose_fragment, specialisation);
    FixedState fixed;
    fixed.blend.attachmentCount = colour_locations;
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<std::uint32_t>(shader_stages.size());
    info.pStages = shader_stages.data();
    info.pVertexInputState = &input;
    fixed.fill(info);
    info.layout = context.pipeline_layout;
    info.renderPass = pass;
    return timed_create_pipelines(context.device, context.pipeline_cache, info, "create source composition pipeline",
                                  PipelineErrorRule::composition);
}

VkPipeline SourceComposite::Impl::raster_quad_pipeline(VkRenderPass pass) {
    // Constants 1, 3, 4 and 5: the interface quad path of the raster shaders.
    const std::array<std::uint32_t, 4> constants{1, 0, 0, 0};
    // Constant 1 gets 1 and constants 3, 4 and 5 get 0, each read as 4 bytes at offsets 0, 4, 8
    // and 12 of the array above.
    const std::array<VkSpecializationMapEntry, 4> entries{{{1, 0, 4}, {3, 4, 4}, {4, 8, 4}, {5, 12, 4}}};
    const VkSpecializationInfo specialisation{4, entries.data(), sizeof(constants), constants.data()};
    const auto shader_stages = pipeline_stages(raster_vertex, raster_fragment, specialisation);
    // Binding 0 steps 36 bytes per vertex through unit_quad. Binding 1 has stride 0, so attributes
    // 2, 3 and 4 read the same bytes at offset 0 for every vertex.
    const std::array<VkVertexInputBindingDescription, 2> bindings{
        {{0, 36, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 0, VK_VERTEX_INPUT_RATE_VERTEX}}};
    const std::array<VkVertexInputAttributeDescription, 6> attributes{{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
        {5, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
        {2, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {3, 1, VK_FORMAT_R32G32_SFLOAT, 0},
        {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    }};
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    FixedState fixed;
    fixed.blend.attachmentCount = raster_colour_locations;
    // Alpha blending: out = src × srcAlpha + dst × (1 − srcAlpha), applied to alpha as well. For
    // example, white at alpha 0.5 over opaque black gives colour 0.5 and alpha 0.5 × 0.5 + 1 × 0.5
    // = 0.75.
    fixed.attachment.blendEnable = VK_TRUE;
    fixed.attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    fixed.attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    fixed.attachment.colorBlendOp = VK_BLEND_OP_ADD;
    fixed.attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    fixed.attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    fixed.attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<std::uint32_t>(shader_stages.size());
    info.pStages = shader_stages.data();
    info.pVertexInputState = &input;
    fixed.fill(info);
    info.layout = context.pipeline_layout;
    info.renderPass = pass;
    return timed_create_pipelines(context.device, context.pipeline_cache, info, "create source composition pipeline",
                                  PipelineErrorRule::composition);
}

// Expects release_extent to have run and composed_format to be set, as resize arranges. Builds the
// composed image over the caller's scene depth, target 0 at full size, the HUD pieces, and 256×256
// bloom targets that prepare_bloom replaces on demand, then every pipeline tied to these passes.
// extent is assigned last, so a throw leaves it at its released value of zero.
void SourceComposite::Impl::build_extent(VkExtent2D size, VkImageView scene_depth, VkFormat depth_format,
                                         VkRenderPass presentation_pass) {
    composed_pass = composed_render_pass(depth_format);
    composed = image(size.width, size.height, composed_format,
                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    composed_framebuffer =
        framebuffer(composed_pass, {composed.view, scene_depth}, size, "create source composition framebuffer");
    // offscreen_pass depends on neither the extent nor the depth format, so it is created once and
    // kept across resizes. release_extent leaves it alone, and only cleanup destroys it.
    if (offscreen_pass == VK_NULL_HANDLE)
        offscreen_pass = render_pass(VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED);
    target0 = image(size.width, size.height, VK_FORMAT_R8G8B8A8_UNORM,
                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    target0_framebuffer = framebuffer(offscreen_pass, {target0.view}, size, "create source composition framebuffer");
    build_hud_extent(size);
    build_bloom_targets(256, 256);
    // copy_pipeline targets the composed colour-over-depth pass, so it needs
    // raster_colour_locations blend attachments.
    copy_pipeline = fullscreen_pipeline(composed_pass, 0, raster_colour_locations);
    build_effect_pipelines(composed_pass);
    target_copy_pipeline = fullscreen_pipeline(offscreen_pass, 0);
    present_copy_pipeline = fullscreen_pipeline(presentation_pass, 0);
    // Both presentation pipelines use the caller's presentation pass: mode 0 copies, and mode 5
    // applies gamma.
    gamma_pipeline = fullscreen_pipeline(presentation_pass, 5);
    build_bloom_pipelines();
    extent = size;
}

// Destroys pipelines before passes and framebuffers before the images they reference, nulling each
// handle as it goes. This lets the function run twice in a row, as resize does before a build and
// again after a failed one.
void SourceComposite::Impl::release_extent() noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (VkPipeline* pipeline :
         {&copy_pipeline, &target_copy_pipeline, &present_copy_pipeline, &gamma_pipeline, &quad_pipeline}) {
        if (*pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(context.device, *pipeline, nullptr);
        *pipeline = VK_NULL_HANDLE;
    }
    const auto destroy_pipelines = [&](auto& pipelines) {
        for (VkPipeline& pipeline : pipelines) {
            if (pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(context.device, pipeline, nullptr);
            pipeline = VK_NULL_HANDLE;
        }
    };
    destroy_pipelines(bloom_pipelines);
    destroy_pipelines(effect_pipelines);
    for (auto& row : mesh_pipelines) destroy_pipelines(row);
    for (VkFramebuffer* framebuffer : {&composed_framebuffer, &target0_framebuffer, &hud_framebuffer}) {
        if (*framebuffer != VK_NULL_HANDLE) d.vkDestroyFramebuffer(context.device, *framebuffer, nullptr);
        *framebuffer = VK_NULL_HANDLE;
    }
    destroy(composed);
    destroy(target0);
    // The composed pass follows the depth format, so it goes with the extent.
    if (composed_pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(context.device, composed_pass, nullptr);
    composed_pass = VK_NULL_HANDLE;
    destroy(hud_depth);
    // Bloom targets are freed with the extent, and build_extent recreates them at 256×256, so
    // prepare_bloom rebuilds them at any other requested size.
    for (Target& target : bloom_targets) destroy(target);
    // The HUD pass follows the depth format the device offers, so it goes with the extent.
    if (hud_pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(context.device, hud_pass, nullptr);
    hud_pass = VK_NULL_HANDLE;
    extent = {};
}

// Returns early if there is no device. Otherwise it releases the extent-bound objects first, then
// everything the constructor created once. Each step skips null handles and resets them, so this
// can follow a constructor that failed partway, and hud_pass, already nulled by release_extent, is
// skipped in the loop.
void SourceComposite::Impl::cleanup() noexcept {
    if (context.device == VK_NULL_HANDLE) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    release_extent();
    for (VkRenderPass* pass : {&offscreen_pass, &hud_pass}) {
        if (*pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(context.device, *pass, nullptr);
        *pass = VK_NULL_HANDLE;
    }
    destroy(ui_cache);
    destroy(effect_cache);
    for (UiMesh& mesh : ui_meshes) destroy(mesh);
    for (VkShaderModule* module : {&raster_vertex, &fullscreen_vertex, &raster_fragment, &compose_fragment}) {
        if (*module != VK_NULL_HANDLE) d.vkDestroyShaderModule(context.device, *module, nullptr);
        *module = VK_NULL_HANDLE;
    }
    for (Buffer* b : {&zero_vertices, &quad_vertices, &quad_indices, &effect_vertices, &effect_indices,
                      &effect_vertex_staging, &effect_index_staging, &ramp_staging})
        destroy(*b);
    destroy(ramp_image);
    if (descriptor_pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(context.device, descriptor_pool, nullptr);
    descriptor_pool = VK_NULL_HANDLE;
    pass_sets = {};
    // Only nulled here, because it aliases linear_sampler, which the loop below destroys.
    effect_sampler = VK_NULL_HANDLE;
    for (VkSampler* sampler : {&linear_sampler, &nearest_sampler, &anisotropic_sampler}) {
        if (*sampler != VK_NULL_HANDLE) d.vkDestroySampler(context.device, *sampler, nullptr);
        *sampler = VK_NULL_HANDLE;
    }
}

// Any exception from Impl's constructor propagates, so no SourceComposite exists on failure.
SourceComposite::SourceComposite(const Context& context) : impl_(std::make_unique<Impl>(context)) {}

// Defaulted in this file, where Impl is a complete type, so the unique_ptr member can destroy it.
SourceComposite::~SourceComposite() = default;

// Validates every argument before touching anything, so bad input leaves the current extent
// intact; only RGBA8 unorm and RGBA16 float composed formats pass. The format and pass are stored
// before build_extent because it reads composed_format. On failure the extent is released again,
// so no half-built extent survives and extent stays zero.
void SourceComposite::resize(VkExtent2D extent, VkImageView scene_depth, VkFormat depth_format,
                             VkFormat presentation_format, VkRenderPass presentation_pass, VkFormat composed_format) {
    if (extent.width == 0 || extent.height == 0 || scene_depth == VK_NULL_HANDLE ||
        presentation_pass == VK_NULL_HANDLE || depth_format == VK_FORMAT_UNDEFINED ||
        presentation_format == VK_FORMAT_UNDEFINED ||
        (composed_format != VK_FORMAT_R8G8B8A8_UNORM && composed_format != VK_FORMAT_R16G16B16A16_SFLOAT))
        throw std::runtime_error("Invalid source composition extent/attachments");
    impl_->release_extent();
    impl_->composed_format = composed_format;
    impl_->presentation_pass = presentation_pass;
    try {
        impl_->build_extent(extent, scene_depth, depth_format, presentation_pass);
    } catch (...) {
        impl_->release_extent();
        throw;
    }
}

void SourceComposite::release_extent() {
    impl_->release_extent();
}

// Applies the same null checks the constructor makes for these five descriptors. write_set reads
// these context fields on every call, so sets written after this also use the new blocks.
void SourceComposite::set_auxiliary_descriptors(const VkDescriptorBufferInfo& quality_block,
                                                const VkDescriptorImageInfo& shadow_map,
                                                const VkDescriptorBufferInfo& shadow_block,
                                                const VkDescriptorBufferInfo& globals_window,
                                                const VkDescriptorBufferInfo& lighting_block) {
    if (quality_block.buffer == VK_NULL_HANDLE || shadow_block.buffer == VK_NULL_HANDLE ||
        globals_window.buffer == VK_NULL_HANDLE || lighting_block.buffer == VK_NULL_HANDLE ||
        shadow_map.sampler == VK_NULL_HANDLE || shadow_map.imageView == VK_NULL_HANDLE)
        throw std::runtime_error("Invalid source composition auxiliary descriptors");
    Context& context = impl_->context;
    context.quality_block = quality_block;
    context.shadow_map = shadow_map;
    context.shadow_block = shadow_block;
    context.globals_window = globals_window;
    context.lighting_block = lighting_block;
    impl_->rewrite_sets();
}

// Returns a copy of the shadow-map descriptor currently held in the context, which is the latest
// one set through set_auxiliary_descriptors.
VkDescriptorImageInfo SourceComposite::shadow_map() const {
    return impl_->context.shadow_map;
}

// Stores the hook and its user pointer as given, without calling or checking either.
void SourceComposite::set_postprocess(void* user, Postprocess hook) {
    impl_->postprocess_user = user;
    impl_->postprocess = hook;
}

// Null until resize has built an extent, and null again after release_extent.
VkImageView SourceComposite::composed_view() const {
    return impl_->composed.view;
}

VkFormat SourceComposite::composed_format() const {
    return impl_->composed_format;
}

// Returns a copy of the counters, so later frames do not change the value the caller holds.
SourceComposite::Diagnostics SourceComposite::diagnostics() const {
    return impl_->diagnostics;
}

// Defined where SourceComposite is complete, so delete runs its full destructor.
void SourceCompositeDeleter::operator()(SourceComposite* composite) const noexcept {
    delete composite;
}

}  // namespace vrel::rendering
