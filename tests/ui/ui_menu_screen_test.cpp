// The resting main menu drawn by the OpenGL interface renderer under Xvfb:
// each button's fixture colour lands inside its rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "menu_fixture.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/temp_dir.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// Looks up the flat colour the synthetic image of that name is filled with, so a sampled pixel can
// be matched to the image drawn there.
vrel::test::Rgb colour_of(std::string_view name) {
    const auto c = vrel::test::synthetic::ui_image_colour(name);
    return {c.red, c.green, c.blue};
}

TEST(MenuScreenTest, TheRestingMainMenuShowsEachButtonInItsRectangle) {
    vrel::test::GlTestContext context(320, 240);  // the 640 x 480 canvas at half size
    rendering::opengl::UiRenderer renderer(context.gl());
    vrel::test::TempDir dir("menu-screen");

    test::MenuFixture f(0);
    MenuPanel& m = *f.menu;
    f.settle();
    m.button_state_before[19][2] = -2;  // the pointer over the third button

    std::vector<ImageQuad> quads;
    Painter painter{&f.resources, &quads};
    m.draw(painter);
    // Orders quads by layer ascending, then higher sequence first, keeping equal keys in append
    // order, the same order sort_quads produces.
    std::stable_sort(quads.begin(), quads.end(), [](const ImageQuad& a, const ImageQuad& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
    });
    UiFrame frame;
    frame.images = f.resources.images;
    frame.revisions = f.resources.revisions;
    frame.gpu_images = f.resources.gpu_image_views;
    frame.quads = quads;
    frame.canvas_width = 640.0f;
    frame.canvas_height = 480.0f;

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Images are uploaded before draw so every quad's image is on the GPU when it is drawn.
    renderer.update_images(frame);
    renderer.draw(frame, context.width(), context.height());
    rendering::opengl::check_gl("menu frame");
    const auto path = dir.path() / "menu.ppm";
    rendering::opengl::capture_ppm(path, context.width(), context.height());
    const auto image = vrel::test::read_ppm(path);

    // The column stands at (354, 290) x 0.625 with 80 x 25 canvas buttons, 31.25 apart.
    for (int k = 0; k < 5; ++k) {
        const auto& art = names::button_art[static_cast<std::size_t>(k)];
        // 0.625 is 640/1024, the tier-0 canvas against the 1024-wide layout; 40 and 12.5 are half
        // a button's 80 x 25 canvas size, so each sample is a button's centre, halved again for
        // the 320 x 240 capture.
        const double canvas_x = 354 * 0.625 + 40;
        const double canvas_y = 290 * 0.625 + 50 * 0.625 * k + 12.5;
        // The hovered third button shows its second art image, the others their first.
        const auto expected = colour_of(k == 2 ? art[1] : art[0]);
        EXPECT_EQ(image.at(static_cast<int>(canvas_x / 2), static_cast<int>(canvas_y / 2)), expected) << k;
    }
}

}  // namespace
}  // namespace vrel::ui
