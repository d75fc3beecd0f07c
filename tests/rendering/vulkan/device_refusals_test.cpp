// The device and surface the scene refuses, on lavapipe with the validation
// layer: a device without one of its three required features is no device at
// all (the unavailable error, so the run can fall back to another renderer),
// and a capture on a surface whose images cannot be copied is refused before
// an image is acquired.

#include "refusal_support.hpp"
#include "rendering/vulkan/vulkan_unavailable_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

// The feature the next scene's device is said to lack.
enum class Stripped { independent_blend, extended_dynamic_state, demote_to_helper };
// Read by fewer_features on every query. Tests set it before installing the hook to choose which
// feature disappears.
Stripped stripped = Stripped::independent_blend;
PFN_vkGetPhysicalDeviceFeatures2 real_features = nullptr;

// Fills the structure through the real query, then clears one feature. Independent blend sits in
// the core feature block; the other two are found by walking the pNext chain for the
// extended-dynamic-state and Vulkan 1.3 structures. If a structure is not in the caller's chain,
// nothing is cleared for that case.
VKAPI_ATTR void VKAPI_CALL fewer_features(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features) {
    real_features(device, features);
    if (stripped == Stripped::independent_blend) features->features.independentBlend = VK_FALSE;
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next != nullptr; next = next->pNext) {
        if (stripped == Stripped::extended_dynamic_state &&
            next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT)
            reinterpret_cast<VkPhysicalDeviceExtendedDynamicStateFeaturesEXT*>(next)->extendedDynamicState = VK_FALSE;
        if (stripped == Stripped::demote_to_helper &&
            next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES)
            reinterpret_cast<VkPhysicalDeviceVulkan13Features*>(next)->shaderDemoteToHelperInvocation = VK_FALSE;
    }
}

// Runs when the scene loads its instance functions. It saves the real features query and replaces
// it, so device selection sees the reduced feature set.
void strip_feature(VulkanDispatch& dispatch) {
    real_features = dispatch.vkGetPhysicalDeviceFeatures2;
    dispatch.vkGetPhysicalDeviceFeatures2 = &fewer_features;
}

PFN_vkAcquireNextImageKHR real_acquire = nullptr;
std::size_t acquisitions = 0;
// Counts image acquisitions and forwards each one to the saved real function.
VKAPI_ATTR VkResult VKAPI_CALL counted_acquire(VkDevice device, VkSwapchainKHR swapchain, std::uint64_t timeout,
                                               VkSemaphore semaphore, VkFence fence, std::uint32_t* index) {
    ++acquisitions;
    return real_acquire(device, swapchain, timeout, semaphore, fence, index);
}

class DeviceRefusals : public test::CheckedVulkanScene {
protected:
    // The hook is cleared before the base TearDown as well, in case a case threw before its own
    // reset at 369.
    void TearDown() override {
        vulkan_instance_functions_hook = nullptr;
        CheckedVulkanScene::TearDown();
    }
};

TEST_F(DeviceRefusals, ADeviceLackingARequiredFeatureIsUnavailable) {
    struct Case {
        const char* name;
        Stripped feature;
    };
    const Case cases[] = {
        {"no independent blend", Stripped::independent_blend},
        {"no extended dynamic state", Stripped::extended_dynamic_state},
        {"no demotion to helper invocations", Stripped::demote_to_helper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stripped = c.feature;
        vulkan_instance_functions_hook = &strip_feature;
        std::string message = "no error";
        try {
            // The scene is built only to see whether its constructor throws. The hook is already
            // set, so device selection runs against the stripped features.
            VulkanScene lacking(window, false, 0, false);
        } catch (const VulkanUnavailableError& error) {
            message = error.what();
        }
        // The hook is cleared right after each attempt, so the fixture's scene and the next case
        // load their instance functions normally.
        vulkan_instance_functions_hook = nullptr;
        // Each of the three missing features produces the same message, which names all three
        // required features.
        EXPECT_EQ(message,
                  "No Vulkan 1.3 graphics/compute/presentation device with independentBlend, extendedDynamicState and "
                  "shaderDemoteToHelperInvocation");
    }
    // The fixture's own scene still draws on the same window.
    TriangleScene triangles(1, false);
    // The fixture's scene was created before any hook was set, so its device is unaffected by the
    // refused constructions.
    scene->prepare_scene(triangles.scene);
    EXPECT_TRUE(scene->draw(triangles.frame(), {}));
}

TEST_F(DeviceRefusals, ACaptureTheSurfaceCannotCopyIsRefusedBeforeAcquisition) {
    TriangleScene triangles(1, false);
    scene->prepare_scene(triangles.scene);
    ASSERT_TRUE(scene->draw(triangles.frame(), {}));
    // The file is removed first, so the check at 394 shows that this draw created nothing,
    // whatever earlier runs left behind.
    const std::filesystem::path capture = std::filesystem::path(::testing::TempDir()) / "vrel-refused-capture.ppm";
    std::filesystem::remove(capture);
    real_acquire = impl->dispatch.vkAcquireNextImageKHR;
    impl->dispatch.vkAcquireNextImageKHR = counted_acquire;
    acquisitions = 0;
    // Makes the scene treat the surface as one whose images cannot be copied, without changing the
    // device.
    impl->capture_supported = false;
    EXPECT_EQ(refusal([&] { scene->draw(triangles.frame(), capture); }),
              "Surface does not support framebuffer capture");
    // No acquisition and no held image means the refusal came before vkAcquireNextImageKHR, so no
    // swapchain image is left acquired.
    EXPECT_EQ(acquisitions, 0u);
    EXPECT_FALSE(impl->held_image.has_value());
    EXPECT_FALSE(std::filesystem::exists(capture));
    impl->capture_supported = true;
    EXPECT_TRUE(scene->draw(triangles.frame(), {})) << "the next frame draws";
    // The real acquire is restored only after the follow-up draw, so that draw's acquisition also
    // goes through the counter.
    impl->dispatch.vkAcquireNextImageKHR = real_acquire;
}

}  // namespace
}  // namespace vrel::rendering
