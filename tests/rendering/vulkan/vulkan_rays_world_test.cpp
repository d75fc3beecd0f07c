// The synthetic world traced by the Vulkan scene on lavapipe with the
// validation layer: ray-traced shadows darken what they fall on, the ultra
// preset traces all three effects with high denoising, and a frame without
// the game's alpha decisions stays raster with its reason.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rendering/vulkan/vulkan_scene.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "support/temp_dir.hpp"

namespace vrel::rendering {
namespace {

constexpr int width = 320;
constexpr int height = 240;

// What the game session decides for every drawn model before the renderer sees it.
void decide_alpha(test::SyntheticFrame& frame) {
    for (Instance& instance : frame.drawable) {
        OriginalModelAlphaDecision decision;
        decision.applies = false;
        decision.blend = false;
        decision.depth_write = true;
        decision.source_factor = blend_factor::one;
        decision.destination_factor = blend_factor::zero;
        decision.alpha = 1.0f;
        instance.alpha_decision = decision;
        instance.sprite_raster_known = true;
    }
    frame.snapshot.instances = frame.drawable.data();
    frame.snapshot.instance_count = frame.drawable.size();
}

// A copy of the ground raised above the camera: lit by the sun from above, it
// shades the whole ground below it while its own underside faces away.
[[maybe_unused]] void add_caster(test::SyntheticFrame& frame) {
    const Instance* ground = test::synthetic_ground(frame);
    ASSERT_NE(ground, nullptr);
    Instance caster = *ground;
    caster.transform[14] = 300.0f;
    // Every instance of the scene is drawn, so the copy takes the place of the last one.
    if (frame.drawable.size() < frame.scene.instances.size())
        frame.drawable.push_back(caster);
    else
        frame.drawable.back() = caster;
    decide_alpha(frame);
}

[[maybe_unused]] double mean_luminance(const test::PpmImage& image) {
    double sum = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const test::Rgb p = image.at(x, y);
            sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        }
    return sum / (width * height);
}

class VulkanRaysWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("vulkan rays", width, height, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Draws `frames` frames and captures the last.
    std::string run(test::SyntheticFrame& frame, unsigned effects, quality::Preset preset, int frames,
                    const std::filesystem::path& capture) {
        VulkanScene scene(window, false, effects, false);
        scene.prepare_scene(frame.scene);
        quality::GraphicSettings settings;
        settings.preset = preset;
        // A raster reference draws no supplemental cascades unless asked, so
        // traced shadows are measured against an unshadowed ground.
        if (effects == 0) settings.shadows = raster_shadows;
        scene.configure_graphics(settings);
        for (int k = 1; k < frames; ++k) EXPECT_TRUE(scene.draw(frame.snapshot, {}));
        EXPECT_TRUE(scene.draw(frame.snapshot, capture));
        const std::string json = scene.diagnostics_json();
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u) << json;
        last = scene.diagnostics();
        return json;
    }

    SDL_Window* window = nullptr;
    VulkanBackendDiagnostics last;
    quality::ShadowQuality raster_shadows = quality::ShadowQuality::off;
};

#ifndef VREL_RAYS_LONG_RUN

TEST_F(VulkanRaysWorld, ASunlitCasterShadesItsReceiverOnlyWithTracedShadows) {
    test::TempDir dir("vulkan-rays");
    const auto frame = test::synthetic_frame(width, height);
    add_caster(*frame);
    run(*frame, 0, quality::Preset::enhanced, 1, dir / "raster.ppm");
    EXPECT_EQ(last.rt_enabled, 0u);
    const std::string json = run(*frame, 2, quality::Preset::enhanced, 2, dir / "shadows.ppm");
    EXPECT_EQ(last.rt_enabled, 2u) << last.rt_fallback_reason;
    EXPECT_GT(last.rt_queries, 0u);
    EXPECT_GT(last.rt_instances, 0u);
    EXPECT_EQ(last.rt_denoise_passes, 1u);
    if (const char* keep = std::getenv("VREL_KEEP_CAPTURES"))
        for (const char* name : {"raster.ppm", "shadows.ppm"})
            std::filesystem::copy_file(dir / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    const test::PpmImage raster = test::read_ppm(dir / "raster.ppm");
    const test::PpmImage shadows = test::read_ppm(dir / "shadows.ppm");
    // The ground in the lower half falls in the raised copy's shadow; the copy's
    // underside in the upper half gets no direct sun and stays as it was.
    const auto darker_fraction = [&](int top, int bottom) {
        int darker = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const int a = raster.at(x, y)[0] + raster.at(x, y)[1] + raster.at(x, y)[2];
                const int b = shadows.at(x, y)[0] + shadows.at(x, y)[1] + shadows.at(x, y)[2];
                if (b + 24 < a) ++darker;
            }
        return static_cast<double>(darker) / ((bottom - top) * width);
    };
    RecordProperty("ground_darker", std::to_string(darker_fraction(150, height)));
    EXPECT_GT(darker_fraction(150, height), 0.9);
    EXPECT_LT(darker_fraction(0, 100), 0.01);
    EXPECT_LT(mean_luminance(shadows), mean_luminance(raster));
}

// The same caster without ray tracing: the four raster cascades take the
// source sun's direct share away from the sun-lit ground below it, and the
// copy's underside stays as it was.
TEST_F(VulkanRaysWorld, SupplementalCascadesShadeTheReceiverOnRaster) {
    test::TempDir dir("vulkan-cascades");
    const auto frame = test::synthetic_frame(width, height);
    Instance* ground = test::synthetic_ground(*frame);
    ASSERT_NE(ground, nullptr);
    test::light_synthetic_ground_with_the_sun(*ground);
    add_caster(*frame);
    run(*frame, 0, quality::Preset::enhanced, 1, dir / "unshadowed.ppm");
    EXPECT_EQ(last.shadow_draw_calls, 0u);
    raster_shadows = quality::ShadowQuality::high;
    const std::string json = run(*frame, 0, quality::Preset::enhanced, 1, dir / "cascades.ppm");
    EXPECT_NE(json.find("\"active_shadows\":{\"mode\":\"supplemental\",\"cascades\":4,\"size\":2048}"),
              std::string::npos)
        << json;
    EXPECT_GT(last.shadow_draw_calls, 0u);
    const test::PpmImage plain = test::read_ppm(dir / "unshadowed.ppm");
    const test::PpmImage shadowed = test::read_ppm(dir / "cascades.ppm");
    int darker = 0;
    int top_changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int a = plain.at(x, y)[0] + plain.at(x, y)[1] + plain.at(x, y)[2];
            const int b = shadowed.at(x, y)[0] + shadowed.at(x, y)[1] + shadowed.at(x, y)[2];
            if (y >= 150 && b + 24 < a) ++darker;
            if (y < 100 && std::abs(a - b) > 24) ++top_changed;
        }
    EXPECT_GT(static_cast<double>(darker) / ((height - 150) * width), 0.9);
    EXPECT_LT(static_cast<double>(top_changed) / (100 * width), 0.01);
}

TEST_F(VulkanRaysWorld, UltraTracesEveryEffectWithHighDenoising) {
    test::TempDir dir("vulkan-rays-ultra");
    const auto frame = test::synthetic_frame(width, height);
    decide_alpha(*frame);
    const std::string json = run(*frame, 7, quality::Preset::ultra, 3, dir / "ultra.ppm");
    EXPECT_EQ(last.rt_enabled, 7u) << last.rt_fallback_reason;
    EXPECT_TRUE(last.rt_high_quality);
    EXPECT_EQ(last.rt_denoise_passes, 3u);
    EXPECT_EQ(last.rt_rays_per_valid_pixel, 8u);
    EXPECT_GT(last.rt_queries, 0u);
    EXPECT_GT(last.rt_triangles, 0u);
    EXPECT_GT(last.rt_instances, 0u);
    EXPECT_NE(json.find("\"raytracing\":{\"supported\":true,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"denoise_passes\":3,"), std::string::npos);
    run(*frame, 0, quality::Preset::ultra, 1, dir / "raster.ppm");
    EXPECT_NE(test::read_file(dir / "ultra.ppm"), test::read_file(dir / "raster.ppm"));
}

TEST_F(VulkanRaysWorld, InspectionFramesWithoutAlphaDecisionsStayRaster) {
    test::TempDir dir("vulkan-rays-inspection");
    const auto frame = test::synthetic_frame(width, height);
    const std::string json = run(*frame, 7, quality::Preset::ultra, 1, dir / "frame.ppm");
    EXPECT_EQ(last.rt_enabled, 0u);
    EXPECT_EQ(last.rt_supported_effects, 7u);
    EXPECT_EQ(
        last.rt_fallback_reason.rfind("Raster fallback: ray opacity requires actual source draw alpha decision", 0), 0u)
        << last.rt_fallback_reason;
    EXPECT_NE(json.find("\"raytracing\":{\"supported\":true,\"requested_effects\":7,"), std::string::npos);
}

#else

// Many traced frames in a row: history reuse, parity flips and counter reads
// every frame, and still not one validation message.
TEST_F(VulkanRaysWorld, ThreeHundredTracedUltraFramesGiveNoValidationErrors) {
    test::TempDir dir("vulkan-rays-long");
    const auto frame = test::synthetic_frame(width, height);
    decide_alpha(*frame);
    const std::string json = run(*frame, 7, quality::Preset::ultra, 300, dir / "last.ppm");
    EXPECT_EQ(last.frames, 300u);
    EXPECT_EQ(last.rt_enabled, 7u);
    EXPECT_EQ(last.validation_errors, 0u);
    EXPECT_NE(json.find("\"completed_query_frames\":300,"), std::string::npos) << json;
}

#endif

}  // namespace
}  // namespace vrel::rendering
