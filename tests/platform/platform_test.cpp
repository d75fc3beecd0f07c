// The display path every windowed test relies on: an SDL3 window with an
// OpenGL 2.1 context on llvmpipe, and a Vulkan 1.3 instance and device on
// lavapipe with ray queries. A broken path fails here; nothing is skipped.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fixture that starts a fresh SDL video subsystem for each test against the X display named by
// DISPLAY.
class SdlVideo : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing display fails the test rather than skipping it.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the private Xvfb did not provide a display";
        // SDL3's SDL_Init returns a bool that is true on success, so a failure reports
        // SDL_GetError.
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    // gtest runs TearDown even after a failed SetUp assertion, so each SDL_Init attempt is matched
    // by one SDL_Quit.
    void TearDown() override { SDL_Quit(); }
};

TEST_F(SdlVideo, OpenGl21ContextRunsOnLlvmpipe) {
    // Asks for a 2.1 context; the driver may return a newer compatible version, which the version
    // check below accepts.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // A context needs a window, but a hidden one keeps anything from being shown.
    SDL_Window* window = SDL_CreateWindow("platform", 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();

    // glGetString is looked up through SDL, so the test needs no direct link to an OpenGL library;
    // the context created just above is current.
    auto get_string = reinterpret_cast<const GLubyte* (*)(GLenum)>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(get_string, nullptr);
    const std::string renderer = reinterpret_cast<const char*>(get_string(GL_RENDERER));
    const std::string version = reinterpret_cast<const char*>(get_string(GL_VERSION));
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2) << version;
    // Folds the version into one number, so 4.5 gives 45 and 2.1 gives 21, and anything at or
    // above 2.1 passes.
    EXPECT_GE(major * 10 + minor, 21) << version;

    SDL_GL_DestroyContext(context);
    SDL_DestroyWindow(window);
}

// Walks the whole Vulkan bring-up: loader, instance with SDL's surface extensions, lavapipe
// selection, extension check, and creation of a device with ray-query features.
TEST_F(SdlVideo, Vulkan13DeviceOnLavapipeOffersRayQueries) {
    // nullptr makes SDL load the platform's default Vulkan loader.
    ASSERT_TRUE(SDL_Vulkan_LoadLibrary(nullptr)) << SDL_GetError();
    // Every Vulkan command in this test is resolved through this pointer, so nothing links the
    // loader statically.
    auto get_instance_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    ASSERT_NE(get_instance_proc, nullptr) << SDL_GetError();
    auto create_instance =
        reinterpret_cast<PFN_vkCreateInstance>(get_instance_proc(VK_NULL_HANDLE, "vkCreateInstance"));
    ASSERT_NE(create_instance, nullptr);

    Uint32 surface_extension_count = 0;
    // These are the instance extensions SDL needs for window surfaces; they are enabled exactly as
    // SDL reports them.
    const char* const* surface_extensions = SDL_Vulkan_GetInstanceExtensions(&surface_extension_count);
    ASSERT_NE(surface_extensions, nullptr) << SDL_GetError();

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "platform";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    instance_info.enabledExtensionCount = surface_extension_count;
    instance_info.ppEnabledExtensionNames = surface_extensions;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(create_instance(&instance_info, nullptr, &instance), VK_SUCCESS);

// Declares a local function pointer named after each command and asserts it resolved. ASSERT_NE
// returns from the test on failure, so later lines never call through a null pointer.
#define VREL_LOAD(name) auto name = reinterpret_cast<PFN_##name>(get_instance_proc(instance, #name)); ASSERT_NE(name, nullptr)
    VREL_LOAD(vkEnumeratePhysicalDevices);
    VREL_LOAD(vkGetPhysicalDeviceProperties);
    VREL_LOAD(vkEnumerateDeviceExtensionProperties);
    VREL_LOAD(vkGetPhysicalDeviceQueueFamilyProperties);
    VREL_LOAD(vkCreateDevice);
    VREL_LOAD(vkGetDeviceProcAddr);
    VREL_LOAD(vkDestroyInstance);
#undef VREL_LOAD

    // Two-call enumeration: the first call gets the count, the second fills the sized vector.
    Uint32 count = 0;
    ASSERT_EQ(vkEnumeratePhysicalDevices(instance, &count, nullptr), VK_SUCCESS);
    std::vector<VkPhysicalDevice> devices(count);
    ASSERT_EQ(vkEnumeratePhysicalDevices(instance, &count, devices.data()), VK_SUCCESS);

    VkPhysicalDevice lavapipe = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    // Takes the first CPU-type device whose name contains llvmpipe. properties still holds that
    // device's data after the break and feeds the version check and the messages.
    for (VkPhysicalDevice device : devices) {
        vkGetPhysicalDeviceProperties(device, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
            std::string(properties.deviceName).find("llvmpipe") != std::string::npos) {
            lavapipe = device;
            break;
        }
    }
    ASSERT_NE(lavapipe, VK_NULL_HANDLE) << "no lavapipe device among " << count << " devices";
    EXPECT_GE(properties.apiVersion, VK_API_VERSION_1_3) << properties.deviceName;

    Uint32 extension_count = 0;
    vkEnumerateDeviceExtensionProperties(lavapipe, nullptr, &extension_count, nullptr);
    std::vector<VkExtensionProperties> extensions(extension_count);
    vkEnumerateDeviceExtensionProperties(lavapipe, nullptr, &extension_count, extensions.data());
    auto has = [&](const char* name) {
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const VkExtensionProperties& e) { return std::string(e.extensionName) == name; });
    };
    // The swapchain plus the ray-query set. Acceleration structures depend on deferred host
    // operations, so all four are checked here and then enabled on the device.
    const char* wanted[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
                            VK_KHR_RAY_QUERY_EXTENSION_NAME, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    for (const char* name : wanted) ASSERT_TRUE(has(name)) << name << " missing on " << properties.deviceName;

    Uint32 family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(lavapipe, &family_count, nullptr);
    // Only the count is checked; the queue below always uses family 0.
    ASSERT_GT(family_count, 0u);

    // The feature structs are chained device_info to features12 to acceleration to ray_query
    // through pNext. vkCreateDevice fails if lavapipe lacks any feature set to VK_TRUE.
    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    ray_query.rayQuery = VK_TRUE;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    acceleration.accelerationStructure = VK_TRUE;
    acceleration.pNext = &ray_query;
    VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    features12.bufferDeviceAddress = VK_TRUE;
    features12.runtimeDescriptorArray = VK_TRUE;
    features12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    features12.pNext = &acceleration;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = 0;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = &features12;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue;
    device_info.enabledExtensionCount = static_cast<Uint32>(std::size(wanted));
    device_info.ppEnabledExtensionNames = wanted;
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDevice(lavapipe, &device_info, nullptr, &device), VK_SUCCESS);
    // vkDestroyDevice is a device-level command, so it can be resolved only once the device
    // exists.
    auto destroy_device = reinterpret_cast<PFN_vkDestroyDevice>(vkGetDeviceProcAddr(device, "vkDestroyDevice"));
    ASSERT_NE(destroy_device, nullptr);
    // Teardown runs in reverse order of creation: device, then instance, then the loader library.
    destroy_device(device, nullptr);
    vkDestroyInstance(instance, nullptr);
    SDL_Vulkan_UnloadLibrary();
}

}  // namespace
