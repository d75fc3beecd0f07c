/*
 * Builds a standalone Vulkan 1.3 device for ray query tests and hands out buffers and sampled
 * images whose contents the tests control. The constructor creates an instance with the validation
 * layer and a messenger that counts validation errors. It takes the first physical device and its
 * first queue family with graphics and compute, and enables acceleration structure, ray query and
 * descriptor indexing features. buffer and image record every allocation in buffers_ and images_,
 * which the destructor releases before the device. image goes through filled_image and submit,
 * which waits for the queue, so each returned image is already filled and in shader-read layout,
 * and ray_context passes the same handles and features on to the ray tracing code.
 */
#include "ray_test_device.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace vrel::test {

namespace {

// Turns any result other than VK_SUCCESS into an exception whose text names the step and carries
// the numeric result code, such as "create device failed: " followed by the negative code.
void ok(VkResult result, const char* what) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
}

// The messenger also delivers warnings, but only error severity is counted and logged. user is the
// validation_errors counter passed as pUserData, and fetch_add keeps the count atomic whichever
// thread the callback runs on. Returning VK_FALSE lets the Vulkan call that raised the message
// carry on, as the debug utils extension requires of callbacks.
VKAPI_ATTR VkBool32 VKAPI_CALL count_errors(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
        static_cast<std::atomic<std::uint64_t>*>(user)->fetch_add(1);
        SDL_Log("Vulkan validation: %s", data != nullptr && data->pMessage != nullptr ? data->pMessage : "");
    }
    return VK_FALSE;
}

}  // namespace

RayTestDevice::RayTestDevice() {
    rendering::VulkanDispatchScope scope(dispatch);
    // Global functions such as vkCreateInstance are loaded first; the instance-level and
    // device-level tables are loaded only after their handles exist, further down.
    rendering::load_vulkan_global_functions(dispatch);
    const rendering::VulkanDispatch& d = dispatch;

    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.apiVersion = VK_API_VERSION_1_3;
    // The validation layer is required: if it is not installed, vkCreateInstance fails and ok
    // throws.
    const char* layer = "VK_LAYER_KHRONOS_validation";
    // The table's instance level includes the surface commands, so the surface extensions are on.
    std::uint32_t surface_count = 0;
    const char* const* surface = SDL_Vulkan_GetInstanceExtensions(&surface_count);
    if (surface == nullptr) throw std::runtime_error(SDL_GetError());
    // The surface extensions come from SDL; the debug utils extension is appended so the messenger
    // functions can be used.
    std::vector<const char*> extensions(surface, surface + surface_count);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    VkDebugUtilsMessengerCreateInfoEXT messenger_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger_info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = &count_errors;
    messenger_info.pUserData = &validation_errors;
    // Chaining messenger_info into the instance create info also reports problems raised inside
    // vkCreateInstance and vkDestroyInstance, which the separate messenger created below cannot
    // see.
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, &messenger_info};
    info.pApplicationInfo = &application;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    ok(d.vkCreateInstance(&info, nullptr, &instance), "create instance");
    rendering::load_vulkan_instance_functions(dispatch, instance);
    // vkCreateDebugUtilsMessengerEXT is an instance-level function, so this call needs the table
    // loaded on the line before.
    ok(d.vkCreateDebugUtilsMessengerEXT(instance, &messenger_info, nullptr, &messenger), "create messenger");

    std::uint32_t count = 0;
    // Two-call enumeration: the first call gets the count, the second fills a vector of that size.
    ok(d.vkEnumeratePhysicalDevices(instance, &count, nullptr), "count devices");
    std::vector<VkPhysicalDevice> devices(count);
    ok(d.vkEnumeratePhysicalDevices(instance, &count, devices.data()), "list devices");
    if (devices.empty()) throw std::runtime_error("no Vulkan device");
    // The first listed device is taken without checking it; if it lacks the ray query or
    // acceleration structure extensions or features, vkCreateDevice below returns an error and ok
    // throws.
    physical_device = devices.front();
    std::uint32_t families = 0;
    d.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> family_properties(families);
    d.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &families, family_properties.data());
    constexpr VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // Picks the lowest family index whose flags contain both graphics and compute; this one queue
    // serves every submit.
    for (std::uint32_t i = 0; i < families; ++i) {
        if ((family_properties[i].queueFlags & wanted) == wanted) {
            queue_family = i;
            break;
        }
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, queue_family, 1,
                                       &priority};
    // enabledExtensionCount below is the literal 4 and has to track this array's length. Deferred
    // host operations is a dependency of the acceleration structure extension.
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
                                       VK_KHR_RAY_QUERY_EXTENSION_NAME,
                                VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    // The feature structs form one pNext chain, v13 to v12 to acceleration to ray_query, all
    // locals that stay alive until vkCreateDevice returns.
    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    ray_query.rayQuery = VK_TRUE;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, &ray_query};
    acceleration.accelerationStructure = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &acceleration};
    v12.bufferDeviceAddress = VK_TRUE;
    // These three descriptor indexing features are the ones ray_context reports as
    // runtime_descriptor_array, sampled_image_nonuniform_indexing and
    // sampled_image_update_after_bind.
    v12.runtimeDescriptorArray = VK_TRUE;
    v12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    v12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, &v12};
    v13.maintenance4 = VK_TRUE;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &v13};
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = 4;
    device_info.ppEnabledExtensionNames = device_extensions;
    ok(d.vkCreateDevice(physical_device, &device_info, nullptr, &device), "create device");
    rendering::load_vulkan_device_functions(dispatch, device, true);
    // Queue index 0 of the chosen family, the only queue created.
    d.vkGetDeviceQueue(device, queue_family, 0, &queue);
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Command buffers may be reset one at a time, though submit still allocates and frees a fresh
    // one on each call.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family;
    ok(d.vkCreateCommandPool(device, &pool, nullptr, &command_pool), "create command pool");
}

// Waits for the device before destroying anything, then releases images, buffers, the pool and the
// device, and only then the messenger and the instance, so children go before their parents. The
// library is unloaded last, after the final call through dispatch.
RayTestDevice::~RayTestDevice() {
    rendering::VulkanDispatchScope scope(dispatch);
    const rendering::VulkanDispatch& d = dispatch;
    if (device != VK_NULL_HANDLE) {
        d.vkDeviceWaitIdle(device);
        for (const TestImage& image : images_) {
            d.vkDestroyImageView(device, image.view, nullptr);
            d.vkDestroyImage(device, image.image, nullptr);
            // Each memory block is freed after the object bound to it; freeing a mapped block also
            // unmaps it, so buffers need no vkUnmapMemory.
            d.vkFreeMemory(device, image.memory, nullptr);
        }
        for (const TestBuffer& buffer : buffers_) {
            d.vkDestroyBuffer(device, buffer.buffer, nullptr);
            d.vkFreeMemory(device, buffer.memory, nullptr);
        }
        d.vkDestroyCommandPool(device, command_pool, nullptr);
        d.vkDestroyDevice(device, nullptr);
    }
    if (messenger != VK_NULL_HANDLE) d.vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    if (instance != VK_NULL_HANDLE) d.vkDestroyInstance(instance, nullptr);
    rendering::unload_vulkan_library(dispatch);
}

// Returns the lowest index that is set in the allowed bit mask and has every wanted flag. With
// allowed = 0b0110 only types 1 and 2 are considered, and if neither has all wanted flags it
// throws.
std::uint32_t RayTestDevice::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const {
    VkPhysicalDeviceMemoryProperties properties{};
    dispatch.vkGetPhysicalDeviceMemoryProperties(physical_device, &properties);
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    throw std::runtime_error("no memory type");
}

TestBuffer RayTestDevice::buffer(const void* data, std::uint64_t bytes, VkBufferUsageFlags usage) {
    const rendering::VulkanDispatch& d = dispatch;
    TestBuffer result;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes;
    // The device address usage bit is always added, together with the device address allocate flag
    // below, because every buffer's address is queried at the end.
    info.usage = usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    ok(d.vkCreateBuffer(device, &info, nullptr, &result.buffer), "create buffer");
    VkMemoryRequirements requirements{};
    d.vkGetBufferMemoryRequirements(device, result.buffer, &requirements);
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &flags};
    allocate.allocationSize = requirements.size;
    // Host-visible coherent memory lets the memcpy below, and later writes through mapped, reach
    // the GPU without flushes; the block stays mapped until the destructor frees it.
    allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    ok(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate buffer");
    ok(d.vkBindBufferMemory(device, result.buffer, result.memory, 0), "bind buffer");
    ok(d.vkMapMemory(device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped), "map buffer");
    // With null data the contents stay uninitialised.
    if (data != nullptr) std::memcpy(result.mapped, data, bytes);
    VkBufferDeviceAddressInfo address{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    address.buffer = result.buffer;
    result.address = d.vkGetBufferDeviceAddress(device, &address);
    // Recorded for destruction; the copy returned to the caller shares the same handles, which the
    // destructor releases.
    buffers_.push_back(result);
    return result;
}

TestImage RayTestDevice::image(VkFormat format, std::uint32_t width, std::uint32_t height, VkClearColorValue colour) {
    // Clears the single mip level and layer while the image is in transfer destination layout,
    // which filled_image sets before it calls the fill.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return filled_image(format, width, height, [&](VkCommandBuffer command, VkImage image) {
        dispatch.vkCmdClearColorImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    });
}

TestImage RayTestDevice::image(VkFormat format, std::uint32_t width, std::uint32_t height, const void* texels,
                               std::uint64_t bytes) {
    // The staging buffer is tracked like any other and outlives the copy. The lambda captures by
    // reference, which works because filled_image runs it inside submit, and submit waits for the
    // queue before returning.
    const TestBuffer staging = buffer(texels, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    return filled_image(format, width, height, [&](VkCommandBuffer command, VkImage image) {
        VkBufferImageCopy region{};
        // Buffer row length and image height stay 0, so Vulkan reads the texels as tightly packed
        // rows of width by height; bytes has to cover that much for the format.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        dispatch.vkCmdCopyBufferToImage(command, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                        &region);
    });
}

// Creates a device-local, optimally tiled 2D image with one mip and one layer. In one blocking
// submit it records a change to transfer destination layout, the caller's fill, and a change to
// shader-read layout for compute shaders.
TestImage RayTestDevice::filled_image(VkFormat format, std::uint32_t width, std::uint32_t height,
                                      const std::function<void(VkCommandBuffer, VkImage)>& fill) {
    const rendering::VulkanDispatch& d = dispatch;
    TestImage result;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ok(d.vkCreateImage(device, &info, nullptr, &result.image), "create image");
    VkMemoryRequirements requirements{};
    d.vkGetImageMemoryRequirements(device, result.image, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    ok(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate image");
    ok(d.vkBindImageMemory(device, result.image, result.memory, 0), "bind image");
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = result.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ok(d.vkCreateImageView(device, &view, nullptr, &result.view), "create view");
    submit([&](VkCommandBuffer command) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = result.image;
        barrier.subresourceRange = view.subresourceRange;
        // Starting from the undefined layout lets the driver discard prior contents; nothing
        // written before fill is kept.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        fill(command, result.image);
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // The second barrier makes the transfer writes visible to shader reads in the compute
        // shader stage.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
    });
    images_.push_back(result);
    return result;
}

// Blocking one-shot submission: body is recorded into a fresh primary command buffer, submitted
// without a fence, the whole queue is waited on, then the buffer is freed. Callers can read
// results or reuse resources as soon as it returns.
void RayTestDevice::submit(const std::function<void(VkCommandBuffer)>& body) {
    const rendering::VulkanDispatch& d = dispatch;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer command = VK_NULL_HANDLE;
    ok(d.vkAllocateCommandBuffers(device, &allocate, &command), "allocate command");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ok(d.vkBeginCommandBuffer(command, &begin), "begin command");
    body(command);
    ok(d.vkEndCommandBuffer(command), "end command");
    VkSubmitInfo submit_info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit_info.commandBufferCount = 1;
    submit_info.pCommandBuffers = &command;
    ok(d.vkQueueSubmit(queue, 1, &submit_info, VK_NULL_HANDLE), "submit");
    ok(d.vkQueueWaitIdle(queue), "wait");
    d.vkFreeCommandBuffers(device, command_pool, 1, &command);
}

// The context gets copies of the handles, not ownership; they stay valid only while this
// RayTestDevice lives, since its destructor destroys them.
rendering::RayTracingContext RayTestDevice::ray_context() const {
    rendering::RayTracingContext c;
    c.physical_device = physical_device;
    c.device = device;
    c.queue = queue;
    c.queue_family = queue_family;
    c.command_pool = command_pool;
    c.buffer_device_address = c.acceleration_structure = c.ray_query = c.runtime_descriptor_array =
        c.sampled_image_nonuniform_indexing = true;
    c.sampled_image_update_after_bind = true;
    return c;
}

}  // namespace vrel::test
