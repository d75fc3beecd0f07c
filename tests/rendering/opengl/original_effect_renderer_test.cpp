// The particle effects frame drawn on llvmpipe: colour times image, the alpha
// test at 100/255, and the checks of the published frame.
#include "rendering/opengl/original_effect_renderer.hpp"
#include "game/effects_frame.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "support/exception_message.hpp"
#include "support/game/effects_frame_views.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using vrel::game::EffectBatch;
using vrel::game::EffectVertex;
using vrel::rendering::opengl::OriginalEffectRenderer;
using vrel::test::message_of;
using vrel::test::Rgb;

// A column-major 4x4 identity, so the quads' positions reach clip space unchanged and -1..1 in x
// spans the whole 320-pixel-wide window.
constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Two quads over the left and right halves of clip space, each in one colour.
struct Particles {
    // One 1x1 opaque white image, so colour times image leaves each vertex colour as it is.
    std::vector<vrel::assets::Image> images;
    // Eight vertices: four per quad, the left quad first.
    std::vector<EffectVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<EffectBatch> batches;
    vrel::game::EffectsFrame frame;

    // The left quad covers clip x -1..0 (window pixels 0..159) and the right one 0..1 (160..319),
    // both over the full height.
    Particles(std::array<float, 4> left, std::array<float, 4> right) {
        vrel::assets::Image white;
        white.width = white.height = 1;
        white.pixels = {255, 255, 255, 255};
        images.push_back(white);
        add_quad(-1.0f, 0.0f, left);
        add_quad(0.0f, 1.0f, right);
        // One batch over all twelve indices, so both quads share its state: by the field order the
        // per-batch test uses, not additive, writing depth and with no blend byte.
        batches.push_back({0, 12, 0, 0, 0, 1, 0, 1});
        publish(1);
    }
    // Corners run bottom-left, bottom-right, top-right, top-left, each with UV (0, 0) on the
    // single white texel.
    void add_quad(float x0, float x1, std::array<float, 4> colour) {
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (auto [x, y] : {std::pair{x0, -1.0f}, {x1, -1.0f}, {x1, 1.0f}, {x0, 1.0f}})
            vertices.push_back({{x, y, 0.0f}, {0.0f, 0.0f}, {colour[0], colour[1], colour[2], colour[3]}});
        // Two triangles (0, 1, 2) and (0, 2, 3), offset by base so the second quad indexes
        // vertices 4..7 and not the first quad's.
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
    }
    // Points the frame's views at the current vectors and stamps the revision; the renderer
    // refuses changed geometry that keeps a revision, so callers that change the vectors pass a
    // new number.
    void publish(std::uint64_t revision) {
        vrel::test::view_effects(frame, images, vertices, indices, batches);
        frame.revision = revision;
    }
};

// Drawn over a blue clear with the non-blending batch: the left quad at alpha 100/255 passes and
// writes full red, while the right one at 99/255 is discarded and leaves the blue clear showing.
TEST(OriginalEffects, ColourTimesImageWithTheSourceAlphaTest) {
    vrel::test::GlTestContext context;
    OriginalEffectRenderer effects(context.gl());
    // Alpha exactly 100/255 passes the test; 99/255 is discarded.
    Particles particles({1.0f, 0.0f, 0.0f, 100.0f / 255.0f}, {0.0f, 1.0f, 0.0f, 99.0f / 255.0f});
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    effects.draw(particles.frame, identity, false);
    vrel::rendering::opengl::check_gl("effects");
    vrel::test::TempDir dir("effects");
    vrel::rendering::opengl::capture_ppm(dir / "effects.ppm", 320, 240);
    const auto image = vrel::test::read_ppm(dir / "effects.ppm");
    EXPECT_EQ(image.at(40, 120), (Rgb{255, 0, 0}));
    EXPECT_EQ(image.at(280, 120), (Rgb{0, 0, 255}));
    EXPECT_EQ(effects.particle_draws(), 1u);
}

// Blending per batch: additive batches (blend byte or not) add onto what lies
// below, others blend by alpha or overwrite, and each batch writes depth only
// when it asks to.
TEST(OriginalEffects, AdditiveBatchesAndDepthWritesPerBatch) {
    vrel::test::GlTestContext context;
    OriginalEffectRenderer effects(context.gl());
    // Both quads are red at alpha 0.5, so each half shows only how its own batch blends over the
    // clear colour.
    Particles particles({1.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.5f});
    struct Half {
        std::uint8_t additive;
        std::uint8_t blend;
        std::uint8_t depth_write;
        Rgb colour;  // over the clear colour (0, 0, 128)
        float depth;
    };
    // Worked numbers: an additive batch adds 0.5 × 255 ≈ 128 of red and keeps the clear's blue
    // 128; alpha blending gives 0.5 × red plus 0.5 × (0, 0, 128) = (128, 0, 64); opaque overwrites
    // with (255, 0, 0). Quads at z 0 write window depth 0.5 when they write depth; otherwise the
    // cleared 1.0 remains.
    const struct {
        const char* name;
        Half left;
        Half right;
    } cases[] = {
        {"additive without and with the blend byte", {1, 0, 0, {128, 0, 128}, 1.0f}, {1, 1, 1, {128, 0, 128}, 0.5f}},
        {"alpha blend and opaque", {0, 1, 1, {128, 0, 64}, 0.5f}, {0, 0, 0, {255, 0, 0}, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each half gets its own batch of six indices: start 0 for the left quad and 6 for the
        // right. By this field order, the fourth value is additive, the sixth is depth write and
        // the seventh is the blend byte.
        particles.batches = {{0, 6, 0, c.left.additive, 0, c.left.depth_write, c.left.blend, 0},
                             {6, 6, 0, c.right.additive, 0, c.right.depth_write, c.right.blend, 0}};
        // Changing only the batches keeps revision 1, and the renderer accepts this, so batch
        // state alone is not treated as changed geometry.
        particles.publish(1);
        glClearColor(0.0f, 0.0f, 128.0f / 255.0f, 1.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        // The depth mask is set to true before the clear, so the depth buffer really resets to 1.0
        // even if the previous case's draw left depth writes off.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        effects.draw(particles.frame, identity, false);
        vrel::rendering::opengl::check_gl("effects");
        for (const auto& [x, half] : {std::pair{40, c.left}, std::pair{280, c.right}}) {
            Rgb pixel{};
            // Pack alignment 1 lets a single three-byte RGB pixel land in Rgb without row padding.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(x, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], half.colour[k], 2) << "x " << x << " channel " << k;
            float depth = 0.0f;
            glReadPixels(x, 120, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            EXPECT_NEAR(depth, half.depth, 1.0e-3) << "x " << x;
        }
    }
    // Two cases of two batches each bring the counter to four, one per batch drawn.
    EXPECT_EQ(effects.particle_draws(), 4u);
}

// Under internal HDR the scene target holds linear light: the particles'
// colour is converted from sRGB after its clamp to 0..1, the alpha is not,
// so a fragment at exactly 100/255 still passes the alpha test.
TEST(OriginalEffects, LinearOutputConvertsTheColourFromSrgb) {
    vrel::test::GlTestContext context;
    OriginalEffectRenderer effects(context.gl());
    // Green 0.02 lies below the 0.04045 knee, so it takes the linear segment, 0.02 / 12.92; the
    // alpha of exactly 100/255 tests whether the alpha escapes conversion.
    const std::array<float, 4> left{0.5f, 0.02f, 1.0f, 100.0f / 255.0f};
    // Green 3.0 is clamped to 1.0 before conversion and reads back as 255.
    const std::array<float, 4> right{0.8f, 3.0f, 0.2f, 1.0f};
    Particles particles(left, right);
    const auto linear = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The last argument asks for linear output, the internal-HDR path.
    effects.draw(particles.frame, identity, true);
    vrel::rendering::opengl::check_gl("linear effects");
    for (const auto& [x, colour] : {std::pair{40, left}, std::pair{280, right}}) {
        Rgb pixel{};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], linear(colour[k]) * 255.0f, 1.0f) << "x " << x << " channel " << k;
    }
}

TEST(OriginalEffects, RefusesInconsistentFrames) {
    vrel::test::GlTestContext context;
    OriginalEffectRenderer effects(context.gl());
    Particles particles({1, 1, 1, 1}, {1, 1, 1, 1});
    // The first accepted draw uploads this frame's image array and geometry at revision 1; each
    // later frame is checked against them.
    effects.draw(particles.frame, identity, false);

    Particles four_indices({1, 1, 1, 1}, {1, 1, 1, 1});
    // Four indices do not make whole triangles; the refusal names the range even though this frame
    // also brings its own image array.
    four_indices.batches[0].index_count = 4;
    four_indices.publish(1);
    EXPECT_EQ(message_of([&] { effects.draw(four_indices.frame, identity, false); }),
              "Original effect batch image or triangle range invalid");

    // The same image array must stay; with it, geometry changes need a new revision.
    Particles grown({1, 1, 1, 1}, {1, 1, 1, 1});
    // The image array is borrowed so the image-lifetime check passes and the geometry check is the
    // one that answers.
    grown.frame.textures = particles.frame.textures;
    grown.frame.vertex_count = 7;
    EXPECT_EQ(message_of([&] { effects.draw(grown.frame, identity, false); }),
              "Original effect geometry changed without a revision");
    // A second identical draw is refused the same way, so a refused draw leaves the uploaded state
    // unchanged.
    EXPECT_EQ(message_of([&] { effects.draw(grown.frame, identity, false); }),
              "Original effect geometry changed without a revision");
    // A frame with a new image array at the same revision is refused for its images.
    Particles other_images({1, 1, 1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(message_of([&] { effects.draw(other_images.frame, identity, false); }),
              "Original effect image lifetime does not match uploaded assets");

    particles.vertices[3].uv[1] = std::numeric_limits<float>::quiet_NaN();
    particles.publish(2);
    EXPECT_EQ(message_of([&] { effects.draw(particles.frame, identity, false); }), "Original effect UV is not finite");
    // The NaN at vertex 3 is still present after the resize, yet capacity is what is reported, so
    // the size is checked before the UVs.
    particles.vertices.resize(OriginalEffectRenderer::max_vertices + 1);
    particles.publish(3);
    EXPECT_EQ(message_of([&] { effects.draw(particles.frame, identity, false); }),
              "Original effect geometry exceeds source pool capacity");
    // None of the refusals leaves an OpenGL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
