/*
 * Creates the swapchain and every resource sized to it, and applies new graphics settings by
 * rebuilding them. create_swapchain waits for the device and destroys the old chain through
 * destroy_swapchain. It then queries the surface and creates the images, views and per-image
 * semaphores. After that it resolves quality settings, resizes the raster target and ray tracing,
 * builds the presentation pass and framebuffers, and refreshes the composition. configure_graphics
 * runs that rebuild in a strict mode in which ray-tracing and filtering failures throw instead of
 * falling back, and it restores the previous settings if anything fails. The window's pixel size
 * comes from drawable_size_in_pixels, which a hook can replace.
 */
#include "rendering/vulkan/swapchain_choice.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {

// When set, this hook answers every drawable size query in place of SDL; nullptr uses the window's
// real pixel size.
VulkanDrawableSizeHook vulkan_drawable_size_hook = nullptr;

// Returns false on failure, as SDL_GetWindowSizeInPixels does. The hook must keep that convention,
// since window_pixels throws the SDL_GetError() text on false.
bool drawable_size_in_pixels(SDL_Window* window, int* width, int* height) {
    if (vulkan_drawable_size_hook != nullptr) return vulkan_drawable_size_hook(window, width, height);
    return SDL_GetWindowSizeInPixels(window, width, height);
}

namespace {

// Throws on a failed query. A zero width or height is returned as is, and callers treat it as a
// minimized window.
std::pair<int, int> window_pixels(SDL_Window* window) {
    int width = 0;
    int height = 0;
    if (!drawable_size_in_pixels(window, &width, &height)) throw std::runtime_error(SDL_GetError());
    return {width, height};
}

}  // namespace

// Null entries, which pipeline() stores for new keys, are skipped. The map is cleared so the next
// pipeline() call starts fresh.
void VulkanScene::Impl::destroy_raster_pipelines() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (auto& [key, pipeline] : raster_pipelines)
        if (pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(device, pipeline, nullptr);
    raster_pipelines.clear();
}

// Returns at once when there is no device. Destruction goes in dependency order: framebuffers go
// before the render pass and views they reference, and views go before the swapchain that owns
// their images. Each container is cleared and each handle nulled, so a second call finds nothing
// to release twice.
void VulkanScene::Impl::destroy_swapchain() {
    if (device == VK_NULL_HANDLE) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (held_image) {
        // The image of a refused frame goes with its swapchain; an empty
        // submission consumes the acquisition's signal first.
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &image_available;
        submit.pWaitDstStageMask = &stage;
        // If the submit fails the wait is skipped, but the held image is dropped either way.
        if (d.vkQueueSubmit(graphics_queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS)
            d.vkQueueWaitIdle(graphics_queue);
        held_image.reset();
    }
    if (composite != nullptr) composite->release_extent();
    for (VkFramebuffer framebuffer : framebuffers) d.vkDestroyFramebuffer(device, framebuffer, nullptr);
    framebuffers.clear();
    destroy_raster_pipelines();
    if (presentation_pass != VK_NULL_HANDLE) d.vkDestroyRenderPass(device, presentation_pass, nullptr);
    presentation_pass = VK_NULL_HANDLE;
    if (raster_target) raster_target->clear();
    destroy(capture_buffer);
    for (VkImageView view : swapchain_views) d.vkDestroyImageView(device, view, nullptr);
    swapchain_views.clear();
    for (VkSemaphore semaphore : render_finished) d.vkDestroySemaphore(device, semaphore, nullptr);
    render_finished.clear();
    if (swapchain != VK_NULL_HANDLE) d.vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    // The images belong to the swapchain, so they are only forgotten, not destroyed.
    swapchain_images.clear();
}

void VulkanScene::Impl::create_swapchain() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const auto [window_width, window_height] = window_pixels(window);
    // A minimized window leaves the old swapchain and swapchain_dirty untouched.
    if (window_width < 1 || window_height < 1) return;
    // The device must be idle before resources still used by submitted frames are destroyed.
    check(d.vkDeviceWaitIdle(device), "wait swapchain recreation");
    completed();
    destroy_swapchain();

    VkSurfaceCapabilitiesKHR surface_capabilities{};
    check_availability(d.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &surface_capabilities),
                       "query surface capabilities");
    if ((surface_capabilities.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) == 0)
        throw VulkanUnavailableError("Surface cannot render color attachments");
    const VkExtent2D extent = choose_extent(surface_capabilities, static_cast<std::uint32_t>(window_width),
                                            static_cast<std::uint32_t>(window_height));
    // Unlike the window check, this return comes after the old swapchain was destroyed. It leaves
    // swapchain null and swapchain_dirty unchanged, which configure_graphics turns into an error.
    if (extent.width == 0 || extent.height == 0) return;

    // Two-call enumeration; each vector is trimmed to the count from the second call. count is
    // reused for formats, modes and images.
    std::uint32_t count = 0;
    check_availability(d.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, nullptr),
                       "query surface formats");
    std::vector<VkSurfaceFormatKHR> formats(count);
    check_availability(d.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, formats.data()),
                       "read surface formats");
    formats.resize(count);
    const VkSurfaceFormatKHR format = choose_surface_format(formats);

    check_availability(d.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &count, nullptr),
                       "query present modes");
    std::vector<VkPresentModeKHR> modes(count);
    check_availability(d.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &count, modes.data()),
                       "read present modes");
    modes.resize(count);
    const VkPresentModeKHR mode = choose_present_mode(modes, vsync);
    diagnostics.present_mode = std::string(present_mode_name(mode));

    // Capture needs transfer-source usage on the swapchain images. That usage is requested only
    // when the surface allows it, and capture_supported records the result.
    capture_supported = (surface_capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    const std::uint32_t families[2] = {graphics_family, present_family};
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    info.minImageCount = choose_image_count(surface_capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (capture_supported ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    // Concurrent sharing lets the graphics and present queues use the images without
    // ownership-transfer barriers when their families differ.
    if (graphics_family != present_family) {
        info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    } else {
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    info.preTransform = surface_capabilities.currentTransform;
    info.compositeAlpha = choose_composite_alpha(surface_capabilities.supportedCompositeAlpha);
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    check_availability(d.vkCreateSwapchainKHR(device, &info, nullptr, &swapchain), "create swapchain");
    swapchain_format = format.format;
    swapchain_extent = extent;

    check_availability(d.vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr), "query swapchain images");
    swapchain_images.resize(count);
    check_availability(d.vkGetSwapchainImagesKHR(device, swapchain, &count, swapchain_images.data()),
                       "read swapchain images");
    swapchain_images.resize(count);
    // Makes one view and one render_finished semaphore per image, in image order, so both can be
    // indexed by the acquired image index.
    for (VkImage image_handle : swapchain_images) {
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image_handle;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = swapchain_format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView created = VK_NULL_HANDLE;
        check(d.vkCreateImageView(device, &view, nullptr, &created), "create swapchain view");
        swapchain_views.push_back(created);
        VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        check(d.vkCreateSemaphore(device, &semaphore_info, nullptr, &semaphore),
              "create per-image presentation semaphore");
        render_finished.push_back(semaphore);
    }

    // Capabilities are refreshed only the first time; later rebuilds reuse them.
    if (!capabilities_ready) refresh_capabilities();
    configured_graphics = resolve_quality();
    prepare_environments();
    prepare_filtering();
    if (quality_passes != nullptr) quality_passes->prepare(extent, quality_copy(configured_graphics));

    // Internal HDR runs only at the sample counts its target was built with.
    if (configured_graphics.internal_hdr && (configured_graphics.samples & hdr_sample_mask) == 0) {
        // Halves the count until a bit in hdr_sample_mask matches or the count reaches 1. Were the
        // mask to hold 1 and 4, a request of 8 would become 4; a count of 1 is kept even if
        // unmatched. The fallback bit records the change.
        std::uint32_t samples = configured_graphics.samples;
        while (samples > 1 && (samples & hdr_sample_mask) == 0) samples /= 2;
        configured_graphics.samples = samples;
        configured_graphics.fallbacks |= quality::fallback_samples;
    }
    // Ray tracing reads the whole G-buffer and SSAO its normals; the scene
    // pass clears and stores no attachment that nothing reads.
    using GBuffer = VulkanRasterTarget::GBuffer;
    const GBuffer gbuffer = rays != nullptr            ? GBuffer::whole
                            : configured_graphics.ssao ? GBuffer::normals
                                                       : GBuffer::omitted;
    // The color format follows internal HDR: 16-bit float per channel when it is on, 8-bit unorm
    // otherwise.
    raster_target->resize(extent, configured_graphics.samples,
                          configured_graphics.internal_hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R8G8B8A8_UNORM,
                          gbuffer);
    // The returned handle is discarded. The call throws if the resized raster target has no render
    // pass, and otherwise records this key in raster_pipelines.
    pipeline(PipelineKey{0, 0, 1, 1, 1, 0, 1, 0});
    // Must come after the swapchain is created, since the pass takes swapchain_format, and before
    // the framebuffers built on it.
    create_passes();
    for (VkImageView view : swapchain_views) {
        VkFramebufferCreateInfo framebuffer_info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        framebuffer_info.renderPass = presentation_pass;
        framebuffer_info.attachmentCount = 1;
        framebuffer_info.pAttachments = &view;
        framebuffer_info.width = extent.width;
        framebuffer_info.height = extent.height;
        framebuffer_info.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        check(d.vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer), "create swapchain framebuffer");
        framebuffers.push_back(framebuffer);
    }
    // In strict mode, set by configure_graphics, a failure propagates. Otherwise ray tracing is
    // dropped, its diagnostics are zeroed and the reason is recorded, and rendering continues with
    // raster only.
    if (rays) {
        try {
            rays->update_textures(ray_tracing_textures);
            rays->resize(extent, ray_tracing_gbuffer());
        } catch (const std::exception& error) {
            if (strict_graphics_window) throw;
            rays.reset();
            diagnostics.rt_enabled = 0;
            diagnostics.rt_supported_effects = 0;
            diagnostics.rt_fallback_reason =
                std::string("Hardware ray-query resize failed; Original raster retained: ") + error.what();
        }
    }
    // The second resolution only carries its denoising over.
    capabilities.temporal_denoise = rays && rays->temporal_denoise_available();
    capabilities.high_quality_denoise = rays && rays->high_quality_denoise_available();
    // This second resolution uses the denoise capabilities just set. Only the denoising fields and
    // the denoising fallback bit are taken from it; every other field keeps the value settled
    // above, including the sample fallback.
    const quality::ResolvedGraphics denoised = resolve_quality();
    configured_graphics.denoising = denoised.denoising;
    configured_graphics.denoise_passes = denoised.denoise_passes;
    configured_graphics.fallbacks = (configured_graphics.fallbacks & ~quality::fallback_denoising) |
                                    (denoised.fallbacks & quality::fallback_denoising);
    diagnostics.color_attachment_format = raster_target->resolved[0].format;
    diagnostics.depth_resolve_mode = raster_target->depth_resolve_mode;
    // A composition that outlived the old swapchain takes the new shadow
    // inputs and extent; a new one is built with both.
    if (!ensure_composite() && composite != nullptr) {
        point_composite_auxiliary();
        resize_composite();
    }
    if (prepared_scene != nullptr) warm_up_pipelines();
    // Uploads still pending are retired before the settings are published, and this counts as one
    // readiness wait.
    if (!pending_uploads.empty()) {
        ++diagnostics.upload_readiness_waits;
        retire_uploads(true);
    }
    // Reaching here marks success. configure_graphics checks swapchain_dirty being false, and the
    // frame and in-effect copies take the settled settings.
    graphics_in_effect = configured_graphics;
    graphics_in_effect.effective_preset =
        quality::effective_profile(configured_graphics, quality::RendererBackend::vulkan, diagnostics.rt_enabled);
    swapchain_dirty = false;
    frame_graphics = configured_graphics;
    ssao_prepared = configured_graphics.ssao;
}

// Works on a copy, so graphic_settings itself is left unchanged. Denoising is forced to standard
// only when four things hold: ray tracing was requested, rays exist with some available effect, no
// denoising was chosen, and the preset is not ultra.
quality::ResolvedGraphics VulkanScene::Impl::resolve_quality() const {
    quality::GraphicSettings settings = graphic_settings;
    // Traced effects are denoised by default below the ultra preset.
    if (diagnostics.rt_requested != 0 && rays && rays->available_effects() != 0 && !settings.denoising &&
        settings.preset != quality::Preset::ultra)
        settings.denoising = quality::Denoising::standard;
    return quality::resolve_graphics(settings, capabilities);
}

// Throws while minimized before changing anything. After the frame fence, the four settings values
// are saved. A failure anywhere in the rebuild restores them, marks the swapchain dirty and
// rethrows. strict_graphics_window makes fallbacks inside the rebuild throw instead, and it is
// cleared on both paths.
void VulkanScene::Impl::configure_graphics(const quality::GraphicSettings& settings) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const auto [width, height] = window_pixels(window);
    if (width < 1 || height < 1)
        throw std::runtime_error("Cannot prepare Vulkan graphics settings while the drawable is minimized");
    check(d.vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX), "wait graphics settings fence");
    completed();
    const quality::GraphicSettings kept_settings = graphic_settings;
    const quality::GraphicsCapabilities kept_capabilities = capabilities;
    const quality::ResolvedGraphics kept_configured = configured_graphics;
    const quality::ResolvedGraphics kept_in_effect = graphics_in_effect;
    graphic_settings = settings;
    swapchain_dirty = true;
    strict_graphics_window = true;
    try {
        // create_rays is called with an empty argument only while no scene is prepared.
        if (prepared_scene == nullptr) create_rays({});
        create_swapchain();
        // create_swapchain can return silently on a zero extent. Any state short of a built chain
        // with a nonzero extent is reported as a failure here.
        if (swapchain_dirty || swapchain == VK_NULL_HANDLE || swapchain_extent.width == 0 ||
            swapchain_extent.height == 0)
            throw std::runtime_error("Vulkan graphics settings have no prepared drawable");
        strict_graphics_window = false;
    } catch (...) {
        graphic_settings = kept_settings;
        capabilities = kept_capabilities;
        configured_graphics = kept_configured;
        graphics_in_effect = kept_in_effect;
        strict_graphics_window = false;
        swapchain_dirty = true;
        throw;
    }
}

}  // namespace vrel::rendering
