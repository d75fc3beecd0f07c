// The composition on lavapipe: an interface quad over a hidden world lands on
// exact pixels, and the gamma ramp maps every channel through its table.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

using test::Rgb;

class VulkanCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("vulkan composition", 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    SDL_Window* window = nullptr;
};

TEST_F(VulkanCompositionTest, QuadPixelsAndGammaRamps) {
    test::TempDir dir("vulkan-composition");
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    scene.prepare_scene(empty);
    scene.configure_graphics(quality::GraphicSettings{});

    // A 2 x 2 image: red, green over blue, white; drawn 64 x 32 at (10, 20) with nearest filtering.
    assets::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::uint64_t revision = 1;
    ui::ImageQuad quad;
    quad.x = 10;
    quad.y = 20;
    quad.width = 64;
    quad.height = 32;
    quad.u_end = 1;
    quad.v_end = 1;
    quad.color = {1, 1, 1, 1};
    ui::UiFrame ui;
    ui.images = {&image, 1};
    ui.revisions = {&revision, 1};
    ui.quads = {&quad, 1};
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    ui.world_visible = false;
    FrameSnapshot snapshot;
    snapshot.scene = &empty;
    snapshot.ui = &ui;

    const auto draw = [&](const char* name) {
        EXPECT_TRUE(scene.draw(snapshot, dir / name));
        return test::read_ppm(dir / name);
    };
    const test::PpmImage plain = draw("plain.ppm");
    EXPECT_EQ(scene.diagnostics().ui_draw_calls, 1u);
    EXPECT_EQ(scene.diagnostics().gamma_passes, 0u);
    const std::vector<std::pair<std::array<int, 2>, Rgb>> expected{
        {{10, 20}, {255, 0, 0}}, {{41, 35}, {255, 0, 0}}, {{42, 20}, {0, 255, 0}},     {{73, 35}, {0, 255, 0}},
        {{10, 36}, {0, 0, 255}}, {{41, 51}, {0, 0, 255}}, {{42, 36}, {255, 255, 255}}, {{73, 51}, {255, 255, 255}},
        {{9, 20}, {0, 0, 0}},    {{74, 20}, {0, 0, 0}},   {{10, 19}, {0, 0, 0}},       {{10, 52}, {0, 0, 0}},
    };
    for (const auto& [at, colour] : expected) EXPECT_EQ(plain.at(at[0], at[1]), colour) << at[0] << ',' << at[1];

    // The identity ramp changes nothing; an inverting one inverts every channel.
    OriginalGammaRamps ramps;
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            ramps.identity[c][i] = static_cast<std::uint16_t>(i * 257);
            ramps.corrected[c][i] = static_cast<std::uint16_t>(65535 - i * 257);
        }
    }
    snapshot.gamma = &ramps;
    const test::PpmImage identity = draw("identity.ppm");
    EXPECT_EQ(identity.pixels, plain.pixels);
    EXPECT_EQ(scene.diagnostics().gamma_passes, 1u);
    ramps.use_corrected = true;
    const test::PpmImage inverted = draw("inverted.ppm");
    for (const auto& [at, colour] : expected) {
        const Rgb inverse{static_cast<std::uint8_t>(255 - colour[0]), static_cast<std::uint8_t>(255 - colour[1]),
                          static_cast<std::uint8_t>(255 - colour[2])};
        EXPECT_EQ(inverted.at(at[0], at[1]), inverse) << at[0] << ',' << at[1];
    }

    // A changed image revision reaches the screen.
    image.pixels[0] = 0;
    image.pixels[1] = 128;
    const std::uint64_t next = 2;
    ui.revisions = {&next, 1};
    ramps.use_corrected = false;
    EXPECT_EQ(draw("changed.ppm").at(10, 20), (Rgb{0, 128, 0}));
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
}

}  // namespace
}  // namespace vrel::rendering
