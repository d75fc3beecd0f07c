/*
 * Tears down the whole Vulkan scene in dependency order and never throws. It waits for the device,
 * drops pending uploads, and releases the passes that read swapchain targets, then the swapchain
 * itself. Next go render targets, textures, buffers, layouts, pools and samplers. It saves the
 * pipeline cache, then destroys sync objects, the device, the surface, the debug messenger and the
 * instance, and finally unloads the library. Every handle and function pointer is checked first,
 * so a partly created scene can be cleaned up, and each handle is nulled afterwards.
 */
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <exception>

namespace vrel::rendering {

void VulkanScene::Impl::cleanup() noexcept {
    // Makes this scene's dispatch the active one, so helpers such as destroy and destroy_swapchain
    // call through it.
    VulkanDispatchScope scope(dispatch);
    const VulkanDispatch& d = dispatch;
    // Waits for idle first so nothing released below is still in use on the GPU.
    if (device != VK_NULL_HANDLE && d.vkDeviceWaitIdle != nullptr) d.vkDeviceWaitIdle(device);
    if (device != VK_NULL_HANDLE && d.vkDestroyDevice != nullptr) {
        // Uploads are released before their buffers and the device go; retained_upload_bytes is
        // reset to match the empty list.
        abandon_upload();
        for (PendingUpload& upload : pending_uploads) release_upload(upload);
        pending_uploads.clear();
        retained_upload_bytes = 0;

        // The passes that read the swapchain's targets go first.
        rays.reset();
        composite.reset();
        destroy_swapchain();

        quality_passes.reset();
        raster_target.reset();
        destroy_scene_resources();
        for (Image& texture : filtered_textures) destroy(texture);
        filtered_textures.clear();
        for (Image& texture : textures) destroy(texture);
        textures.clear();
        destroy(white_texture);
        destroy(white_cube);
        destroy(default_shadow_map);
        for (Buffer* b : {&globals_buffer, &sky_globals_buffer, &material_buffer, &quality_buffer,
                          &source_lighting_buffer, &lighting_buffer, &capture_buffer, &default_vertex_buffer})
            destroy(*b);
        if (raster_pipeline_layout != VK_NULL_HANDLE)
            d.vkDestroyPipelineLayout(device, raster_pipeline_layout, nullptr);
        raster_pipeline_layout = VK_NULL_HANDLE;
        if (material_pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(device, material_pool, nullptr);
        material_pool = VK_NULL_HANDLE;
        if (material_set_layout != VK_NULL_HANDLE) d.vkDestroyDescriptorSetLayout(device, material_set_layout, nullptr);
        material_set_layout = VK_NULL_HANDLE;
        for (auto& [key, sampler] : material_samplers)
            if (sampler != VK_NULL_HANDLE) d.vkDestroySampler(device, sampler, nullptr);
        material_samplers.clear();
        default_shadow_sampler = VK_NULL_HANDLE;
        // A failed save is logged and teardown goes on releasing everything.
        try {
            // Saved while the cache still exists, since it is destroyed just below.
            save_pipeline_cache();
        } catch (const std::exception& error) {
            SDL_Log("Vulkan cache save failed at teardown: %s", error.what());
        }
        if (timestamp_pool != VK_NULL_HANDLE) d.vkDestroyQueryPool(device, timestamp_pool, nullptr);
        if (pipeline_cache != VK_NULL_HANDLE) d.vkDestroyPipelineCache(device, pipeline_cache, nullptr);
        if (texture_sampler != VK_NULL_HANDLE) d.vkDestroySampler(device, texture_sampler, nullptr);
        if (frame_fence != VK_NULL_HANDLE) d.vkDestroyFence(device, frame_fence, nullptr);
        if (image_available != VK_NULL_HANDLE) d.vkDestroySemaphore(device, image_available, nullptr);
        if (command_pool != VK_NULL_HANDLE) d.vkDestroyCommandPool(device, command_pool, nullptr);
        timestamp_pool = VK_NULL_HANDLE;
        pipeline_cache = VK_NULL_HANDLE;
        // The dispatch's registered cache is cleared too, so it holds no destroyed handle.
        dispatch.registered_pipeline_cache = VK_NULL_HANDLE;
        texture_sampler = VK_NULL_HANDLE;
        frame_fence = VK_NULL_HANDLE;
        image_available = VK_NULL_HANDLE;
        command_pool = VK_NULL_HANDLE;
        frame_command = VK_NULL_HANDLE;
        // This is the last device call; every object created from the device has been released
        // above.
        d.vkDestroyDevice(device, nullptr);
    } else {
        raster_target.reset();
    }
    device = VK_NULL_HANDLE;
    // The surface and messenger belong to the instance, so they go before it.
    if (instance != VK_NULL_HANDLE) {
        if (surface != VK_NULL_HANDLE && d.vkDestroySurfaceKHR != nullptr)
            d.vkDestroySurfaceKHR(instance, surface, nullptr);
        if (messenger != VK_NULL_HANDLE && d.vkDestroyDebugUtilsMessengerEXT != nullptr)
            d.vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
        if (d.vkDestroyInstance != nullptr) d.vkDestroyInstance(instance, nullptr);
    }
    surface = VK_NULL_HANDLE;
    messenger = VK_NULL_HANDLE;
    instance = VK_NULL_HANDLE;
    // Unloaded last because every call above goes through this dispatch's pointers.
    unload_vulkan_library(dispatch);
}

}  // namespace vrel::rendering
