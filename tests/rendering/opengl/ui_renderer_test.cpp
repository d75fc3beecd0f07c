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

#include <array>
#include <limits>
#include <set>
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

// One white texel, for meshes and quads coloured by their own colour.
vrel::assets::Image white_texel() {
    vrel::assets::Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    return white;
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
    void place(float left, float right) { place(left, right, -1.0f, 1.0f, 0.0f); }
    // A rectangle of clip space at clip depth z, counter-clockwise on screen.
    void place(float left, float right, float bottom, float top, float z) {
        const float corners[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
        for (int i = 0; i < 4; ++i) {
            vertices[i].position = {corners[i][0], corners[i][1], z};
            vertices[i].uv = {i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f};
            vertices[i].normal = {0.0f, 0.0f, 1.0f};
        }
    }
    // The fixed-function pass is the one drawn without the effect switch.
    vrel::rendering::RasterState& raster() { return material.fixed_pass.raster; }
};

TEST_F(UiDraw, OverlayMeshIsLitByItsSourceRecordInsideTheCanvas) {
    std::vector<vrel::assets::Image> images{white_texel()};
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

// The colours of the 160 pixels of row 120 from column `from` on.
std::set<Rgb> row_colours(const vrel::test::PpmImage& image, int from) {
    std::set<Rgb> colours;
    for (int x = from; x < from + 160; ++x) colours.insert(image.at(x, 120));
    return colours;
}

// Two interface images made from one GPU image share its one texture; each
// element sets the filter it asks for on that texture, so a nearest quad on
// one image and a linear quad on the other show their own filtering in the
// same frame, whichever of the two asks for which.
TEST_F(UiDraw, ImagesSharingAGpuImageShareOneTextureFilteredPerElement) {
    vrel::assets::GpuImage red_blue;  // 2 x 1: red, blue
    red_blue.width = 2;
    red_blue.height = 1;
    red_blue.native = true;
    red_blue.storage = {255, 0, 0, 255, 0, 0, 255, 255};
    red_blue.levels.push_back({2, 1, 0, 8, 8, 8});
    vrel::assets::Image logical;
    logical.width = 2;
    logical.height = 1;
    logical.pixels = red_blue.storage;
    std::vector<vrel::assets::Image> images{logical, logical};
    const std::vector<const vrel::assets::GpuImage*> gpu_images{&red_blue, &red_blue};
    // The left and the right half of the canvas, one image each.
    std::array<ui::ImageQuad, 2> quads{full_canvas(0), full_canvas(1)};
    quads[0].width = quads[1].width = 320.0f;
    quads[1].x = 320.0f;
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.gpu_images = gpu_images;
    ui_frame.quads = quads;

    const std::set<Rgb> texels{{255, 0, 0}, {0, 0, 255}};
    for (const bool left_smooth : {false, true}) {
        SCOPED_TRACE(left_smooth ? "linear left" : "nearest left");
        quads[0].smooth = left_smooth;
        quads[1].smooth = !left_smooth;
        const auto image = frame(ui_frame);
        EXPECT_EQ(row_colours(image, left_smooth ? 160 : 0), texels) << "nearest";
        EXPECT_GT(row_colours(image, left_smooth ? 0 : 160).size(), 40u) << "linear";
    }
    EXPECT_EQ(renderer.gpu_image_uploads(), 1u);
    ASSERT_EQ(renderer.image_textures().size(), 2u);
    EXPECT_NE(renderer.image_textures()[0], 0u);
    EXPECT_EQ(renderer.image_textures()[0], renderer.image_textures()[1]);
}

// Within a layer quads and meshes draw by sequence, highest first, the quad
// state coming back after a mesh. Meshes of one layer test depth against one
// another: depth (and stencil, when the target has it) is cleared before the
// first mesh of each layer only, and only inside the canvas.
TEST_F(UiDraw, QuadsAndMeshesInterleaveAndDepthIsClearedOncePerLayerInsideTheCanvas) {
    std::vector<vrel::assets::Image> images{white_texel()};
    // A 480 x 480 canvas covers drawable columns 40 to 279.
    std::array<ui::ImageQuad, 2> quads{full_canvas(0), full_canvas(0)};
    quads[0].width = 480.0f;
    quads[0].color = {1.0f, 0.0f, 0.0f, 1.0f};
    quads[0].sequence = 5;
    quads[1].x = 160.0f;  // columns 120 to 199
    quads[1].width = 160.0f;
    quads[1].color = {0.0f, 0.0f, 1.0f, 1.0f};
    quads[1].sequence = 1;
    SquareMesh front;  // the canvas's left half, nearest
    front.place(-1.0f, 0.0f, -1.0f, 1.0f, 0.0f);
    front.lighting.diffuse = {0.0f, 1.0f, 0.0f, 1.0f};
    front.mesh.sequence = 3;
    SquareMesh behind;  // the whole canvas, farther
    behind.place(-1.0f, 1.0f, -1.0f, 1.0f, 0.5f);
    behind.lighting.diffuse = {1.0f, 1.0f, 0.0f, 1.0f};
    behind.mesh.sequence = 2;
    SquareMesh next_layer;  // the canvas's lower half, farthest, one layer up
    next_layer.place(-1.0f, 1.0f, -1.0f, 0.0f, 0.9f);
    next_layer.lighting.diffuse = {1.0f, 0.0f, 1.0f, 1.0f};
    next_layer.mesh.layer = 1;
    const std::array<ui::OverlayMesh, 3> meshes{front.mesh, behind.mesh, next_layer.mesh};
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.quads = quads;
    ui_frame.meshes = meshes;
    ui_frame.canvas_width = 480.0f;

    // The window has no stencil buffer here; a framebuffer object with a
    // packed depth and stencil buffer has one.
    vrel::rendering::opengl::InspectionGL& gl = context.gl();
    GLuint framebuffer = 0;
    std::array<GLuint, 2> renderbuffers{};
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glGenRenderbuffersEXT(2, renderbuffers.data());
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffers[0]);
    gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, context.width(), context.height());
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffers[1]);
    gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, context.width(), context.height());
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                    renderbuffers[0]);
    for (const GLenum attachment : {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffers[1]);
    ASSERT_EQ(gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));

    for (const GLuint target : {GLuint{0}, framebuffer}) {
        SCOPED_TRACE(target == 0 ? "window" : "framebuffer object with stencil");
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
        GLint stencil_bits = 0;
        glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
        if (target != 0) {
            ASSERT_GT(stencil_bits, 0);
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(0.25);
        glClearStencil(7);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glClearDepth(1.0);
        renderer.draw(ui_frame, context.width(), context.height());
        vrel::rendering::opengl::check_gl("UI layers");
        // Window rows count from the bottom: row 200 is in the upper half.
        const auto depth_at = [](int x, int y) {
            float depth = -1.0f;
            glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            return depth;
        };
        EXPECT_NEAR(depth_at(10, 200), 0.25f, 1e-4f) << "left of the canvas";
        EXPECT_NEAR(depth_at(300, 50), 0.25f, 1e-4f) << "right of the canvas";
        EXPECT_EQ(depth_at(100, 200), 1.0f) << "cleared again for layer 1";
        EXPECT_NEAR(depth_at(100, 50), 0.95f, 1e-4f) << "layer 1's mesh";
        const auto stencil_at = [](int x, int y) {
            GLuint stencil = 99;
            glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencil);
            return stencil;
        };
        if (stencil_bits > 0) {
            EXPECT_EQ(stencil_at(10, 200), 7u) << "left of the canvas";
            EXPECT_EQ(stencil_at(100, 200), 0u) << "inside the canvas";
        }
        const struct {
            int x, y;  // y from the top
            Rgb colour;
        } expected[] = {
            {10, 60, {0, 0, 0}},       {300, 60, {0, 0, 0}},      {80, 60, {0, 255, 0}}, {140, 60, {0, 0, 255}},
            {180, 60, {0, 0, 255}},    {240, 60, {255, 255, 0}},  {10, 180, {0, 0, 0}},  {80, 180, {255, 0, 255}},
            {140, 180, {255, 0, 255}}, {240, 180, {255, 0, 255}},
        };
        for (const auto& e : expected) {
            Rgb pixel{};
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(e.x, context.height() - 1 - e.y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
            EXPECT_EQ(pixel, e.colour) << e.x << ", " << e.y;
        }
    }
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    gl.glDeleteRenderbuffersEXT(2, renderbuffers.data());
    EXPECT_EQ(renderer.quad_draws(), 4u);
    EXPECT_EQ(renderer.mesh_draws(), 6u);
}

// A mesh's texture-stage alpha, seen through its alpha blending over black:
// options z 2 takes the texture's alpha alone, 4 multiplies it by the vertex
// diffuse alpha. Cull 2 keeps the counter-clockwise square and removes the
// clockwise one, cull 3 the other way round. A mesh whose arrays or pose were
// not the prepared ones is refused.
TEST_F(UiDraw, OverlayMeshTextureAlphaCullingAndPreparation) {
    std::vector<vrel::assets::Image> images{white_texel()};
    SquareMesh counter_clockwise;
    SquareMesh clockwise;
    clockwise.indices = {0, 2, 1, 0, 3, 2};
    for (SquareMesh* square : {&counter_clockwise, &clockwise}) {
        square->lighting.diffuse = {1.0f, 0.0f, 1.0f, 0.5f};
        square->raster().blend = true;
        square->raster().source_factor = vrel::rendering::blend_factor::source_alpha;
        square->raster().destination_factor = vrel::rendering::blend_factor::inverse_source_alpha;
    }
    struct Case {
        const char* name;
        std::uint32_t alpha_operation;
        std::uint8_t cull;
        bool clockwise;
        Rgb centre;
    };
    for (const Case& c :
         {Case{"texture alpha alone", 2, 1, false, {255, 0, 255}},
          Case{"texture alpha times vertex alpha", 4, 1, false, {128, 0, 128}},
          Case{"cull 2, counter-clockwise", 2, 2, false, {255, 0, 255}},
          Case{"cull 2, clockwise", 2, 2, true, {0, 0, 0}}, Case{"cull 3, counter-clockwise", 2, 3, false, {0, 0, 0}},
          Case{"cull 3, clockwise", 2, 3, true, {255, 0, 255}}}) {
        SCOPED_TRACE(c.name);
        SquareMesh& square = c.clockwise ? clockwise : counter_clockwise;
        square.lighting.options[2] = c.alpha_operation;
        square.mesh.cull = c.cull;
        ui::UiFrame ui_frame;
        ui_frame.images = images;
        ui_frame.meshes = {&square.mesh, 1};
        const Rgb centre = frame(ui_frame).at(160, 120);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], c.centre[k], 1) << k;
    }

    // The arrays are prepared at pose 0; the drawn mesh moved on to pose 1,
    // and another mesh's arrays were never prepared.
    ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.prepared_meshes = {&counter_clockwise.mesh, 1};
    ui::OverlayMesh moved = counter_clockwise.mesh;
    moved.pose_revision = 1;
    SquareMesh unprepared;
    for (const ui::OverlayMesh* drawn : {&moved, &unprepared.mesh}) {
        ui_frame.meshes = {drawn, 1};
        EXPECT_EQ(message_of([&] { renderer.draw(ui_frame, 320, 240); }),
                  "Original UI mesh was not prepared for this pose");
    }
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
