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

#include <limits>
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

// A square over the whole source clip space, lit only by its material colour (white).
struct SquareMesh {
    std::vector<vrel::assets::Vertex> vertices = std::vector<vrel::assets::Vertex>(4);
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    vrel::rendering::NativeMaterialState material;
    vrel::rendering::SourceLightingUniforms lighting{};
    ui::OverlayMesh mesh;

    SquareMesh() {
        place(-1.0f, 1.0f);
        lighting.status = {1, 0, 0, 0};
        lighting.options = {0, 1, 2, 0};  // the texture's alpha alone
        lighting.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        mesh.vertices = vertices;
        mesh.indices = indices;
        mesh.model_to_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        mesh.view_projection = mesh.model_to_view;
        mesh.material = &material;
        mesh.lighting = &lighting;
        mesh.cull = 1;
        mesh.smooth = false;
    }
    // The square's left and right edges in clip x; texture u runs 0 to 1 across it.
    void place(float left, float right) {
        const float corners[4][2] = {{left, -1}, {right, -1}, {right, 1}, {left, 1}};
        for (int i = 0; i < 4; ++i) {
            vertices[i].position = {corners[i][0], corners[i][1], 0.0f};
            vertices[i].uv = {i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f};
            vertices[i].normal = {0.0f, 0.0f, 1.0f};
        }
    }
    // The fixed-function pass is the one drawn without the effect switch.
    vrel::rendering::RasterState& raster() { return material.fixed_pass.raster; }
};

TEST_F(UiDraw, OverlayMeshIsLitByItsSourceRecordInsideTheCanvas) {
    vrel::assets::Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    std::vector<vrel::assets::Image> images{white};
    SquareMesh square;
    square.lighting.diffuse = {1.0f, 0.0f, 1.0f, 1.0f};
    const vrel::rendering::SourceLightingUniforms& lighting = square.lighting;
    const ui::OverlayMesh& mesh = square.mesh;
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

// The mesh's alpha test (the texel below the reference is cut, none without
// the test) and its vertices, sent again only when its pose revision changes,
// as the HUD's fill is re-posed every race update.
TEST_F(UiDraw, OverlayMeshAlphaTestAndPose) {
    vrel::assets::Image halves;  // red at alpha 0.2, red at alpha 0.8
    halves.width = 2;
    halves.height = 1;
    halves.pixels = {255, 0, 0, 51, 255, 0, 0, 204};
    std::vector<vrel::assets::Image> images{halves};
    SquareMesh square;
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.meshes = {&square.mesh, 1};
    const auto red_columns = [&] {
        const auto image = frame(ui_frame);
        int red = 0;
        for (int x = 0; x < 320; ++x) red += image.at(x, 120) == Rgb{255, 0, 0} ? 1 : 0;
        return red;
    };
    EXPECT_EQ(red_columns(), 320) << "no alpha test";
    square.raster().alpha_test = true;
    square.raster().alpha_reference = 0.5f;
    EXPECT_EQ(red_columns(), 160);
    EXPECT_EQ(frame(ui_frame).at(80, 120), (Rgb{0, 0, 0})) << "the left texel is cut";

    // Moved to the left half under the same revision: the buffer keeps the old square.
    square.raster().alpha_test = false;
    square.place(-1.0f, 0.0f);
    EXPECT_EQ(red_columns(), 320);
    square.mesh.pose_revision = 1;
    EXPECT_EQ(red_columns(), 160);
    EXPECT_EQ(frame(ui_frame).at(80, 120), (Rgb{255, 0, 0}));

    const struct {
        const char* name;
        float reference;
        const char* message;
    } cases[] = {
        {"reference above 1", 1.5f, "Invalid original UI mesh alpha reference"},
        {"reference below 0", -0.25f, "Invalid original UI mesh alpha reference"},
        {"reference not a number", std::numeric_limits<float>::quiet_NaN(),
         "Incomplete original UI mesh raster or color-key state"},
    };
    square.raster().alpha_test = true;
    for (const auto& c : cases) {
        square.raster().alpha_reference = c.reference;
        EXPECT_EQ(message_of([&] { vrel::rendering::opengl::OriginalUiMeshRenderer::validate_source(square.mesh); }),
                  c.message)
            << c.name;
    }
}

// Meshes over the same arrays (address and count) share one vertex and one
// index buffer; the arrays' revisions and sizes must agree with what is cached.
TEST_F(UiDraw, OverlayMeshBuffersAreSharedByArray) {
    using vrel::rendering::opengl::OriginalUiMeshRenderer;
    OriginalUiMeshRenderer meshes(context.gl());
    SquareMesh square;
    std::vector<ui::OverlayMesh> twins{square.mesh, square.mesh};
    meshes.prepare(twins);
    EXPECT_EQ(meshes.vertex_buffer_count(), 1u);
    EXPECT_EQ(meshes.index_buffer_count(), 1u);
    // The same vertices with fewer of them are another array.
    twins[1].vertices = twins[1].vertices.first(3);
    twins[1].indices = std::span<const std::uint32_t>(square.indices).first(3);
    meshes.prepare(twins);
    EXPECT_EQ(meshes.vertex_buffer_count(), 2u);
    EXPECT_EQ(meshes.index_buffer_count(), 2u);

    twins = {square.mesh, square.mesh};
    twins[1].pose_revision = 7;
    EXPECT_EQ(message_of([&] { meshes.prepare(twins); }),
              "Shared original UI vertices have conflicting pose revisions");

    // Six indices up to 3 need four vertices: new with three, and cached with three.
    const std::vector<std::uint32_t> fresh = square.indices;
    ui::OverlayMesh short_mesh = square.mesh;
    short_mesh.vertices = short_mesh.vertices.first(3);
    short_mesh.indices = fresh;
    EXPECT_EQ(message_of([&] { meshes.prepare({&short_mesh, 1}); }), "Original UI mesh index exceeds source vertices");
    short_mesh.indices = square.indices;
    EXPECT_EQ(message_of([&] {
                  meshes.prepare({&short_mesh, 1});
              }),
              "Shared original UI mesh indices exceed source vertices");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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
