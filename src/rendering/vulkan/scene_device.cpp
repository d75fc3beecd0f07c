/*
 * Picks a physical device, creates the logical device and queues, and records what the device
 * supports. For each device, one Candidate and one DeviceFacts are kept in the same order, so the
 * index returned by choose_device also selects the candidate. Extensions, queue families and
 * features are read only as far as the previous test allows: Vulkan 1.3, then swapchain, then a
 * usable family. The device is created with a pNext feature chain; the ray-tracing structures join
 * it only when ray tracing is enabled. After creation, the device functions, queues, mip support,
 * shader modules, pipeline cache and optional timestamp pool are set up in that order.
 */
#include "rendering/vulkan/device_choice.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace vrel::rendering {

namespace {

// The pNext pointers point into this same object, so copying is deleted; a copy would still point
// at the original's members.
struct FeatureChain {
    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic_state{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};

    FeatureChain() {
        features.pNext = &v13;
        v13.pNext = &v12;
        v12.pNext = &dynamic_state;
        dynamic_state.pNext = &acceleration;
        acceleration.pNext = &ray_query;
    }
    FeatureChain(const FeatureChain&) = delete;
    FeatureChain& operator=(const FeatureChain&) = delete;
};

// Uses the usual two calls, one to ask for the count and one to fill the array; names are copied
// out of the fixed-size extensionName fields.
std::vector<std::string> device_extensions(VkPhysicalDevice device) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    std::uint32_t count = 0;
    check_availability(d.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr),
                       "enumerate device extensions");
    std::vector<VkExtensionProperties> properties(count);
    check_availability(d.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, properties.data()),
                       "read device extensions");
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) names.emplace_back(properties[i].extensionName);
    return names;
}

// A linear scan for an exact match of the extension name.
bool has(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Holds the extra values read for one device that DeviceFacts does not carry; they are copied into
// Impl only for the chosen device.
struct Candidate {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    DeviceFacts facts;
    QueueFamilyChoice families;
    bool maintenance4 = false;
    bool sampler_anisotropy = false;
    bool update_after_bind = false;
    bool bc = false;
    float max_anisotropy = 1.0f;
};

}  // namespace

void VulkanScene::Impl::create_device() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    std::uint32_t count = 0;
    check_availability(d.vkEnumeratePhysicalDevices(instance, &count, nullptr), "enumerate devices");
    std::vector<VkPhysicalDevice> devices(count);
    check_availability(d.vkEnumeratePhysicalDevices(instance, &count, devices.data()), "read devices");
    // The second call may report fewer devices than the first, so the vector is trimmed to the
    // count returned.
    devices.resize(count);

    std::vector<Candidate> candidates;
    std::vector<DeviceFacts> facts;
    for (VkPhysicalDevice device : devices) {
        Candidate c;
        c.device = device;
        VkPhysicalDeviceProperties properties{};
        d.vkGetPhysicalDeviceProperties(device, &properties);
        c.facts.api_version = properties.apiVersion;
        c.facts.discrete = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        c.max_anisotropy = properties.limits.maxSamplerAnisotropy;
        // A device below 1.3 is still recorded, with default facts, so the indices of facts and
        // candidates stay aligned with devices.
        if (properties.apiVersion >= VK_API_VERSION_1_3) {
            const std::vector<std::string> extensions = device_extensions(device);
            c.facts.swapchain = has(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
            if (c.facts.swapchain) {
                std::uint32_t family_count = 0;
                d.vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, nullptr);
                std::vector<VkQueueFamilyProperties> family_properties(family_count);
                d.vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, family_properties.data());
                std::vector<QueueFamilyFacts> families(family_count);
                for (std::uint32_t i = 0; i < family_count; ++i) {
                    families[i].queue_count = family_properties[i].queueCount;
                    families[i].graphics = (family_properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
                    families[i].compute = (family_properties[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0;
                    VkBool32 present = VK_FALSE;
                    // Presentation support is queried only for families that have queues; families
                    // without queues count as not presenting.
                    if (families[i].queue_count != 0)
                        check_availability(d.vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &present),
                                           "query presentation support");
                    families[i].present = present == VK_TRUE;
                    // The walk ends at the first family that serves both.
                    if (families[i].queue_count != 0 && families[i].graphics && families[i].compute &&
                        families[i].present) {
                        // Truncating the list means choose_queue_families only sees families up to
                        // the first one that serves graphics, compute and presentation.
                        families.resize(i + 1);
                        break;
                    }
                }
                const auto choice = choose_queue_families(families);
                c.facts.usable_families = choice.has_value();
                if (choice) c.families = *choice;
            }
            if (c.facts.usable_families) {
                FeatureChain chain;
                d.vkGetPhysicalDeviceFeatures2(device, &chain.features);
                // These are the three features the device must have, the same three named in the
                // error thrown when no device qualifies.
                c.facts.required_features = chain.features.features.independentBlend &&
                                            chain.dynamic_state.extendedDynamicState &&
                                            chain.v13.shaderDemoteToHelperInvocation;
                // Ray tracing needs all three extensions and the feature bits that the device is
                // later created with when ray tracing is enabled.
                c.facts.ray_tracing = has(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
                                      has(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME) &&
                                      has(extensions, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME) &&
                                      chain.v13.maintenance4 && chain.v12.bufferDeviceAddress &&
                                      chain.v12.runtimeDescriptorArray &&
                                      chain.v12.shaderSampledImageArrayNonUniformIndexing &&
                                      chain.acceleration.accelerationStructure && chain.ray_query.rayQuery;
                c.maintenance4 = chain.v13.maintenance4;
                c.sampler_anisotropy = chain.features.features.samplerAnisotropy;
                c.update_after_bind = chain.v12.descriptorBindingSampledImageUpdateAfterBind;
                c.bc = chain.features.features.textureCompressionBC;
            }
        }
        facts.push_back(c.facts);
        candidates.push_back(c);
    }
    const auto chosen = choose_device(facts);
    if (!chosen)
        throw VulkanUnavailableError(
            "No Vulkan 1.3 graphics/compute/presentation device with independentBlend, extendedDynamicState and "
            "shaderDemoteToHelperInvocation");
    const Candidate& c = candidates[*chosen];
    physical_device = c.device;
    graphics_family = c.families.graphics;
    present_family = c.families.present;
    maintenance4 = c.maintenance4;
    sampler_anisotropy = c.sampler_anisotropy;
    texture_compression_bc = c.bc;
    max_sampler_anisotropy = c.max_anisotropy;

    for (std::size_t i = 0; i < texture_formats.size(); ++i) {
        VkFormatProperties properties{};
        d.vkGetPhysicalDeviceFormatProperties(physical_device, texture_formats[i].format, &properties);
        texture_format_features[i] = properties.optimalTilingFeatures;
    }

    diagnostics.rt_supported = c.facts.ray_tracing;
    // Ray-tracing features are enabled only when the device has them and ray tracing is either
    // requested or being queried; otherwise rt_supported is only reported.
    ray_tracing_features = c.facts.ray_tracing && (diagnostics.rt_requested != 0 || capability_query);
    // Update-after-bind is used only together with ray tracing, since only the ray set's texture
    // array uses it.
    sampled_image_update_after_bind = ray_tracing_features && c.update_after_bind;

    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &driver};
    d.vkGetPhysicalDeviceProperties2(physical_device, &properties2);
    const VkPhysicalDeviceProperties& properties = properties2.properties;
    diagnostics.device_name = properties.deviceName;
    diagnostics.driver_name = driver.driverName;
    diagnostics.driver_info = driver.driverInfo;
    diagnostics.vendor_id = properties.vendorID;
    diagnostics.device_id = properties.deviceID;
    diagnostics.api_version = properties.apiVersion;
    diagnostics.driver_version = properties.driverVersion;
    timestamp_period = properties.limits.timestampPeriod;
    {
        std::uint32_t family_count = 0;
        d.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        d.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
        // A graphics_family outside the family list gives 0 valid bits, which later means no
        // timestamp pool is made.
        timestamp_valid_bits = graphics_family < family_count ? families[graphics_family].timestampValidBits : 0;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queues[2]{};
    std::uint32_t queue_count = 1;
    queues[0] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, graphics_family, 1, &priority};
    // Vulkan does not allow one queue family in two create infos, so a second entry is added only
    // when presentation uses another family.
    if (present_family != graphics_family) {
        queues[1] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, present_family, 1, &priority};
        queue_count = 2;
    }
    std::vector<const char*> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    if (ray_tracing_features) {
        extensions.push_back(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
        extensions.push_back(VK_KHR_RAY_QUERY_EXTENSION_NAME);
        extensions.push_back(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    }
    VkPhysicalDeviceFeatures enabled{};
    enabled.independentBlend = VK_TRUE;
    enabled.samplerAnisotropy = sampler_anisotropy ? VK_TRUE : VK_FALSE;
    enabled.textureCompressionBC = texture_compression_bc ? VK_TRUE : VK_FALSE;
    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    ray_query.rayQuery = VK_TRUE;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, &ray_query};
    acceleration.accelerationStructure = VK_TRUE;
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic_state{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT,
        ray_tracing_features ? static_cast<void*>(&acceleration) : nullptr};
    dynamic_state.extendedDynamicState = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &dynamic_state};
    // Each optional feature is enabled only if it was found on the chosen device or is needed by
    // ray tracing, which already required it on that device.
    v12.descriptorBindingSampledImageUpdateAfterBind = sampled_image_update_after_bind ? VK_TRUE : VK_FALSE;
    v12.bufferDeviceAddress = ray_tracing_features ? VK_TRUE : VK_FALSE;
    v12.runtimeDescriptorArray = ray_tracing_features ? VK_TRUE : VK_FALSE;
    v12.shaderSampledImageArrayNonUniformIndexing = ray_tracing_features ? VK_TRUE : VK_FALSE;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, &v12};
    v13.shaderDemoteToHelperInvocation = VK_TRUE;
    v13.maintenance4 = maintenance4 ? VK_TRUE : VK_FALSE;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &v13};
    info.queueCreateInfoCount = queue_count;
    info.pQueueCreateInfos = queues;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &enabled;
    check_availability(d.vkCreateDevice(physical_device, &info, nullptr, &device), "create Vulkan device");

    // The dispatch is read again after loading, so the device-level calls below use the loaded
    // device functions.
    load_vulkan_device_functions(dispatch, device, ray_tracing_features);
    const VulkanDispatch& dd = *vrel_active_vulkan_dispatch;
    dd.vkGetDeviceQueue(device, graphics_family, 0, &graphics_queue);
    dd.vkGetDeviceQueue(device, present_family, 0, &present_queue);

    const VkFormatFeatureFlags rgba8 = texture_format_features[0];
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (rgba8 & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    VkImageFormatProperties limits{};
    // The mip query uses the same usage that source images will have; TRANSFER_SRC is included
    // only when the format supports it.
    const VkResult mip_query = dd.vkGetPhysicalDeviceImageFormatProperties(
        physical_device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &limits);
    // An unsupported format is not an error and only turns source_mipmaps off; every other failure
    // is checked.
    if (mip_query != VK_ERROR_FORMAT_NOT_SUPPORTED)
        check_availability(mip_query, "query selected device source mip support");
    // Source mipmaps need a successful query, at least 2 mip levels and a sampled image format.
    source_mipmaps =
        mip_query == VK_SUCCESS && limits.maxMipLevels >= 2 && (rgba8 & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;

    read_shader_modules();
    create_pipeline_cache();

    if (timestamp_valid_bits != 0) {
        VkQueryPoolCreateInfo pool{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        pool.queryType = VK_QUERY_TYPE_TIMESTAMP;
        // The pool holds three timestamp queries and is made only when the graphics family has
        // valid timestamp bits.
        pool.queryCount = 3;
        check(dd.vkCreateQueryPool(device, &pool, nullptr, &timestamp_pool), "create GPU timestamp pool");
        diagnostics.gpu_timing_available = true;
    }
}

}  // namespace vrel::rendering
