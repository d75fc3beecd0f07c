// The traced history a frame must not reproject, on lavapipe with the
// validation layer: a new visibility revision, a toggled effects flag, a
// surface that samples other textures and a new environment each make the
// next traced frame start its history afresh, once.

#include "refusal_support.hpp"
#include "rendering/vulkan/ray_tracing_impl.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

PFN_vkCmdPushConstants real_push_constants = nullptr;
// Bit 0 of the first temporal pass's flags, once a traced frame: 1 when it reprojects the history.
std::vector<std::uint32_t> reprojected;

VKAPI_ATTR void VKAPI_CALL watched_push(VkCommandBuffer command, VkPipelineLayout layout, VkShaderStageFlags stages,
                                        std::uint32_t offset, std::uint32_t size, const void* values) {
    if (stages == VK_SHADER_STAGE_COMPUTE_BIT && size == sizeof(rays::TemporalPush)) {
        rays::TemporalPush push;
        std::memcpy(&push, values, sizeof(push));
        if (push.step == 1) reprojected.push_back(push.flags & 1u);
    }
    real_push_constants(command, layout, stages, offset, size, values);
}

// One traced triangle over texture 0, texture 1 loaded beside it, and two
// six-face textures whose environments the scene prepares.
class RaysHistory : public test::CheckedVulkanScene {
protected:
    RaysHistory() { ray_effects = 7; }

    void SetUp() override {
        CheckedVulkanScene::SetUp();
        if (!impl->ray_tracing_features) GTEST_SKIP() << "the device has no ray queries";
        RenderScene& render = triangles.scene;
        render.instances[0].alpha_decision = test::opaque_decision();
        for (std::uint8_t grey : {0x40, 0xC0}) {
            assets::Image cube;
            cube.width = 4;
            cube.height = 4;
            cube.faces = 6;
            cube.pixels.assign(4 * 4 * 6 * 4, grey);
            render.gpu_images.push_back(assets::gpu_image_from_image(cube, {}));
            render.textures.push_back(std::move(cube));
        }
        render.referenced_textures = {1, 2, 3};
        scene->prepare_scene(render);
        quality::GraphicSettings settings;
        settings.preset = quality::Preset::enhanced;
        settings.denoising = quality::Denoising::standard;
        scene->configure_graphics(settings);
        ASSERT_NE(impl->rays, nullptr);
        ASSERT_EQ(impl->environments.size(), 2u);
        real_push_constants = impl->dispatch.vkCmdPushConstants;
        impl->dispatch.vkCmdPushConstants = watched_push;
        snapshot = triangles.frame();
    }
    void TearDown() override {
        if (real_push_constants != nullptr) impl->dispatch.vkCmdPushConstants = real_push_constants;
        real_push_constants = nullptr;
        CheckedVulkanScene::TearDown();
    }

    // Draws one frame, which must be traced and denoised.
    void traced_frame() {
        ASSERT_TRUE(scene->draw(snapshot, {}));
        ASSERT_NE(impl->diagnostics.rt_enabled, 0u) << impl->diagnostics.rt_fallback_reason;
        ASSERT_EQ(impl->diagnostics.rt_denoise_passes, 1u);
    }

    TriangleScene triangles{1, false};
    FrameSnapshot snapshot;
};

TEST_F(RaysHistory, EachChangeOfWhatTheHistoryShowsDropsItOnce) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"nothing changed", [] {}, false},
        {"visibility revision", [&] { ++snapshot.visibility_revision; }, true},
        {"effects flag", [&] { snapshot.material_effects = !snapshot.material_effects; }, true},
        {"surface textures",
         [&] {
             std::optional<std::uint32_t>& texture = triangles.scene.instances[0].base_texture;
             texture = *texture == 0 ? 1 : 0;
         },
         true},
        {"environment",
         [&] {
             auto first = impl->environments.begin();
             std::swap(first->second, std::next(first)->second);
         },
         true},
    };
    ASSERT_NO_FATAL_FAILURE(traced_frame());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(traced_frame());  // the history is valid again before each change
        reprojected.clear();
        c.change();
        ASSERT_NO_FATAL_FAILURE(traced_frame());
        ASSERT_NO_FATAL_FAILURE(traced_frame());
        EXPECT_EQ(reprojected, (std::vector<std::uint32_t>{c.dropped ? 0u : 1u, 1u}));
    }
}

}  // namespace
}  // namespace vrel::rendering
