// The user-interface renderer: quads and overlay meshes drawn to exact pixels
// on llvmpipe, live images re-uploaded by revision, and the frame refusals.
#include "rendering/opengl/ui_renderer.hpp"
#include "rendering/material_state.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/source_lighting.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vrel::rendering::opengl::UiRenderer;
using vrel::test::message_of;
using vrel::test::Rgb;
namespace ui = vrel::ui;

// A live image of 2 x 2 pixels: red, green / blue, white.
vrel::assets::Image four_colours() {
    vrel::assets::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return image;
}

// The whole 640 x 480 canvas, sampled nearest.
ui::ImageQuad full_canvas(std::uint32_t image) {
    ui::ImageQuad quad;
    quad.image = image;
    quad.width = 640.0f;
    quad.height = 480.0f;
    quad.u_end = 1.0f;
    quad.v_end = 1.0f;
    quad.color = {1.0f, 1.0f, 1.0f, 1.0f};
    return quad;
}

class UiDraw : public ::testing::Test {
protected:
    vrel::test::PpmImage frame(const ui::UiFrame& ui_frame) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.draw(ui_frame, context.width(), context.height());
        vrel::rendering::opengl::check_gl("UI frame");
        const auto path = dir / ("ui" + std::to_string(frames++) + ".ppm");
        vrel::rendering::opengl::capture_ppm(path, context.width(), context.height());
        return vrel::test::read_ppm(path);
    }

    vrel::test::GlTestContext context;
    vrel::test::TempDir dir{"ui"};
    UiRenderer renderer{context.gl()};
    int frames = 0;
};

TEST_F(UiDraw, QuadsLandOnTheirCanvasPixels) {
    std::vector<vrel::assets::Image> images{four_colours()};
    ui::ImageQuad quad = full_canvas(0);
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.quads = {&quad, 1};

    const auto image = frame(ui_frame);
    EXPECT_EQ(image.at(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(image.at(159, 119), (Rgb{255, 0, 0}));
    EXPECT_EQ(image.at(160, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(image.at(0, 120), (Rgb{0, 0, 255}));
    EXPECT_EQ(image.at(319, 239), (Rgb{255, 255, 255}));
    EXPECT_EQ(image.colours().size(), 4u);

    // The quad's colour multiplies the texture; a mirrored quad swaps the columns.
    quad.color = {0.0f, 1.0f, 1.0f, 1.0f};
    std::swap(quad.u_start, quad.u_end);
    const auto tinted = frame(ui_frame);
    EXPECT_EQ(tinted.at(0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(tinted.at(160, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(tinted.at(319, 239), (Rgb{0, 0, 255}));
    EXPECT_EQ(tinted.at(0, 239), (Rgb{0, 255, 255}));
    EXPECT_EQ(renderer.quad_draws(), 2u);
}

TEST_F(UiDraw, LiveImagesFollowTheirRevision) {
    std::vector<vrel::assets::Image> images{four_colours()};
    std::vector<std::uint64_t> revisions{1};
    ui::ImageQuad quad = full_canvas(0);
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.revisions = revisions;
    ui_frame.quads = {&quad, 1};
    EXPECT_EQ(frame(ui_frame).at(0, 0), (Rgb{255, 0, 0}));

    // New pixels under the same revision are not uploaded; a new revision is.
    images[0].pixels[1] = 255;
    EXPECT_EQ(frame(ui_frame).at(0, 0), (Rgb{255, 0, 0}));
    revisions[0] = 2;
    EXPECT_EQ(frame(ui_frame).at(0, 0), (Rgb{255, 255, 0}));

    // A new size re-specifies the level.
    images[0].width = 1;
    images[0].height = 1;
    images[0].pixels = {9, 8, 7, 255};
    revisions[0] = 3;
    EXPECT_EQ(frame(ui_frame).colours(), (std::set<Rgb>{{9, 8, 7}}));
}

TEST_F(UiDraw, OverlayMeshIsLitByItsSourceRecordInsideTheCanvas) {
    vrel::assets::Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    std::vector<vrel::assets::Image> images{white};
    // A square over the whole source clip space, lit only by its material colour.
    std::vector<vrel::assets::Vertex> vertices(4);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = {corners[i][0], corners[i][1], 0.0f};
        vertices[i].normal = {0.0f, 0.0f, 1.0f};
    }
    const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    vrel::rendering::NativeMaterialState material;
    vrel::rendering::SourceLightingUniforms lighting{};
    lighting.status = {1, 0, 0, 0};
    lighting.options = {0, 1, 2, 0};
    lighting.diffuse = {1.0f, 0.0f, 1.0f, 1.0f};
    ui::OverlayMesh mesh;
    mesh.vertices = vertices;
    mesh.indices = indices;
    mesh.model_to_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mesh.view_projection = mesh.model_to_view;
    mesh.material = &material;
    mesh.lighting = &lighting;
    mesh.cull = 1;
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.meshes = {&mesh, 1};
    // A 4:3 canvas in the 4:3 drawable covers it all.
    EXPECT_EQ(frame(ui_frame).colours(), (std::set<Rgb>{{255, 0, 255}}));
    EXPECT_EQ(renderer.mesh_draws(), 1u);

    // A square canvas is centred: outside it, nothing is drawn.
    ui_frame.canvas_width = 480.0f;
    const auto centred = frame(ui_frame);
    EXPECT_EQ(centred.at(0, 120), (Rgb{0, 0, 0}));
    EXPECT_EQ(centred.at(160, 120), (Rgb{255, 0, 255}));

    const struct {
        const char* name;
        void (*spoil)(ui::OverlayMesh&, vrel::rendering::SourceLightingUniforms&);
        const char* message;
    } cases[] = {
        {"no lighting", [](ui::OverlayMesh& m, auto&) { m.lighting = nullptr; },
         "Original UI mesh source material or lighting missing"},
        {"multiplier 3", [](ui::OverlayMesh& m, auto&) { m.color_multiplier = 3.0f; },
         "Invalid original UI mesh texture-stage color multiplier"},
        {"nine lights", [](auto&, vrel::rendering::SourceLightingUniforms& l) { l.status[1] = 9; },
         "Incomplete original UI mesh fixed lighting"},
        {"no alpha decision", [](auto&, vrel::rendering::SourceLightingUniforms& l) { l.options[1] = 0; },
         "Incomplete original UI mesh alpha operation"},
        {"cull 4", [](ui::OverlayMesh& m, auto&) { m.cull = 4; }, "Unknown original UI mesh D3DCULL mode"},
    };
    for (const auto& c : cases) {
        ui::OverlayMesh spoiled = mesh;
        vrel::rendering::SourceLightingUniforms spoiled_lighting = lighting;
        if (spoiled.lighting != nullptr) spoiled.lighting = &spoiled_lighting;
        c.spoil(spoiled, spoiled_lighting);
        EXPECT_EQ(message_of([&] { vrel::rendering::opengl::OriginalUiMeshRenderer::validate_source(spoiled); }),
                  c.message)
            << c.name;
    }
}

TEST_F(UiDraw, FrameRefusals) {
    std::vector<vrel::assets::Image> images{four_colours()};
    ui::ImageQuad quad = full_canvas(0);
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.quads = {&quad, 1};
    frame(ui_frame);

    ui::ImageQuad bad = quad;
    bad.image = 1;
    ui::UiFrame bad_frame = ui_frame;
    bad_frame.quads = {&bad, 1};
    EXPECT_EQ(message_of([&] { renderer.draw(bad_frame, 320, 240); }),
              "Original UI quad image index or rotation invalid");
    bad_frame.quads = ui_frame.quads;
    bad_frame.canvas_width = 0.0f;
    EXPECT_EQ(message_of([&] { renderer.draw(bad_frame, 320, 240); }),
              "Original UI requires positive finite canvas and drawable dimensions");

    // The same contents at another address are another image list.
    std::vector<vrel::assets::Image> copy = images;
    bad_frame = ui_frame;
    bad_frame.images = copy;
    EXPECT_EQ(message_of([&] { renderer.draw(bad_frame, 320, 240); }),
              "Original UI image lifetime does not match uploaded assets");

    ui::OverlayMesh mesh;
    mesh.layer = quad.layer;
    mesh.sequence = quad.sequence;
    bad_frame = ui_frame;
    bad_frame.meshes = {&mesh, 1};
    EXPECT_EQ(message_of([&] { renderer.draw(bad_frame, 320, 240); }), "Ambiguous original UI node ordering");
}

}  // namespace
