// The scene raster target's refused requests and the device facts behind
// its sample counts, and the frame that turns SSAO off for a camera whose
// projection is not the source's, on lavapipe with the validation layer;
// device limits and failing creations come through single wrapped slots of
// the scene's table.

#include "refusal_support.hpp"
#include "rendering/vulkan/raster_target.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

// The real entry points, saved in SetUp so the wrappers can forward to them and TearDown can put
// them back; the render-pass creator is only replaced by the case that fails it.
PFN_vkGetPhysicalDeviceProperties real_properties = nullptr;
PFN_vkGetPhysicalDeviceProperties2 real_properties2 = nullptr;
PFN_vkGetPhysicalDeviceFormatProperties real_format_properties = nullptr;
PFN_vkCreateRenderPass2 real_create_render_pass2 = nullptr;
PFN_vkCreateImage real_create_image = nullptr;
// These edits are applied after the real call; when one is empty, the wrapper passes the result
// through unchanged. SetUp and each case of the sample-mask test reset them.
std::function<void(VkPhysicalDeviceLimits&)> edit_limits;
std::function<void(VkPhysicalDeviceProperties2*)> edit_properties2;
std::function<void(VkFormat, VkFormatProperties*)> edit_formats;
// -1 never fails. 0 fails every further creation until reset. n > 0 lets n images through and then
// fails: with 3, the first three succeed and the fourth returns VK_ERROR_OUT_OF_DEVICE_MEMORY.
int images_until_failure = -1;
// The SSAO test counts these reads to tell when the quality passes are prepared again.
std::size_t property_reads = 0;

VKAPI_ATTR void VKAPI_CALL edited_properties(VkPhysicalDevice device, VkPhysicalDeviceProperties* properties) {
    ++property_reads;
    real_properties(device, properties);
    if (edit_limits) edit_limits(properties->limits);
}

VKAPI_ATTR void VKAPI_CALL edited_properties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties) {
    real_properties2(device, properties);
    if (edit_properties2) edit_properties2(properties);
}

VKAPI_ATTR void VKAPI_CALL edited_formats(VkPhysicalDevice device, VkFormat format, VkFormatProperties* properties) {
    real_format_properties(device, format, properties);
    if (edit_formats) edit_formats(format, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL failing_render_pass2(VkDevice, const VkRenderPassCreateInfo2*,
                                                    const VkAllocationCallbacks*, VkRenderPass*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

VKAPI_ATTR VkResult VKAPI_CALL counted_create_image(VkDevice device, const VkImageCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkImage* image) {
    if (images_until_failure == 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    if (images_until_failure > 0) --images_until_failure;
    return real_create_image(device, info, allocator, image);
}

// Walks the pNext chain and returns the first structure of the requested type, or nullptr, so an
// edit changes the depth-stencil resolve properties only when the caller has chained them.
template <typename T>
T* chained(VkPhysicalDeviceProperties2* properties, VkStructureType type) {
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next != nullptr; next = next->pNext)
        if (next->sType == type) return reinterpret_cast<T*>(next);
    return nullptr;
}

class ResizeRefusals : public test::CheckedVulkanScene {
protected:
    void SetUp() override {
        CheckedVulkanScene::SetUp();
        VulkanDispatch& d = impl->dispatch;
        real_properties = d.vkGetPhysicalDeviceProperties;
        real_properties2 = d.vkGetPhysicalDeviceProperties2;
        real_format_properties = d.vkGetPhysicalDeviceFormatProperties;
        real_create_render_pass2 = d.vkCreateRenderPass2;
        real_create_image = d.vkCreateImage;
        d.vkGetPhysicalDeviceProperties = edited_properties;
        d.vkGetPhysicalDeviceProperties2 = edited_properties2;
        d.vkGetPhysicalDeviceFormatProperties = edited_formats;
        // The render-pass creator is saved but not replaced here; only the multisample failure
        // case swaps it.
        d.vkCreateImage = counted_create_image;
        edit_limits = nullptr;
        edit_properties2 = nullptr;
        edit_formats = nullptr;
        images_until_failure = -1;
    }
    // All real entry points are restored before the base TearDown destroys the scene and its
    // device.
    void TearDown() override {
        if (impl != nullptr) {
            VulkanDispatch& d = impl->dispatch;
            d.vkGetPhysicalDeviceProperties = real_properties;
            d.vkGetPhysicalDeviceProperties2 = real_properties2;
            d.vkGetPhysicalDeviceFormatProperties = real_format_properties;
            d.vkCreateRenderPass2 = real_create_render_pass2;
            d.vkCreateImage = real_create_image;
        }
        CheckedVulkanScene::TearDown();
    }

    // Targets built here use the fixture scene's devices; the refusal test edits its own target's
    // copy of the context.
    VulkanRasterTarget::Context context() const { return {impl->physical_device, impl->device}; }
};

// A snapshot of the target's handles, sample count and colour extent; because equality compares
// all of them, a refused request that rebuilt anything would show as a difference.
struct TargetState {
    VkRenderPass pass;
    VkFramebuffer framebuffer;
    VkImage colour;
    VkImage depth;
    std::uint32_t samples;
    VkExtent2D extent;

    explicit TargetState(const VulkanRasterTarget& target)
        : pass(target.render_pass),
          framebuffer(target.framebuffer),
          colour(target.resolved[0].image),
          depth(target.resolved[VulkanRasterTarget::depth_slot].image),
          samples(target.sample_count),
          extent(target.resolved[0].extent) {}
    bool operator==(const TargetState& other) const {
        return pass == other.pass && framebuffer == other.framebuffer && colour == other.colour &&
               depth == other.depth && samples == other.samples && extent.width == other.extent.width &&
               extent.height == other.extent.height;
    }
};

// True only when every slot's resolved and multisampled images hold no image, memory or view, no
// render pass or framebuffer is left, and the sample count is back to 1.
bool empty(const VulkanRasterTarget& target) {
    for (std::size_t slot = 0; slot < VulkanRasterTarget::attachment_count; ++slot)
        for (const VulkanRasterTarget::Image* image : {&target.resolved[slot], &target.multisampled[slot]})
            if (image->image != VK_NULL_HANDLE || image->memory != VK_NULL_HANDLE || image->view != VK_NULL_HANDLE)
                return false;
    return target.render_pass == VK_NULL_HANDLE && target.framebuffer == VK_NULL_HANDLE && target.sample_count == 1;
}

TEST_F(ResizeRefusals, RefusedRequestsKeepThePreviousTarget) {
    VulkanRasterTarget target(context());
    const VkSampleCountFlags mask = target.supported_sample_mask(VK_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(mask & VK_SAMPLE_COUNT_1_BIT, 0u);
    target.resize({320, 240}, 1, VK_FORMAT_R8G8B8A8_UNORM);
    const TargetState built(target);
    ASSERT_NE(built.pass, VK_NULL_HANDLE);

    // Finds the first power of two from 2 upward that the mask lacks. For a mask of 1|2|4, the
    // loop goes 2 to 4 to 8 and stops at 8; if every count up to 64 is supported, it stops at 128.
    std::uint32_t outside = 2;
    while (outside <= 64 && (mask & outside) != 0) outside *= 2;
    struct Case {
        const char* name;
        VkExtent2D extent;
        std::uint32_t samples;
        bool without_device;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no device", {320, 240}, 1, true, "Invalid scene attachment context or extent"},
        {"zero width", {0, 240}, 1, false, "Invalid scene attachment context or extent"},
        {"zero height", {320, 0}, 1, false, "Invalid scene attachment context or extent"},
        {"zero samples", {320, 240}, 0, false, "Requested scene attachment sample count unavailable"},
        {"three samples", {320, 240}, 3, false, "Requested scene attachment sample count unavailable"},
        {"six samples", {320, 240}, 6, false, "Requested scene attachment sample count unavailable"},
        {"a count outside the mask", {320, 240}, outside, false, "Requested scene attachment sample count unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the no-device case clears the device, and it is restored after every case, so later
        // cases reach the sample-count checks.
        if (c.without_device) target.context.device = VK_NULL_HANDLE;
        EXPECT_EQ(refusal([&] { target.resize(c.extent, c.samples, VK_FORMAT_R8G8B8A8_UNORM); }), c.expected);
        target.context.device = impl->device;
        // Every refusal leaves the built 320 x 240 single-sample target untouched.
        EXPECT_TRUE(TargetState(target) == built) << "the previous target stays";
    }
}

TEST_F(ResizeRefusals, AFailedMultisampledResizeLeavesAnEmptySingleSampleTarget) {
    VulkanRasterTarget target(context());
    const VkSampleCountFlags mask = target.supported_sample_mask(VK_FORMAT_R8G8B8A8_UNORM);
    if ((mask & VK_SAMPLE_COUNT_4_BIT) == 0) GTEST_SKIP() << "the device has no four-sample scene target";
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"the render pass", [&] { impl->dispatch.vkCreateRenderPass2 = failing_render_pass2; },
         "create resolved scene render pass: Vulkan result -2"},
        // The fourth image is slot 1's resolve: slot 0's pair and one more were made.
        {"an attachment", [&] { images_until_failure = 3; }, "create scene attachment: Vulkan result -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a built single-sample target, so the failed four-sample resize has
        // an existing target to tear down.
        target.resize({320, 240}, 1, VK_FORMAT_R8G8B8A8_UNORM);
        c.fail();
        EXPECT_EQ(refusal([&] { target.resize({320, 240}, 4, VK_FORMAT_R8G8B8A8_UNORM); }), c.expected);
        // Both failures are undone right after the refusal, so the rebuild below goes through the
        // real functions.
        impl->dispatch.vkCreateRenderPass2 = real_create_render_pass2;
        images_until_failure = -1;
        // Unlike the refusals above, a failure part-way through leaves nothing behind: no previous
        // target remains and the sample count is 1.
        EXPECT_TRUE(empty(target));
        // The same object can be resized to four samples afterwards.
        target.resize({320, 240}, 4, VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(target.sample_count, 4u);
    }
}

TEST_F(ResizeRefusals, TheSampleMaskFollowsTheDevice) {
    constexpr VkFormatFeatureFlags sampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    constexpr VkFormatFeatureFlags attachable = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // The unedited device's mask is read from a scoped target that is destroyed before any case
    // runs.
    VkSampleCountFlags device_mask = 0;
    {
        VulkanRasterTarget target(context());
        device_mask = target.supported_sample_mask(VK_FORMAT_R8G8B8A8_UNORM);
    }
    ASSERT_NE(device_mask & VK_SAMPLE_COUNT_1_BIT, 0u);
    struct Case {
        const char* name;
        std::function<void()> edit;
        VkSampleCountFlags expected_mask;
        VkFormat expected_depth;
        bool expected_sampled;
    };
    // Limiting colour attachments to 4, or removing every depth-attachable format, leaves no
    // sample count at all. Removing both depth resolve modes leaves single sampling only. When D32
    // cannot be sampled, D16 is chosen; when neither can, D32 is kept without sampling.
    const std::vector<Case> cases{
        {"the device as it is", [] {}, device_mask, VK_FORMAT_D32_SFLOAT, true},
        {"four colour attachments", [] { edit_limits = [](VkPhysicalDeviceLimits& l) { l.maxColorAttachments = 4; }; },
         0, VK_FORMAT_D32_SFLOAT, true},
        {"no depth resolve by sample zero or min",
         [] {
             edit_properties2 = [](VkPhysicalDeviceProperties2* p) {
                 if (auto* resolve = chained<VkPhysicalDeviceDepthStencilResolveProperties>(
                         p, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES))
                     resolve->supportedDepthResolveModes &=
                         ~(VK_RESOLVE_MODE_SAMPLE_ZERO_BIT | VK_RESOLVE_MODE_MIN_BIT);
             };
         },
         VK_SAMPLE_COUNT_1_BIT, VK_FORMAT_D32_SFLOAT, true},
        {"no depth format",
         [] {
             edit_formats = [](VkFormat format, VkFormatProperties* p) {
                 if (format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM)
                     p->optimalTilingFeatures &= ~attachable;
             };
         },
         0, VK_FORMAT_UNDEFINED, false},
        {"only the smaller depth format sampled",
         [] {
             edit_formats = [](VkFormat format, VkFormatProperties* p) {
                 if (format == VK_FORMAT_D32_SFLOAT) p->optimalTilingFeatures &= ~sampled;
             };
         },
         device_mask, VK_FORMAT_D16_UNORM, true},
        {"no depth format sampled",
         [] {
             edit_formats = [](VkFormat format, VkFormatProperties* p) {
                 if (format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM)
                     p->optimalTilingFeatures &= ~sampled;
             };
         },
         device_mask, VK_FORMAT_D32_SFLOAT, false},
    };
    // A new target is built after each edit is installed, so its depth format and mask reflect the
    // edited device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        VulkanRasterTarget target(context());
        EXPECT_EQ(target.supported_sample_mask(VK_FORMAT_R8G8B8A8_UNORM), c.expected_mask);
        EXPECT_EQ(target.depth_format, c.expected_depth);
        EXPECT_EQ(target.depth_sampled, c.expected_sampled);
        // An empty mask refuses even a single-sample resize; otherwise the resize succeeds and
        // refusal yields an empty text.
        const std::string expected = c.expected_mask == 0 ? "Requested scene attachment sample count unavailable" : "";
        EXPECT_EQ(refusal([&] { target.resize({320, 240}, 1, VK_FORMAT_R8G8B8A8_UNORM); }), expected);
        // The edits are cleared, so the next case starts from the device as it is.
        edit_limits = nullptr;
        edit_properties2 = nullptr;
        edit_formats = nullptr;
    }
}

// SSAO needs the source's projection: a camera without it turns SSAO off for
// its frames with the reason and fall-back bit, and the quality passes are
// prepared again once when that changes, not every frame (with shadows on,
// each preparation reads the device's limits once).
TEST_F(ResizeRefusals, SsaoWaitsForTheSourceProjection) {
    test::TriangleScene triangles(2, false);
    scene->prepare_scene(triangles.scene);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.ssao = true;
    settings.shadows = quality::ShadowQuality::low;
    scene->configure_graphics(settings);
    if (!scene->resolved_quality().ssao) GTEST_SKIP() << "the device offers no SSAO";
    ASSERT_NE(impl->quality_passes, nullptr);
    ASSERT_NE(impl->quality_passes->shadow_view(), VK_NULL_HANDLE);

    FrameSnapshot known = triangles.frame();
    known.camera.projection_known = true;
    FrameSnapshot unknown = triangles.frame();
    unknown.camera.projection_known = false;
    // Draws one frame and returns the number of property reads it caused.
    const auto reads = [&](const FrameSnapshot& frame) {
        property_reads = 0;
        EXPECT_TRUE(scene->draw(frame, {}));
        return property_reads;
    };
    // The first draw's count is discarded; the second gives the steady count of a frame with
    // nothing to prepare again.
    reads(known);
    const std::size_t steady = reads(known);
    EXPECT_TRUE(scene->resolved_quality().ssao);
    EXPECT_EQ(scene->resolved_quality().fallbacks & quality::fallback_ssao, 0u);

    // Switching to an unknown projection costs exactly one extra read, which is one preparation of
    // the passes.
    EXPECT_EQ(reads(unknown), steady + 1) << "the passes are prepared for the change";
    EXPECT_FALSE(scene->resolved_quality().ssao);
    EXPECT_EQ(scene->resolved_quality().ssao_samples, 0u);
    EXPECT_NE(scene->resolved_quality().fallbacks & quality::fallback_ssao, 0u);
    EXPECT_EQ(scene->diagnostics().quality_fallback_reason, "SSAO requires a source-known native camera projection");
    // Further frames with an unknown projection go back to the steady count.
    EXPECT_EQ(reads(unknown), steady) << "and only once";
    EXPECT_EQ(reads(unknown), steady);
    // Only the resolved quality drops SSAO; the configured settings still ask for it.
    EXPECT_TRUE(impl->configured_graphics.ssao) << "the settings keep SSAO for the next camera";

    // Returning to a known projection again costs one preparation, and then frames go back to the
    // steady count.
    EXPECT_EQ(reads(known), steady + 1);
    EXPECT_TRUE(scene->resolved_quality().ssao);
    EXPECT_EQ(scene->resolved_quality().fallbacks & quality::fallback_ssao, 0u);
    EXPECT_EQ(reads(known), steady);
}

}  // namespace
}  // namespace vrel::rendering
