/*
 * Brings the Vulkan scene up from a window. It builds an instance with SDL's surface extensions,
 * plus the validation layer and a debug messenger when the environment asks for them. It then
 * creates the surface and runs the device, frame-object, default-resource, target, quality-pass,
 * descriptor and swapchain steps in a fixed order. That order matters because later steps use
 * handles that earlier ones set: the command pool needs graphics_family, and the default shadow
 * clear records into frame_command. Validation messages reach the static callback with this Impl
 * as user data.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <SDL3/SDL_vulkan.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef VREL_VULKAN_BUILD_SHADER_DIR
// Without a directory supplied by the build, the fallback in find_shader_directory is an empty
// path.
#define VREL_VULKAN_BUILD_SHADER_DIR ""
#endif

namespace vrel::rendering {

namespace {

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

bool validation_requested() {
    // Any set value except exactly "0" turns validation on, so "1" or "true" enable it, while an
    // unset variable or "0" leave it off.
    const char* value = std::getenv("VREL_VULKAN_VALIDATION");
    return value != nullptr && std::strcmp(value, "0") != 0;
}

// The installed modules beside the program, else the build tree's.
std::filesystem::path find_shader_directory() {
    // SDL_GetBasePath can return null; in that case only the build directory is returned.
    if (const char* base = SDL_GetBasePath(); base != nullptr) {
        const std::filesystem::path candidate = std::filesystem::path(base) / "../share/dorsac-kestavo/shaders/vulkan";
        std::error_code error;
        // raster.vert.spv is the only file checked as a marker. The error_code overload turns a
        // filesystem failure into "not found" instead of an exception.
        if (std::filesystem::is_regular_file(candidate / "raster.vert.spv", error)) return candidate;
    }
    return std::filesystem::path(VREL_VULKAN_BUILD_SHADER_DIR);
}

// One description serves two uses: it is chained into instance creation and reused for the
// standalone messenger. Both deliver warnings and errors of the three listed types to the same
// callback, with this Impl as user data.
VkDebugUtilsMessengerCreateInfoEXT messenger_info(VulkanScene::Impl* impl) {
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = &VulkanScene::Impl::validation;
    info.pUserData = impl;
    return info;
}

}  // namespace

// Every message is logged, but only error severity is counted. The count uses fetch_add so it
// stays correct if callbacks arrive on several threads. Returning VK_FALSE lets the call that
// triggered the message proceed normally.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanScene::Impl::validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                             VkDebugUtilsMessageTypeFlagsEXT,
                                                             const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                             void* user) {
    auto* impl = static_cast<VulkanScene::Impl*>(user);
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0 && impl != nullptr)
        impl->validation_error_count.fetch_add(1);
    SDL_Log("Vulkan validation: %s", data != nullptr && data->pMessage != nullptr ? data->pMessage : "");
    return VK_FALSE;
}

void VulkanScene::Impl::initialize(SDL_Window* window_, bool vsync_, unsigned rt_effects, bool capability_query_) {
    // postprocess and the pipeline cache code read vrel_active_vulkan_dispatch rather than the
    // member, so this scope is held for the whole of initialization.
    VulkanDispatchScope scope(dispatch);
    window = window_;
    vsync = vsync_;
    // Only the low three bits are kept; for example, 13 (binary 1101) is stored as 5.
    diagnostics.rt_requested = rt_effects & 7u;
    capability_query = capability_query_;
    shader_directory = find_shader_directory();

    // Only global entry points can be loaded before an instance exists. Instance-level ones are
    // loaded after vkCreateInstance below.
    load_vulkan_global_functions(dispatch);
    const VulkanDispatch& d = dispatch;

    Uint32 sdl_count = 0;
    const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
    // A null extension list means SDL cannot offer Vulkan, so it is reported as
    // VulkanUnavailableError with SDL's message.
    if (sdl_extensions == nullptr) throw VulkanUnavailableError(SDL_GetError());
    std::vector<const char*> extensions(sdl_extensions, sdl_extensions + sdl_count);

    std::vector<const char*> layers;
    if (validation_requested()) {
        std::uint32_t count = 0;
        // Standard two-call enumeration: the first call gets the count, the second fills a vector
        // of that size.
        check(d.vkEnumerateInstanceLayerProperties(&count, nullptr), "enumerate validation layers");
        std::vector<VkLayerProperties> properties(count);
        check(d.vkEnumerateInstanceLayerProperties(&count, properties.data()), "read validation layers");
        bool found = false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (std::strcmp(properties[i].layerName, validation_layer) == 0) found = true;
        // Asking for validation makes a missing layer fatal, instead of running silently without
        // it.
        if (!found)
            throw std::runtime_error("VREL_VULKAN_VALIDATION requested but VK_LAYER_KHRONOS_validation unavailable");
        layers.push_back(validation_layer);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        diagnostics.validation_enabled = true;
    }

    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.pApplicationName = "Dorsac Kestavo Native";
    application.apiVersion = VK_API_VERSION_1_3;
    const VkDebugUtilsMessengerCreateInfoEXT messenger_create = messenger_info(this);
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    // The messenger is chained into pNext so that messages raised during instance creation and
    // destruction are also reported. The separate messenger created below cannot see those.
    info.pNext = diagnostics.validation_enabled ? &messenger_create : nullptr;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const VkResult created = d.vkCreateInstance(&info, nullptr, &instance);
    // With validation on, a failed creation goes through check. Otherwise it goes through
    // check_availability, so the two runs can report the same failure differently.
    if (diagnostics.validation_enabled)
        check(created, "create Vulkan instance");
    else
        check_availability(created, "create Vulkan instance");

    load_vulkan_instance_functions(dispatch, instance);
    if (diagnostics.validation_enabled) {
        // The entry points are loaded by name and may be null even though the extension was
        // requested. The destroy function is checked now too, so teardown can call it.
        if (d.vkCreateDebugUtilsMessengerEXT == nullptr || d.vkDestroyDebugUtilsMessengerEXT == nullptr)
            throw std::runtime_error("Debug utils entrypoints missing");
        check(d.vkCreateDebugUtilsMessengerEXT(instance, &messenger_create, nullptr, &messenger),
              "create validation messenger");
    }

    if (!SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) throw VulkanUnavailableError(SDL_GetError());

    // Order matters here. create_device comes first because every later call uses device and
    // physical_device. create_frame_objects comes before create_defaults because the default
    // shadow clear is recorded into frame_command.
    create_device();
    create_frame_objects();
    create_defaults();
    raster_target = std::make_unique<VulkanRasterTarget>(VulkanRasterTarget::Context{physical_device, device});
    quality_passes = std::make_unique<QualityPasses>(
        QualityPasses::Context{physical_device, device, shader_directory, pipeline_cache});
    create_descriptors();
    create_swapchain();
}

// One resettable command buffer is created, and the default uploads record into it as well. The
// fence starts signaled so that a first wait, made before anything was submitted, does not block.
void VulkanScene::Impl::create_frame_objects() {
    const VulkanDispatch& d = dispatch;
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = graphics_family;
    check(d.vkCreateCommandPool(device, &pool, nullptr, &command_pool), "create command pool");
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    check(d.vkAllocateCommandBuffers(device, &allocate, &frame_command), "allocate frame command");
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    check(d.vkCreateFence(device, &fence, nullptr, &frame_fence), "create frame fence");
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    check(d.vkCreateSemaphore(device, &semaphore, nullptr, &image_available), "create acquisition semaphore");
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // With minLod and maxLod both 0, sampling is clamped to the base level, so mipmapMode has no
    // effect for this sampler.
    sampler.minLod = 0.0f;
    sampler.maxLod = 0.0f;
    check(d.vkCreateSampler(device, &sampler, nullptr, &texture_sampler), "create texture sampler");
}

void VulkanScene::Impl::create_defaults() {
    const VulkanDispatch& d = dispatch;
    // One vec4 at the origin with w = 1, which is 16 bytes.
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    default_vertex_buffer = upload(origin, sizeof(origin), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);

    assets::Image white;
    white.width = 1;
    white.height = 1;
    // One RGBA pixel: 4 bytes of 0xFF, opaque white.
    white.pixels.assign(4, 0xFF);
    white_texture = upload_texture(white);
    // Setting faces to 6 turns the same image into a cube: 6 faces x 4 bytes gives the 24 bytes
    // below.
    white.faces = 6;
    white.pixels.assign(24, 0xFF);
    white_cube = upload_texture(white);

    constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // The buffers are host-visible and coherent, so writes through mapped need no explicit flush.
    // Of the three, only the lighting buffer is zeroed here.
    globals_buffer = buffer(288, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host);
    quality_buffer = buffer(48, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host);
    lighting_buffer = buffer(368, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host);
    std::memset(lighting_buffer.mapped, 0, 368);

    VkFormat depth = VK_FORMAT_UNDEFINED;
    // D32_SFLOAT is tried first, then D16_UNORM. A format is accepted only if optimal tiling
    // supports both depth attachment and sampling. If neither qualifies, the map becomes an RGBA8
    // colour image.
    for (VkFormat candidate : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties properties{};
        d.vkGetPhysicalDeviceFormatProperties(physical_device, candidate, &properties);
        constexpr VkFormatFeatureFlags wanted =
            VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        if ((properties.optimalTilingFeatures & wanted) == wanted) {
            depth = candidate;
            break;
        }
    }
    if (depth != VK_FORMAT_UNDEFINED) {
        default_shadow_map = image(
            1, 1, depth,
            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
            VK_IMAGE_ASPECT_DEPTH_BIT, 1, 4);
        default_shadow_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    } else {
        default_shadow_map =
            image(1, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                  VK_IMAGE_ASPECT_COLOR_BIT, 1, 4);
        default_shadow_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    default_shadow_sampler = material_sampler(SamplerState{1, 1, 1, 0, 1}, 1, false);

    const VkImageAspectFlags aspect =
        depth != VK_FORMAT_UNDEFINED ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    // Four layers, like the cascade map it stands in for.
    const VkImageSubresourceRange range{aspect, 0, 1, 0, 4};
    // If recording throws, abandon_upload runs before the exception is rethrown, so a failed
    // recording does not leave the upload open.
    begin_upload(0);
    try {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // An UNDEFINED old layout discards earlier contents. That is acceptable because all four
        // layers are cleared right after.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = default_shadow_map.handle;
        barrier.subresourceRange = range;
        d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        // Both branches clear every layer to 1.0: the far depth value in the depth case, white in
        // the colour case.
        if (depth != VK_FORMAT_UNDEFINED) {
            const VkClearDepthStencilValue clear{1.0f, 0};
            d.vkCmdClearDepthStencilImage(frame_command, default_shadow_map.handle,
                                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
        } else {
            const VkClearColorValue clear{{1.0f, 1.0f, 1.0f, 1.0f}};
            d.vkCmdClearColorImage(frame_command, default_shadow_map.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   &clear, 1, &range);
        }
        // The same barrier is reused, now moving the image into the layout chosen above and making
        // the transfer writes visible to fragment-shader reads.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = default_shadow_layout;
        d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                               0, nullptr, 0, nullptr, 1, &barrier);
        finish_upload(nullptr);
    } catch (...) {
        abandon_upload();
        throw;
    }
}

}  // namespace vrel::rendering
