// How the scene keeps drawing when its ray-traced effects fail, on lavapipe
// with the validation layer: a pass that cannot be built or resized outside
// the settings window leaves raster with the reason, while the settings
// window passes the error on; images the denoiser cannot get, a frame
// without the view and sun that a NormalOptim surface needs, and a batch
// whose topology moved under its structure are refused with their texts.

#include "refusal_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

// The real creation entry points, saved in SetUp so a test can put a failing wrapper into the
// traced scene's dispatch table and later restore the real one; the image wrapper below also
// forwards every image it accepts to the saved function.
PFN_vkCreateAccelerationStructureKHR real_create_acceleration = nullptr;
PFN_vkCreateImage real_create_image = nullptr;

// Replaces acceleration-structure creation and always fails with VK_ERROR_OUT_OF_DEVICE_MEMORY,
// whose Vulkan value -2 is the number that the expected refusal and fallback texts carry.
VKAPI_ATTR VkResult VKAPI_CALL failing_acceleration(VkDevice, const VkAccelerationStructureCreateInfoKHR*,
                                                    const VkAllocationCallbacks*, VkAccelerationStructureKHR*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// The denoiser's wide history images cannot be had; every other image can.
VKAPI_ATTR VkResult VKAPI_CALL no_wide_storage_images(VkDevice device, const VkImageCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkImage* image) {
    // Only images that are both four-channel 32-bit float and usable as storage are refused, so
    // the scene's attachments and textures are still made.
    if (info->format == VK_FORMAT_R32G32B32A32_SFLOAT && (info->usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0)
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return real_create_image(device, info, allocator, image);
}

// Each test works on its own scene, built with ray effects 7, beside the base fixture's scene;
// TearDown checks that scene's validation errors and the objects still alive when its device is
// destroyed.
class RaysFallback : public test::CheckedVulkanScene {
protected:
    void SetUp() override {
        CheckedVulkanScene::SetUp();
        traced = fresh_scene(7);
        state = &VulkanSceneAccess::impl(*traced);
        // Skipping in SetUp still runs TearDown, and traced is already set by then, so the skipped
        // scene is destroyed with the same checks.
        if (!state->ray_tracing_features) GTEST_SKIP() << "the device has no ray queries";
        real_create_acceleration = state->dispatch.vkCreateAccelerationStructureKHR;
        real_create_image = state->dispatch.vkCreateImage;
        // Every instance gets the opaque, depth-writing alpha decision, which the ray tracer
        // accepts, so only the field a test breaks decides whether tracing happens.
        for (Instance& instance : triangles.scene.instances) instance.alpha_decision = test::opaque_decision();
        // A valid view with a sun pointing straight down; the NormalOptim test removes these to
        // force the fallback.
        visual.view_valid = true;
        visual.sun_direction = {0.0f, -1.0f, 0.0f};
        visual.view_position = {0.0f, 0.0f, 10.0f};
    }
    void TearDown() override {
        if (traced) {
            EXPECT_EQ(state->validation_error_count.load(), 0u);
            // destroy_counting_errors resets traced, so the scene is gone before the base fixture
            // tears down its own scene.
            EXPECT_EQ(test::destroy_counting_errors(traced), 0u) << "objects left at device destruction";
        }
        CheckedVulkanScene::TearDown();
    }

    // The visual state may be null; the projection is always marked known.
    FrameSnapshot frame(const NativeGameVisualState* seen) const {
        FrameSnapshot snapshot = triangles.frame();
        snapshot.visual = seen;
        snapshot.camera.projection_known = true;
        return snapshot;
    }

    std::unique_ptr<VulkanScene> traced;
    VulkanScene::Impl* state = nullptr;
    // Two instances, one on each batch, and no sky.
    TriangleScene triangles{2, false};
    NativeGameVisualState visual;
};

TEST_F(RaysFallback, ASetupFailureKeepsRasterOutsideTheSettingsWindowOnly) {
    // The failing creator stays installed through both configure_graphics and prepare_scene, so
    // both paths meet the same error.
    state->dispatch.vkCreateAccelerationStructureKHR = failing_acceleration;
    // Applying settings before a scene builds the pass inside the settings window: the error passes on.
    quality::GraphicSettings ultra;
    ultra.preset = quality::Preset::ultra;
    EXPECT_EQ(refusal([&] { traced->configure_graphics(ultra); }),
              "RT acceleration structure creation: Vulkan result -2");
    // The refused settings are not kept: the preset stays original and no pass remains.
    EXPECT_EQ(state->graphic_settings.preset, quality::Preset::original);
    EXPECT_EQ(state->rays, nullptr);

    // The scene's preparation builds it outside: raster stays, with the reason.
    traced->prepare_scene(triangles.scene);
    // After preparation the pass is still absent, and every ray-tracing diagnostic and capability
    // reads zero.
    EXPECT_EQ(state->rays, nullptr);
    EXPECT_EQ(state->diagnostics.rt_enabled, 0u);
    EXPECT_EQ(state->diagnostics.rt_supported_effects, 0u);
    EXPECT_EQ(traced->ray_tracing_capabilities(), 0u);
    const std::string reason =
        "Hardware ray-query setup failed; Original raster retained: RT acceleration structure creation: Vulkan "
        "result -2";
    EXPECT_EQ(state->diagnostics.rt_fallback_reason, reason);
    // With the real creator back, two draws still succeed in raster with the same reason, so the
    // setup failure persists after creation works again.
    state->dispatch.vkCreateAccelerationStructureKHR = real_create_acceleration;
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    EXPECT_EQ(state->diagnostics.rt_enabled, 0u);
    EXPECT_EQ(state->diagnostics.rt_fallback_reason, reason);
}

TEST_F(RaysFallback, AResizeFailureOutsideTheSettingsWindowKeepsRaster) {
    traced->prepare_scene(triangles.scene);
    ASSERT_NE(state->rays, nullptr);
    ASSERT_TRUE(traced->draw(frame(&visual), {}));
    ASSERT_NE(state->diagnostics.rt_supported_effects, 0u);
    // The scene's texture list no longer matches the pass's when the swapchain is made again.
    state->ray_tracing_textures.push_back(state->ray_tracing_textures.front());
    // The swapchain is rebuilt and the next draw still succeeds; by the end of that draw the pass
    // has been dropped.
    traced->set_vsync(true);
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    // The duplicate is removed before the checks; the pass stays dropped all the same.
    state->ray_tracing_textures.pop_back();
    EXPECT_EQ(state->rays, nullptr);
    EXPECT_EQ(state->diagnostics.rt_enabled, 0u);
    EXPECT_EQ(state->diagnostics.rt_supported_effects, 0u);
    EXPECT_EQ(state->diagnostics.rt_fallback_reason,
              "Hardware ray-query resize failed; Original raster retained: RT texture descriptor count changed during "
              "playback");
    // Temporal denoising is reported off once the pass is gone.
    EXPECT_FALSE(traced->graphics_capabilities().temporal_denoise);
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
}

TEST_F(RaysFallback, DenoisingImagesThatCannotBeHadTurnTheEffectsOff) {
    // The wrapper is installed only during preparation, so later draws create their images
    // normally.
    state->dispatch.vkCreateImage = no_wide_storage_images;
    traced->prepare_scene(triangles.scene);
    state->dispatch.vkCreateImage = real_create_image;
    // The pass object exists, but it offers no effects, and each draw reports the reason and stays
    // in raster.
    ASSERT_NE(state->rays, nullptr);
    EXPECT_EQ(state->rays->available_effects(), 0u);
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    EXPECT_EQ(state->diagnostics.rt_enabled, 0u);
    EXPECT_EQ(state->diagnostics.rt_fallback_reason,
              "Raster fallback: ray denoising images unavailable: RT image creation: Vulkan result -2");
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
}

TEST_F(RaysFallback, ANormalOptimSurfaceNeedsTheViewAndTheSun) {
    // Batch 1 carries proven tangents; instance 1 draws it with NormalOptim over texture 0.
    triangles.batch(1).tangents = triangles.tangents.data();
    triangles.batch(1).tangent_count = triangles.tangents.size();
    triangles.batch(1).tangent_source = 1;
    Instance& surface = triangles.scene.instances[1];
    surface.material.technique = MaterialTechnique::normal_optim;
    surface.material.source_known = true;
    surface.material.skills_known = 127;
    surface.material.material_values_set = true;
    surface.material.textures[0] = 0;
    surface.material.textures[4] = 0;
    // alpha_decision was set to the opaque decision in SetUp; these edits turn it into a blend
    // that uses source alpha for both factors.
    surface.alpha_decision->blend = true;
    surface.alpha_decision->source_factor = blend_factor::source_alpha;
    surface.alpha_decision->destination_factor = blend_factor::source_alpha;
    traced->prepare_scene(triangles.scene);
    ASSERT_NE(state->rays, nullptr);

    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    EXPECT_NE(state->diagnostics.rt_enabled, 0u) << state->diagnostics.rt_fallback_reason;
    NativeGameVisualState unseen = visual;
    unseen.view_valid = false;
    // The view is unknown in two ways: there is no visual state at all, or a state whose view is
    // marked invalid.
    const std::vector<const NativeGameVisualState*> unknown_views{nullptr, &unseen};
    for (const NativeGameVisualState* seen : unknown_views) {
        // The instance revision is raised before each draw, so every frame hands the instances
        // over as changed.
        ++triangles.scene.instance_revision;
        EXPECT_TRUE(traced->draw(frame(seen), {}));
        EXPECT_EQ(state->diagnostics.rt_enabled, 0u);
        EXPECT_EQ(state->diagnostics.rt_fallback_reason,
                  "Raster fallback: source NormalOptim ray coverage requires known original view and sun inputs");
    }
    // Returning the view and the sun brings tracing back, so this fallback lasts only for the
    // frames that lack them.
    ++triangles.scene.instance_revision;
    EXPECT_TRUE(traced->draw(frame(&visual), {}));
    EXPECT_NE(state->diagnostics.rt_enabled, 0u) << state->diagnostics.rt_fallback_reason;
}

TEST_F(RaysFallback, ATopologyChangedUnderTheStructureEndsTheFrame) {
    traced->prepare_scene(triangles.scene);
    ASSERT_NE(state->rays, nullptr);
    // With 3 indices instead of 6, the batch holds one triangle instead of the two its structure
    // was built from at preparation.
    triangles.batch(1).index_count = 3;
    EXPECT_EQ(refusal([&] { traced->draw(frame(&visual), {}); }), "RT pose update changed original topology");
    // Once the count is back to 6, the next frame draws and traces, so the refusal ended only the
    // frame it was raised in.
    triangles.batch(1).index_count = 6;
    EXPECT_TRUE(traced->draw(frame(&visual), {})) << "the next frame draws";
    EXPECT_NE(state->diagnostics.rt_enabled, 0u) << state->diagnostics.rt_fallback_reason;
}

}  // namespace
}  // namespace vrel::rendering
