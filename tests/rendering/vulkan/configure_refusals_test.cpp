// Graphics settings the scene cannot apply and a drawable of no size, on
// lavapipe with the validation layer: a minimised drawable (given through
// the drawable-size hook, since the suite's display keeps every window's
// size) refuses settings and preparation and draws nothing until it has a
// size again; a failure while the settings are applied restores the previous
// settings, capabilities and resolution and recreates the swapchain on the
// next frame.

#include "refusal_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

// The size the drawable-size hook reports. SetUp resets it to 320 x 240 so that every test starts
// with a sized drawable, and tests set a zero or negative dimension to stand for a minimised
// window.
int drawable_width = 320;
int drawable_height = 240;
// The scene's real entry points, saved before the wrappers replace them. The wrappers forward to
// these, and TearDown puts all four back.
PFN_vkWaitForFences real_wait_for_fences = nullptr;
PFN_vkQueueSubmit real_queue_submit = nullptr;
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR real_surface_capabilities = nullptr;
PFN_vkCreateSwapchainKHR real_create_swapchain = nullptr;
// Calls seen by the counting wrappers. Each test zeroes a counter just before the step it
// measures, so the count covers only that step.
std::size_t fence_waits = 0;
std::size_t submissions = 0;

// Replaces the window's own size with the two globals and returns true on every call. This is the
// only way to fake a minimised drawable, because the suite's display keeps every window's size.
bool given_drawable(SDL_Window*, int* width, int* height) {
    *width = drawable_width;
    *height = drawable_height;
    return true;
}

// Counts each fence wait, then forwards it unchanged. A count of zero after a refused configure
// shows that the refusal came before any wait on the GPU.
VKAPI_ATTR VkResult VKAPI_CALL counted_wait(VkDevice device, std::uint32_t count, const VkFence* fences, VkBool32 all,
                                            std::uint64_t timeout) {
    ++fence_waits;
    return real_wait_for_fences(device, count, fences, all, timeout);
}

// Counts each queue submission, then forwards it. Frames dropped while the drawable is minimised
// must leave this count at zero.
VKAPI_ATTR VkResult VKAPI_CALL counted_submit(VkQueue queue, std::uint32_t count, const VkSubmitInfo* submits,
                                              VkFence fence) {
    ++submissions;
    return real_queue_submit(queue, count, submits, fence);
}

// Runs the real query first, then overwrites currentExtent with 0 x 0 and keeps the driver's
// result code. Configuration therefore finds a surface with no extent even though the query
// succeeded.
VKAPI_ATTR VkResult VKAPI_CALL zero_extent_surface(VkPhysicalDevice device, VkSurfaceKHR surface,
                                                   VkSurfaceCapabilitiesKHR* capabilities) {
    const VkResult result = real_surface_capabilities(device, surface, capabilities);
    capabilities->currentExtent = {0, 0};
    return result;
}

// Refuses every swapchain creation with VK_ERROR_OUT_OF_HOST_MEMORY, whose value -1 appears in the
// expected message "create swapchain: Vulkan result -1".
VKAPI_ATTR VkResult VKAPI_CALL failing_swapchain(VkDevice, const VkSwapchainCreateInfoKHR*,
                                                 const VkAllocationCallbacks*, VkSwapchainKHR*) {
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

class ConfigureRefusals : public test::CheckedVulkanScene {
protected:
    void SetUp() override {
        drawable_width = 320;
        drawable_height = 240;
        // The hook is installed before the base SetUp runs, so everything that SetUp does already
        // sees the given 320 x 240.
        vulkan_drawable_size_hook = given_drawable;
        CheckedVulkanScene::SetUp();
        // Only the fence wait and the queue submit are wrapped for the whole test. The surface
        // query and swapchain creation are only saved here; individual cases replace them and
        // restore them afterwards.
        VulkanDispatch& d = impl->dispatch;
        real_wait_for_fences = d.vkWaitForFences;
        real_queue_submit = d.vkQueueSubmit;
        real_surface_capabilities = d.vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
        real_create_swapchain = d.vkCreateSwapchainKHR;
        d.vkWaitForFences = counted_wait;
        d.vkQueueSubmit = counted_submit;
    }
    void TearDown() override {
        // impl can be null when the base SetUp failed. The real functions go back before the base
        // TearDown, so destroying the scene goes through the driver and not through the wrappers.
        if (impl != nullptr) {
            VulkanDispatch& d = impl->dispatch;
            d.vkWaitForFences = real_wait_for_fences;
            d.vkQueueSubmit = real_queue_submit;
            d.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = real_surface_capabilities;
            d.vkCreateSwapchainKHR = real_create_swapchain;
        }
        CheckedVulkanScene::TearDown();
        // The hook is cleared only after teardown, so teardown still sees the given size, and
        // later suites get the real window size.
        vulkan_drawable_size_hook = nullptr;
    }
};

// What a refused configuration must leave as it was.
struct Kept {
    quality::GraphicSettings settings;
    quality::Preset requested;
    quality::Preset effective;
    std::uint32_t samples;
    bool pbr;
    std::uint32_t fallbacks;
    quality::Preset configured;
    std::uint32_t sample_counts;
    bool capability_fxaa;

    // Reads the stored settings, the settings in effect, the configured preset and the surface
    // capabilities at construction time. Later changes to impl do not alter the copy.
    explicit Kept(const VulkanScene::Impl& impl)
        : settings(impl.graphic_settings),
          requested(impl.graphics_in_effect.requested_preset),
          effective(impl.graphics_in_effect.effective_preset),
          samples(impl.graphics_in_effect.samples),
          pbr(impl.graphics_in_effect.pbr),
          fallbacks(impl.graphics_in_effect.fallbacks),
          configured(impl.configured_graphics.requested_preset),
          sample_counts(impl.capabilities.sample_counts),
          capability_fxaa(impl.capabilities.fxaa) {}
    // The defaulted comparison checks every field member by member, so a change to any one of them
    // makes Kept(*impl) == before false.
    bool operator==(const Kept&) const = default;
};

TEST_F(ConfigureRefusals, AMinimisedDrawableRefusesSettingsAndPreparationAndDrawsNothing) {
    TriangleScene triangles(2, false);
    scene->prepare_scene(triangles.scene);
    scene->configure_graphics(quality::GraphicSettings{});
    ASSERT_TRUE(scene->draw(triangles.frame(), {}));
    // The snapshot is taken after a successful draw, so before holds settings that were actually
    // applied and the swapchain already exists.
    const Kept before(*impl);
    const VkSwapchainKHR swapchain = impl->swapchain;

    // The cases are zero width, zero height, and both dimensions negative. Each must give the same
    // refusal, so any of these sizes counts as minimised.
    for (const auto& [width, height] : {std::pair{0, 240}, std::pair{320, 0}, std::pair{-1, -1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        drawable_width = width;
        drawable_height = height;
        fence_waits = 0;
        quality::GraphicSettings enhanced;
        enhanced.preset = quality::Preset::enhanced;
        EXPECT_EQ(refusal([&] { scene->configure_graphics(enhanced); }),
                  "Cannot prepare Vulkan graphics settings while the drawable is minimized");
        EXPECT_EQ(fence_waits, 0u) << "refused before waiting";
        // A refused call leaves settings, capabilities and resolution as they were, and does not
        // mark the swapchain dirty.
        EXPECT_TRUE(Kept(*impl) == before);
        EXPECT_EQ(impl->swapchain, swapchain);
        EXPECT_FALSE(impl->swapchain_dirty);
    }

    // Minimised: every frame is dropped without a submission, the swapchain kept.
    drawable_width = 0;
    drawable_height = 0;
    // While minimised, resize marks the swapchain dirty but keeps the old handle. The check at 230
    // confirms the handle is unchanged after the dropped frames.
    scene->resize();
    EXPECT_TRUE(impl->swapchain_dirty);
    submissions = 0;
    // draw returns false for a dropped frame, and it does so on every frame while the size is
    // zero, not just the first.
    EXPECT_FALSE(scene->draw(triangles.frame(), {}));
    EXPECT_FALSE(scene->draw(triangles.frame(), {}));
    EXPECT_EQ(submissions, 0u);
    EXPECT_EQ(impl->swapchain, swapchain);
    // Restored: the next frame recreates the swapchain and draws.
    drawable_width = 320;
    drawable_height = 240;
    // With the size back, the first draw recreates the swapchain and submits exactly once, which
    // clears the dirty flag.
    scene->resize();
    EXPECT_TRUE(scene->draw(triangles.frame(), {}));
    EXPECT_EQ(submissions, 1u);
    EXPECT_FALSE(impl->swapchain_dirty);
}

TEST_F(ConfigureRefusals, PreparationOnAMinimisedDrawableIsRefusedForGood) {
    TriangleScene triangles(2, false);
    drawable_width = 0;
    // Only the width is zero here, and that alone is enough to refuse preparation.
    EXPECT_EQ(refusal([&] { scene->prepare_scene(triangles.scene); }),
              "Cannot prepare Vulkan source while the drawable is minimized");
    drawable_width = 320;
    // The second attempt, made after the size is restored, is refused as already prepared. A
    // preparation refused while minimised therefore cannot simply be retried.
    EXPECT_EQ(refusal([&] { scene->prepare_scene(triangles.scene); }), "Vulkan scene cache is already prepared");
}

TEST_F(ConfigureRefusals, AFailureWhileApplyingRestoresThePreviousSettings) {
    TriangleScene triangles(2, false);
    scene->prepare_scene(triangles.scene);
    quality::GraphicSettings original;
    // A default GraphicSettings has the original preset, as the check at 278 confirms after the
    // rollback.
    scene->configure_graphics(original);
    ASSERT_TRUE(scene->draw(triangles.frame(), {}));
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string expected;
    };
    // Two places where applying can fail: a surface query that reports no extent, and a swapchain
    // the driver refuses.
    const std::vector<Case> cases{
        {"a surface of no extent",
         [&] { impl->dispatch.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = zero_extent_surface; },
         "Vulkan graphics settings have no prepared drawable"},
        {"a swapchain the driver refuses", [&] { impl->dispatch.vkCreateSwapchainKHR = failing_swapchain; },
         "create swapchain: Vulkan result -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kept before(*impl);
        // The failure is installed after before is taken, so the snapshot holds the last state
        // that was successfully applied.
        c.fail();
        quality::GraphicSettings enhanced;
        enhanced.preset = quality::Preset::enhanced;
        // The enhanced preset with 4x MSAA differs from the original in preset and samples, so an
        // incomplete rollback would show up in Kept.
        enhanced.msaa = 4;
        EXPECT_EQ(refusal([&] { scene->configure_graphics(enhanced); }), c.expected);
        // The real functions are put back before the follow-up checks, so the recovery draw runs
        // against the driver and not against the injected failure.
        impl->dispatch.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = real_surface_capabilities;
        impl->dispatch.vkCreateSwapchainKHR = real_create_swapchain;
        EXPECT_TRUE(Kept(*impl) == before) << "settings, capabilities and resolution restored";
        EXPECT_EQ(impl->graphic_settings.preset, quality::Preset::original);
        // After a failure the swapchain is left marked dirty and strict_graphics_window is left
        // cleared, so the next frame rebuilds the swapchain.
        EXPECT_TRUE(impl->swapchain_dirty);
        EXPECT_FALSE(impl->strict_graphics_window);
        EXPECT_TRUE(scene->draw(triangles.frame(), {})) << "the next frame recreates the swapchain";
        EXPECT_FALSE(impl->swapchain_dirty);
        EXPECT_NE(impl->swapchain, VK_NULL_HANDLE);
        // Recreating the swapchain under the restored settings leaves the same settings,
        // capabilities and resolution as before the failed call.
        EXPECT_TRUE(Kept(*impl) == before);
    }
}

}  // namespace
}  // namespace vrel::rendering
