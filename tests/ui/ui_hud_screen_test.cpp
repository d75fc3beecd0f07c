// The race HUD drawn by the OpenGL interface renderer under Xvfb: its
// panels land where the source layout puts them, and the renderer accepts
// and draws both gauge meshes among the quads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hud_fixture.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/temp_dir.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// The expected pixel colour of a synthetic image, turned into the Rgb that PpmImage pixels compare
// with.
vrel::test::Rgb colour_of(std::string_view name) {
    const auto c = vrel::test::synthetic::ui_image_colour(name);
    return {c.red, c.green, c.blue};
}

class HudScreenTest : public ::testing::Test {
protected:
    // A tier 0 fixture with the gauges initialised, a speed of 100 and hud_vites_frame at 60
    // units. It runs for eight updates so the readouts have moved, then draws once.
    HudScreenTest() {
        f.start_race();
        f.gauges.initialize();
        f.state.arac_ivme = physics::Var(100 * 1024);
        f.state.hud_vites_frame = physics::Var(60 * 1024);
        f.update(8);
        Painter painter{&f.resources, &quads};
        f.hud.draw(painter);
        // Sorted by layer ascending, then by sequence descending within a layer; the sort is
        // stable, so equal keys keep the painter's order.
        std::stable_sort(quads.begin(), quads.end(), [](const ImageQuad& a, const ImageQuad& b) {
            return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
        });
        frame.images = f.resources.images;
        frame.revisions = f.resources.revisions;
        frame.gpu_images = f.resources.gpu_image_views;
        frame.quads = quads;
        // A 640 by 480 canvas, drawn at half size into the 320 by 240 context.
        frame.canvas_width = 640.0f;
        frame.canvas_height = 480.0f;
        // The meshes are prepared, but frame.meshes stays empty until the test sets it, so the
        // first capture draws no mesh.
        frame.prepared_meshes = f.gauges.gauge_meshes;
    }

    vrel::test::PpmImage capture(const char* name) {
        // Each capture starts from cleared black, so two captures differ only in what the frame
        // draws.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.update_images(frame);
        renderer.prepare_meshes(frame);
        renderer.draw(frame, context.width(), context.height());
        // Fails on any pending GL error before the pixels are read.
        rendering::opengl::check_gl("HUD frame");
        const auto path = dir.path() / name;
        rendering::opengl::capture_ppm(path, context.width(), context.height());
        return vrel::test::read_ppm(path);
    }

    vrel::test::GlTestContext context{320, 240};  // the 640 x 480 canvas at half size
    rendering::opengl::UiRenderer renderer{context.gl()};
    vrel::test::TempDir dir{"hud-screen"};
    test::HudFixture f{0};
    std::vector<ImageQuad> quads;
    UiFrame frame;
};

TEST_F(HudScreenTest, ThePanelsSitInTheirCornersAndBothGaugeMeshesAreDrawn) {
    const auto plain = capture("panels.ppm");
    // The left time panel from the top-left corner; the speed base from the bottom-right.
    EXPECT_EQ(plain.at(2, 2), colour_of(names::hud_time_left));
    EXPECT_EQ(plain.at(317, 237), colour_of(names::hud_speed_base));
    EXPECT_EQ(renderer.mesh_draws(), 0u);

    // The meshes that the gauges mark for drawing, from draw_first for draw_count.
    frame.meshes = std::span(f.gauges.gauge_meshes).subspan(f.gauges.draw_first, f.gauges.draw_count);
    ASSERT_EQ(frame.meshes.size(), 2u);
    const auto gauged = capture("gauges.ppm");
    EXPECT_EQ(renderer.mesh_draws(), 2u);
    std::size_t changed = 0;
    // Compares one pixel, three bytes, at a time; more than 50 changed pixels shows that the
    // meshes reached the picture.
    for (std::size_t i = 0; i < plain.pixels.size(); i += 3)
        if (!std::equal(plain.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                        plain.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3),
                        gauged.pixels.begin() + static_cast<std::ptrdiff_t>(i)))
            ++changed;
    EXPECT_GT(changed, 50u);
}

}  // namespace
}  // namespace vrel::ui
