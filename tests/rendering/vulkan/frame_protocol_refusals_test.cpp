// The composition's frame protocol refused on lavapipe with the validation
// layer: uploads recorded twice or before preparation, particle geometry the
// fixed pool cannot hold or that points past its vertices, batches outside
// the cached geometry or images, effects that were never prepared, an empty
// source bloom and a post-processing hook that hands back an unusable image.
// After each refusal the next frame draws.

#include "composition_fixtures.hpp"
#include "game/effects_frame.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "support/game/effects_frame_views.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

// Two particle quads over one 2 x 2 image.
struct Particles {
    assets::Image image;
    std::vector<game::EffectVertex> vertices;
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    std::vector<game::EffectBatch> batches;
    game::EffectsFrame frame;

    Particles() {
        image.width = 2;
        image.height = 2;
        image.pixels.assign(16, 255);
        for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}})
            vertices.push_back({{x, y, 0.5f}, {x + 0.5f, y + 0.5f}, {1, 1, 1, 1}});
        game::EffectBatch batch;
        batch.index_count = 6;
        batch.blend = 1;
        batches = {batch};
        publish();
    }
    // The views the frame hands out, with a new revision.
    void publish() {
        test::view_effects(frame, {&image, 1}, vertices, indices, batches);
        ++frame.revision;
    }
};

class FrameProtocolRefusals : public PreparedEmptyScene {};

// A hook that hands back the composed image in a layout the composition
// cannot sample, or no image at all, or the composed image as it was with two
// passes of its own.
SourceComposite::Output transfer_layout(void*, const FrameSnapshot&, VkCommandBuffer, VkImageView composed, VkImageView,
                                        VkImageView) {
    return {composed, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0};
}
SourceComposite::Output no_view(void*, const FrameSnapshot&, VkCommandBuffer, VkImageView, VkImageView, VkImageView) {
    return {VK_NULL_HANDLE, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0};
}
SourceComposite::Output two_passes(void*, const FrameSnapshot&, VkCommandBuffer, VkImageView composed, VkImageView,
                                   VkImageView) {
    return {composed, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 2};
}

// Frames the scene refuses, each followed by a frame that draws: the scene
// and its composition are left able to record the next one.
TEST_F(FrameProtocolRefusals, RefusedFramesLeaveTheNextOneDrawable) {
    Particles particles;
    snapshot.effects = &particles.frame;
    ASSERT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().particle_draw_calls, 1u);
    const std::uint64_t plain_passes = scene->diagnostics().post_passes;

    SourceBloomParameters bloom;
    bloom.enabled = true;
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char* message;
    };
    const std::vector<Case> cases{
        {"more vertices than the pool holds", [&] { particles.frame.vertex_count = 40001; },
         [&] { particles.publish(); }, "Original effect geometry exceeds fixed particle pool"},
        {"more indices than the pool holds", [&] { particles.frame.index_count = 60001; }, [&] { particles.publish(); },
         "Original effect geometry exceeds fixed particle pool"},
        {"an index past the vertices",
         [&] {
             particles.indices[5] = 4;
             particles.publish();
         },
         [&] {
             particles.indices[5] = 3;
             particles.publish();
         },
         "Original effect vertex index out of range"},
        {"a batch naming an image the cache lacks", [&] { particles.batches[0].texture = 1; },
         [&] { particles.batches[0].texture = 0; }, "Original effect batch outside cached geometry/textures"},
        {"a batch past the frame's indices", [&] { particles.batches[0].first_index = 1; },
         [&] { particles.batches[0].first_index = 0; }, "Original effect batch outside cached geometry/textures"},
        {"an enabled bloom without width",
         [&] {
             bloom.width = 0;
             snapshot.bloom = &bloom;
         },
         [&] { bloom.width = 256; }, "Invalid original Bloom dimensions"},
        {"an enabled bloom without height",
         [&] {
             bloom.height = 0;
             snapshot.bloom = &bloom;
         },
         [&] { bloom.height = 256; }, "Invalid original Bloom dimensions"},
        {"a hook handing back a transfer layout", [&] { impl->composite->set_postprocess(nullptr, &transfer_layout); },
         [&] { impl->composite->set_postprocess(nullptr, nullptr); },
         "Native quality returned invalid composition output"},
        {"a hook handing back no image", [&] { impl->composite->set_postprocess(nullptr, &no_view); },
         [&] { impl->composite->set_postprocess(nullptr, nullptr); },
         "Native quality returned invalid composition output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }), c.message);
        c.mend();
        EXPECT_TRUE(scene->draw(snapshot, {}));
        EXPECT_EQ(scene->diagnostics().particle_draw_calls, 1u);
        EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
    }
    // The bloom targets kept their size through the refusals: the 256 x 256
    // bloom draws its four passes.
    EXPECT_EQ(scene->diagnostics().source_bloom_passes, 4u);

    // A frame refused after its image was acquired, then new settings: the
    // swapchain that held the image is replaced and the next frame draws.
    impl->composite->set_postprocess(nullptr, &transfer_layout);
    EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }), "Native quality returned invalid composition output");
    impl->composite->set_postprocess(nullptr, nullptr);
    scene->configure_graphics(quality::GraphicSettings{});
    EXPECT_TRUE(scene->draw(snapshot, {}));

    // A hook's passes are counted with the composition's.
    snapshot.bloom = nullptr;
    impl->composite->set_postprocess(nullptr, &two_passes);
    EXPECT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().post_passes, plain_passes + 2);
    impl->composite->set_postprocess(impl, &VulkanScene::Impl::postprocess);
    EXPECT_TRUE(scene->draw(snapshot, {}));
}

// The protocol itself, driven on the composition between two frames: uploads
// are recorded once a preparation, the composition needs recorded uploads,
// and effects whose revision was not prepared are never drawn.
TEST_F(FrameProtocolRefusals, TheCompositionKeepsItsFrameOrder) {
    Particles particles;
    snapshot.effects = &particles.frame;
    ASSERT_TRUE(scene->draw(snapshot, {}));
    ASSERT_EQ(impl->dispatch.vkDeviceWaitIdle(impl->device), VK_SUCCESS);
    SourceComposite& composite = *impl->composite;

    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = impl->command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer command = VK_NULL_HANDLE;
    ASSERT_EQ(impl->dispatch.vkAllocateCommandBuffers(impl->device, &allocate, &command), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_EQ(impl->dispatch.vkBeginCommandBuffer(command, &begin), VK_SUCCESS);
    const VkImageView scene_view = impl->raster_target->resolved[0].view;
    const VkFramebuffer framebuffer = impl->framebuffers[0];
    const auto record = [&](const FrameSnapshot& frame) {
        composite.record(frame, command, scene_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, framebuffer);
    };

    // The uploaded geometry queues nothing, so recording the uploads records no command.
    EXPECT_EQ(refusal([&] { composite.record_uploads(command); }), "Invalid source upload recording");
    composite.prepare(snapshot);
    EXPECT_EQ(refusal([&] { composite.record_uploads(VK_NULL_HANDLE); }), "Invalid source upload recording");
    EXPECT_EQ(refusal([&] { record(snapshot); }), "Invalid source composition recording inputs");
    composite.submitted();  // nothing was recorded: still prepared
    EXPECT_EQ(refusal([&] { composite.record_uploads(command); }), "");
    EXPECT_EQ(refusal([&] { composite.record_uploads(command); }), "Invalid source upload recording");

    // A frame whose particles moved since the preparation.
    game::EffectsFrame moved = particles.frame;
    ++moved.revision;
    FrameSnapshot later = snapshot;
    later.effects = &moved;
    EXPECT_EQ(refusal([&] { record(later); }), "Original effects were not prepared");

    // Gamma ramps and a bloom the preparation never saw, recorded into a
    // buffer started over: the refused frame above left a pass open.
    ASSERT_EQ(impl->dispatch.vkResetCommandBuffer(command, 0), VK_SUCCESS);
    ASSERT_EQ(impl->dispatch.vkBeginCommandBuffer(command, &begin), VK_SUCCESS);
    const OriginalGammaRamps ramps;
    FrameSnapshot with_gamma = snapshot;
    with_gamma.gamma = &ramps;
    EXPECT_EQ(refusal([&] { record(with_gamma); }), "Original gamma was not prepared");
    SourceBloomParameters bloom;
    bloom.enabled = true;
    bloom.width = 128;
    bloom.height = 128;
    FrameSnapshot with_bloom = snapshot;
    with_bloom.bloom = &bloom;
    EXPECT_EQ(refusal([&] { record(with_bloom); }), "Original Bloom dimensions were not prepared");

    ASSERT_EQ(impl->dispatch.vkResetCommandBuffer(command, 0), VK_SUCCESS);
    impl->dispatch.vkFreeCommandBuffers(impl->device, impl->command_pool, 1, &command);
    // The next preparation starts the frame over.
    EXPECT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().particle_draw_calls, 1u);
}

// A depth/stencil format the device cannot attach, for the HUD's private depth.
PFN_vkGetPhysicalDeviceFormatProperties real_format_properties = nullptr;
VKAPI_ATTR void VKAPI_CALL no_depth_stencil(VkPhysicalDevice device, VkFormat format, VkFormatProperties* properties) {
    real_format_properties(device, format, properties);
    if (format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT)
        properties->optimalTilingFeatures &= ~VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
}

// The extent group and the auxiliary descriptors, driven on the composition
// between frames: a refused resize or descriptor change leaves everything as
// it was, the group can be released twice, and without it the composition
// refuses to prepare until the scene builds it again.
TEST_F(FrameProtocolRefusals, RefusedResizesAndDescriptorsKeepTheExtentGroup) {
    ASSERT_TRUE(scene->draw(snapshot, {}));
    ASSERT_EQ(impl->dispatch.vkDeviceWaitIdle(impl->device), VK_SUCCESS);
    SourceComposite& composite = *impl->composite;
    const VulkanRasterTarget::Image& depth = impl->raster_target->resolved[VulkanRasterTarget::depth_slot];
    const auto resize = [&](VkExtent2D extent, VkImageView depth_view, VkFormat composed) {
        composite.resize(extent, depth_view, depth.format, impl->swapchain_format, impl->presentation_pass, composed);
    };
    const VkFormat composed = impl->raster_target->resolved[0].format;
    struct ResizeCase {
        const char* name;
        VkExtent2D extent;
        VkImageView depth;
        VkFormat composed;
    };
    const ResizeCase resizes[] = {
        {"no width", {0, 240}, depth.view, composed},
        {"no scene depth", impl->swapchain_extent, VK_NULL_HANDLE, composed},
        {"a presentation format for the composed image", impl->swapchain_extent, depth.view, VK_FORMAT_B8G8R8A8_UNORM},
    };
    for (const ResizeCase& c : resizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { resize(c.extent, c.depth, c.composed); }),
                  "Invalid source composition extent/attachments");
        EXPECT_TRUE(scene->draw(snapshot, {})) << "the group was not touched";
    }

    const VulkanScene::Impl::CompositeAuxiliary kept = impl->composite_auxiliary();
    struct DescriptorCase {
        const char* name;
        std::function<void(VulkanScene::Impl::CompositeAuxiliary&)> spoil;
    };
    const DescriptorCase descriptors[] = {
        {"no quality block", [](auto& a) { a.quality_block.buffer = VK_NULL_HANDLE; }},
        {"no shadow sampler", [](auto& a) { a.shadow_map.sampler = VK_NULL_HANDLE; }},
        {"no shadow view", [](auto& a) { a.shadow_map.imageView = VK_NULL_HANDLE; }},
        {"no shadow block", [](auto& a) { a.shadow_block.buffer = VK_NULL_HANDLE; }},
        {"no globals window", [](auto& a) { a.globals_window.buffer = VK_NULL_HANDLE; }},
        {"no lighting block", [](auto& a) { a.lighting_block.buffer = VK_NULL_HANDLE; }},
    };
    for (const DescriptorCase& c : descriptors) {
        SCOPED_TRACE(c.name);
        VulkanScene::Impl::CompositeAuxiliary a = kept;
        c.spoil(a);
        ASSERT_EQ(impl->dispatch.vkDeviceWaitIdle(impl->device), VK_SUCCESS);
        EXPECT_EQ(refusal([&] {
                      composite.set_auxiliary_descriptors(a.quality_block, a.shadow_map, a.shadow_block,
                                                          a.globals_window, a.lighting_block);
                  }),
                  "Invalid source composition auxiliary descriptors");
        EXPECT_TRUE(scene->draw(snapshot, {}));
    }

    ASSERT_EQ(impl->dispatch.vkDeviceWaitIdle(impl->device), VK_SUCCESS);
    composite.release_extent();
    composite.release_extent();
    EXPECT_EQ(refusal([&] { composite.prepare(snapshot); }), "Source composition prepare before resize");
    impl->resize_composite();
    EXPECT_TRUE(scene->draw(snapshot, {}));

    // Without an attachable depth/stencil format for the HUD the rebuild is
    // refused and takes down what it had built: no group is left.
    ASSERT_EQ(impl->dispatch.vkDeviceWaitIdle(impl->device), VK_SUCCESS);
    real_format_properties = impl->dispatch.vkGetPhysicalDeviceFormatProperties;
    impl->dispatch.vkGetPhysicalDeviceFormatProperties = no_depth_stencil;
    const std::string hud_refusal = refusal([&] { impl->resize_composite(); });
    impl->dispatch.vkGetPhysicalDeviceFormatProperties = real_format_properties;
    EXPECT_EQ(hud_refusal, "Source HUD requires a supported private depth/stencil attachment");
    EXPECT_EQ(refusal([&] { composite.prepare(snapshot); }), "Source composition prepare before resize");
    impl->resize_composite();
    EXPECT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
}

}  // namespace
}  // namespace vrel::rendering
