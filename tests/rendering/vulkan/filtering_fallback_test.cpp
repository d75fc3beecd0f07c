// Enhanced texture filtering and the quality passes on a device that cannot
// give them, on lavapipe with the validation layer: a mip chain that cannot
// be built fails new settings but only degrades a swapchain rebuilt between
// frames; a texture without GPU blits is filtered through derived RGBA8 mips
// with its note; a device without a quality target format or HDR linear
// filtering goes on without the quality passes and says why.

#include "app/quality/graphics_resolution.hpp"
#include "assets/gpu_image_construction.hpp"
#include "composition_fixtures.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

// One used 4 x 4 texture.
struct TexturedScene {
    RenderScene scene;
    TexturedScene() {
        assets::Image image;
        image.width = 4;
        image.height = 4;
        image.pixels.assign(64, 200);
        scene.gpu_images.push_back(assets::gpu_image_from_image(image, {}));
        scene.textures.push_back(std::move(image));
        scene.referenced_textures = {0};
    }
};

quality::GraphicSettings trilinear() {
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.texture_filter = quality::TextureFiltering::trilinear;
    return settings;
}

// Image creation that fails for any image with a mip chain.
PFN_vkCreateImage real_create_image = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL no_mip_chains(VkDevice device, const VkImageCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkImage* image) {
    if (info->mipLevels > 1) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return real_create_image(device, info, allocator, image);
}

class FilteringFallback : public ValidatedVulkanScene {
protected:
    void SetUp() override {
        ValidatedVulkanScene::SetUp();
        if (HasFatalFailure()) return;
        scene->prepare_scene(textured.scene);
        snapshot.scene = &textured.scene;
    }
    void TearDown() override {
        if (real_create_image != nullptr && impl != nullptr) impl->dispatch.vkCreateImage = real_create_image;
        real_create_image = nullptr;
        ValidatedVulkanScene::TearDown();
    }

    TexturedScene textured;
    FrameSnapshot snapshot;
};

// New settings are applied whole or not at all; a swapchain rebuilt between
// frames keeps drawing with the source filtering and reports why.
TEST_F(FilteringFallback, AMipChainThatCannotBeBuiltFailsSettingsButDegradesAFrame) {
    scene->configure_graphics(quality::GraphicSettings{});
    ASSERT_TRUE(scene->graphics_capabilities().trilinear) << "the device filters no mip chains";
    real_create_image = impl->dispatch.vkCreateImage;
    impl->dispatch.vkCreateImage = &no_mip_chains;
    const char* failure = "create image: Vulkan result -2";

    // Inside the strict window: the error reaches the caller, nothing changes.
    EXPECT_EQ(refusal([&] { scene->configure_graphics(trilinear()); }), failure);
    EXPECT_EQ(scene->resolved_quality().texture_filtering, quality::TextureFiltering::original);
    EXPECT_EQ(scene->resolved_quality().fallbacks & quality::fallback_texture_filtering, 0u);
    EXPECT_EQ(impl->graphic_settings, quality::GraphicSettings{});
    EXPECT_TRUE(scene->diagnostics().quality_fallback_reason.empty());

    // Outside it: the swapchain the next frame rebuilds degrades the filtering.
    impl->graphic_settings = trilinear();
    impl->swapchain_dirty = true;
    EXPECT_TRUE(scene->draw(snapshot, {}));
    const quality::ResolvedGraphics& resolved = scene->resolved_quality();
    EXPECT_EQ(resolved.texture_filtering, quality::TextureFiltering::original);
    EXPECT_EQ(resolved.anisotropy, 1.0f);
    EXPECT_NE(resolved.fallbacks & quality::fallback_texture_filtering, 0u);
    EXPECT_EQ(scene->diagnostics().quality_fallback_reason, failure);
    EXPECT_EQ(impl->filtered_textures.at(0).handle, VK_NULL_HANDLE);
    EXPECT_EQ(scene->diagnostics().generated_mip_images, 0u);
    EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
}

// A texture whose format the device cannot blit is decoded, uploaded as
// RGBA8 and given its mip chain from that copy; the frame says so while the
// filtering is on.
TEST_F(FilteringFallback, TexturesWithoutBlitsAreFilteredThroughDerivedMips) {
    const char* note =
        "Modern filtering uses derived RGBA8 mip images for native formats without GPU blit support; converted "
        "sampling is not claimed bit-exact Original";
    impl->textures.at(0).blit_supported = false;
    const std::uint64_t fallbacks = impl->diagnostics.texture_precision_fallbacks;
    scene->configure_graphics(trilinear());
    ASSERT_EQ(scene->resolved_quality().texture_filtering, quality::TextureFiltering::trilinear);
    EXPECT_NE(impl->filtered_textures.at(0).handle, VK_NULL_HANDLE);
    EXPECT_EQ(impl->filtered_textures.at(0).levels, 3u);
    EXPECT_EQ(impl->diagnostics.texture_precision_fallbacks, fallbacks + 1);
    EXPECT_EQ(impl->filtering_note, note);
    EXPECT_TRUE(scene->draw(snapshot, {}));
    EXPECT_NE(scene->diagnostics().source_material_fallback_reason.find(note), std::string::npos);

    // With the source filtering the note is no longer the frame's.
    scene->configure_graphics(quality::GraphicSettings{});
    EXPECT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().source_material_fallback_reason.find(note), std::string::npos);
    EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
}

// Format features a device lacks, installed on the table of the next scene.
VkFormat stripped_format = VK_FORMAT_UNDEFINED;
VkFormatFeatureFlags stripped_features = 0;
PFN_vkGetPhysicalDeviceFormatProperties real_format_properties = nullptr;
VKAPI_ATTR void VKAPI_CALL fewer_features(VkPhysicalDevice device, VkFormat format, VkFormatProperties* properties) {
    real_format_properties(device, format, properties);
    if (format == stripped_format) properties->optimalTilingFeatures &= ~stripped_features;
}
void strip_features(VulkanDispatch& dispatch) {
    real_format_properties = dispatch.vkGetPhysicalDeviceFormatProperties;
    dispatch.vkGetPhysicalDeviceFormatProperties = &fewer_features;
}

class QualityProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("quality probe", 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        vulkan_instance_functions_hook = nullptr;
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    SDL_Window* window = nullptr;
};

// Without a target format of the post chain, or without linear filtering of
// its HDR targets, the probe drops the quality passes: the device offers no
// FXAA, SSAO, internal HDR, bloom or cascades, the enhanced preset is reduced
// with its fall-back bits, and the frames still draw.
TEST_F(QualityProbe, AMissingTargetFeatureDropsTheQualityPasses) {
    struct Case {
        VkFormat format;
        VkFormatFeatureFlags features;
        const char* reason;
    };
    const std::vector<Case> cases{
        {VK_FORMAT_R16_SFLOAT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
         "Vulkan optional quality target format unavailable"},
        {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
         "Vulkan quality HDR linear filtering unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        stripped_format = c.format;
        stripped_features = c.features;
        vulkan_instance_functions_hook = &strip_features;
        VulkanScene scene(window, false, 0, false);
        vulkan_instance_functions_hook = nullptr;
        RenderScene empty;
        scene.prepare_scene(empty);
        quality::GraphicSettings enhanced;
        enhanced.preset = quality::Preset::enhanced;
        scene.configure_graphics(enhanced);

        VulkanScene::Impl& impl = VulkanSceneAccess::impl(scene);
        EXPECT_TRUE(impl.quality_passes == nullptr);
        const quality::GraphicsCapabilities& capabilities = scene.graphics_capabilities();
        EXPECT_NE(capabilities.sample_counts & 1u, 0u);
        EXPECT_FALSE(capabilities.fxaa);
        EXPECT_FALSE(capabilities.ssao);
        EXPECT_FALSE(capabilities.internal_hdr);
        EXPECT_FALSE(capabilities.bloom);
        EXPECT_EQ(capabilities.max_shadow_cascades, 0u);
        EXPECT_EQ(scene.diagnostics().quality_fallback_reason, c.reason);
        const quality::ResolvedGraphics& resolved = scene.resolved_quality();
        EXPECT_EQ(resolved.post_aa, quality::PostAA::off);
        EXPECT_FALSE(resolved.ssao);
        EXPECT_FALSE(resolved.bloom);
        EXPECT_EQ(resolved.shadow_cascades, 0u);
        EXPECT_NE(resolved.fallbacks & quality::fallback_post_aa, 0u);
        EXPECT_EQ(resolved.effective_preset, quality::Preset::custom);

        FrameSnapshot snapshot;
        snapshot.scene = &empty;
        EXPECT_TRUE(scene.draw(snapshot, {}));
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    }
}

}  // namespace
}  // namespace vrel::rendering
