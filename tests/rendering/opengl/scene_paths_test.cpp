// Drawing paths of the scene on a hand-made quad over the whole frame: the
// enhanced copies of trilinear and anisotropic filtering, the OVERLAY alpha
// test, sprite culling by render state 22, the refused pass counts and blend
// factors, particles under internal HDR and cube-map textures.
#include "rendering/opengl/inspection_scene.hpp"
#include "support/exception_message.hpp"
#include "support/game/effects_frame_views.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/rgba_gpu_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace vrel::rendering;
using vrel::rendering::opengl::InspectionScene;
using vrel::test::message_of;
using vrel::test::Rgba;
using vrel::test::rgba_image;
using Rgb = std::array<std::uint8_t, 3>;

constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One textured quad over the whole frame (clip space is native space: the
// camera is the identity), an inspected image drawn unlit, so the frame shows
// its texels as they are.
struct QuadScene {
    std::vector<vrel::assets::Vertex> vertices;
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    RenderScene scene;
    std::vector<Instance> instances;
    NativeGameVisualState visual;
    FrameSnapshot snapshot;

    // `repeat` copies of the texture across the quad; clockwise turns the winding round.
    explicit QuadScene(float repeat = 1.0f, bool clockwise = false) {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            vrel::assets::Vertex v;
            v.position = {c[0], c[1], 0.0f};
            v.uv = {(c[0] + 1.0f) * 0.5f * repeat, (c[1] + 1.0f) * 0.5f * repeat};
            v.normal = {0.0f, 0.0f, 1.0f};
            vertices.push_back(v);
        }
        if (clockwise) indices = {0, 2, 1, 0, 3, 2};
        SceneBatch batch;
        batch.vertices = vertices.data();
        batch.vertex_count = vertices.size();
        batch.indices = indices.data();
        batch.index_count = indices.size();
        scene.batches.push_back(batch);
        Instance& quad = instances.emplace_back();
        quad.kind = instance_kind::image;
        quad.source = "quad";
        quad.material_name = "quad";
        visual.view_valid = true;
        visual.world_to_view = identity;
        visual.view_position = {0.0f, -5.0f, 0.0f};
        snapshot.scene = &scene;
        snapshot.visual = &visual;
        // A known projection, so the enhanced pipeline can decompose the camera.
        CameraState& camera = snapshot.camera;
        camera.view_projection = camera.view = camera.projection = camera.inverse_projection = identity;
        camera.near = 0.1f;
        camera.far = 100.0f;
        camera.projection_known = true;
        publish();
    }
    std::uint32_t add_texture(vrel::assets::GpuImage image) {
        return vrel::test::add_scene_texture(scene, std::move(image));
    }
    void publish() {
        snapshot.instances = instances.data();
        snapshot.instance_count = instances.size();
    }
};

// The frame after one draw of `snapshot`, over a clear colour that no case draws.
std::vector<Rgb> draw_frame(InspectionScene& scene, const FrameSnapshot& snapshot, int width = 320, int height = 240) {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.draw(snapshot);
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

constexpr Rgb clear_colour{0, 0, 255};

std::size_t count_of(const std::vector<Rgb>& pixels, const Rgb& colour) {
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

// A black and white checker of one-texel squares.
vrel::assets::GpuImage checker() {
    return rgba_image(4, 4, 1, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return (x + y) % 2 != 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    });
}

// The checker minified five texels to a pixel: sampled at level 0 alone it
// shows black, white and every grey between; through the enhanced copy's mip
// chain it is an even grey. The copy carries the resolved anisotropy.
TEST(ScenePaths, FinerFilteringSamplesTheEnhancedCopies) {
    vrel::test::GlTestContext context;
    QuadScene quad(400.0f);
    const std::uint32_t texture = quad.add_texture(checker());
    quad.instances[0].material.textures[0] = texture;
    quad.publish();
    quality::OpenGLQuality pipeline;
    pipeline.initialize(320, 240);
    InspectionScene scene(quad.scene, context.gl(), &pipeline);
    ASSERT_TRUE(pipeline.capabilities().trilinear);
    ASSERT_GE(scene.texture_filtering()->max_anisotropy(), 4.0f);

    struct Case {
        const char* name;
        quality::TextureFiltering filter;
        bool even;
        float anisotropy;
    };
    for (const Case& test : {Case{"original", quality::TextureFiltering::original, false, 0.0f},
                             Case{"trilinear", quality::TextureFiltering::trilinear, true, 1.0f},
                             Case{"anisotropic", quality::TextureFiltering::anisotropic, true, 4.0f},
                             Case{"trilinear again", quality::TextureFiltering::trilinear, true, 1.0f}}) {
        SCOPED_TRACE(test.name);
        quality::GraphicSettings settings;
        settings.preset = quality::Preset::custom;
        settings.texture_filter = test.filter;
        pipeline.set_settings(settings);
        ASSERT_EQ(pipeline.resolved().texture_filtering, test.filter);
        const auto pixels = draw_frame(scene, quad.snapshot);
        const auto [low, high] =
            std::minmax_element(pixels.begin(), pixels.end(), [](const Rgb& a, const Rgb& b) { return a[0] < b[0]; });
        if (test.even) {
            EXPECT_GE((*low)[0], 112);
            EXPECT_LE((*high)[0], 144);
        } else {
            EXPECT_GT((*high)[0] - (*low)[0], 128) << "level 0 alone aliases";
        }
        if (test.anisotropy > 0.0f) {
            const auto& entry = scene.texture_filtering()->entry(texture);
            ASSERT_NE(entry.texture, 0u);
            EXPECT_NE(entry.texture, scene.texture_name(texture)) << "a copy, not the original";
            GLfloat anisotropy = 0.0f;
            glBindTexture(GL_TEXTURE_2D, entry.texture);
            glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE, &anisotropy);  // GL_TEXTURE_MAX_ANISOTROPY_EXT
            EXPECT_EQ(anisotropy, test.anisotropy);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A driver without anisotropic filtering: the scene reports trilinear
// filtering alone, and a pipeline told otherwise is refused at the draw
// rather than drawn with an anisotropy the device never took.
TEST(ScenePaths, AnisotropyTheDriverLacksIsRefused) {
    ASSERT_EQ(
        setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_filter_anisotropic -GL_ARB_texture_filter_anisotropic", 1),
        0);
    {
        vrel::test::GlTestContext context;
        if (SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic"))
            GTEST_SKIP() << "the override must precede the process's first OpenGL context";
        QuadScene quad(400.0f);
        quad.instances[0].material.textures[0] = quad.add_texture(checker());
        quad.publish();
        quality::OpenGLQuality pipeline;
        pipeline.initialize(320, 240);
        quality::GraphicSettings settings;
        settings.preset = quality::Preset::custom;
        settings.texture_filter = quality::TextureFiltering::anisotropic;
        pipeline.set_settings(settings);
        InspectionScene scene(quad.scene, context.gl(), &pipeline);
        EXPECT_EQ(scene.texture_filtering()->max_anisotropy(), 1.0f);
        EXPECT_EQ(pipeline.capabilities().max_anisotropy, 1.0f);
        EXPECT_EQ(pipeline.resolved().texture_filtering, quality::TextureFiltering::trilinear);
        EXPECT_EQ(message_of([&] { draw_frame(scene, quad.snapshot); }), "no exception");

        pipeline.set_texture_support(true, 16.0f);
        ASSERT_EQ(pipeline.resolved().texture_filtering, quality::TextureFiltering::anisotropic);
        EXPECT_EQ(message_of([&] { draw_frame(scene, quad.snapshot); }),
                  "Resolved anisotropic texture filtering is unsupported");
    }
    unsetenv("MESA_EXTENSION_OVERRIDE");
}

// An OVERLAY entity's texels below the alpha reference are discarded (one
// exactly at it stays); without the OVERLAY flag the alpha test is not the
// shader's and every texel is drawn.
TEST(ScenePaths, OverlayAlphaTestDiscardsTexelsBelowTheReference) {
    vrel::test::GlTestContext context;
    QuadScene quad;
    const std::array<std::uint8_t, 4> alphas{127, 128, 200, 255};
    const std::uint32_t texture =
        quad.add_texture(rgba_image(4, 1, 1, [&](std::uint32_t x, std::uint32_t, std::uint32_t) {
            return Rgba{255, 255, 255, alphas[x]};
        }));
    NativeMaterialState& material = quad.instances[0].material;
    material.textures[0] = texture;
    material.samplers[0].filter_set = 1;  // nearest: one texel per quarter of the frame
    material.passes[0].raster.alpha_test = true;
    material.passes[0].raster.alpha_reference = 128.0f / 255.0f;
    quad.instances[0].flags = entity_flag::overlay;
    quad.publish();
    InspectionScene scene(quad.scene, context.gl(), nullptr);

    const auto overlay = draw_frame(scene, quad.snapshot);
    EXPECT_EQ(count_of(overlay, clear_colour), 80u * 240u) << "the first quarter alone is cut";
    EXPECT_EQ(overlay[120 * 320 + 79], clear_colour);
    EXPECT_EQ(overlay[120 * 320 + 80], (Rgb{255, 255, 255}));

    quad.instances[0].flags = 0;
    EXPECT_EQ(count_of(draw_frame(scene, quad.snapshot), Rgb{255, 255, 255}), 320u * 240u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Render state 22 of a sprite: 1 draws both windings; 2 and 3 cull the
// source's clockwise and counter-clockwise triangles, which the exchange of
// the y and z axes shows on screen the other way round (2 keeps the front
// face clockwise on screen, 3 counter-clockwise); every other value is
// refused. Other instances are never culled.
TEST(ScenePaths, SpritesCullByRenderState22) {
    vrel::test::GlTestContext context;
    struct Case {
        const char* name;
        bool sprite;
        std::uint32_t cull;
        bool clockwise;  // on screen
        bool drawn;
    };
    for (const Case& test :
         {Case{"1, counter-clockwise", true, 1, false, true}, Case{"1, clockwise", true, 1, true, true},
          Case{"2, counter-clockwise", true, 2, false, false}, Case{"2, clockwise", true, 2, true, true},
          Case{"3, counter-clockwise", true, 3, false, true}, Case{"3, clockwise", true, 3, true, false},
          Case{"no sprite, 2, counter-clockwise", false, 2, false, true}}) {
        SCOPED_TRACE(test.name);
        QuadScene quad(1.0f, test.clockwise);
        quad.instances[0].material.textures[0] =
            quad.add_texture(rgba_image(1, 1, 1, [](std::uint32_t, std::uint32_t, std::uint32_t) {
                return Rgba{255, 0, 0, 255};
            }));
        quad.instances[0].sprite = test.sprite;
        quad.instances[0].sprite_raster_known = true;
        quad.instances[0].sprite_cull = test.cull;
        quad.publish();
        InspectionScene scene(quad.scene, context.gl(), nullptr);
        const auto pixels = draw_frame(scene, quad.snapshot);
        EXPECT_EQ(count_of(pixels, Rgb{255, 0, 0}), test.drawn ? pixels.size() : 0u);
    }
    QuadScene quad;
    quad.instances[0].sprite = true;
    quad.instances[0].sprite_raster_known = true;
    for (const std::uint32_t cull : {0u, 4u}) {
        quad.instances[0].sprite_cull = cull;
        InspectionScene scene(quad.scene, context.gl(), nullptr);
        EXPECT_EQ(message_of([&] { scene.draw(quad.snapshot); }), "Invalid original sprite RS22 cull mode") << cull;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Pass counts the source shader switch cannot draw (none, or more than the
// five a material holds) and blend factor codes beyond the four the source
// used are refused by name; without the switch the material's own passes
// are not drawn, so their count does not matter.
TEST(ScenePaths, PassCountsAndBlendFactorsOutsideTheSourceRangeAreRefused) {
    vrel::test::GlTestContext context;
    struct Case {
        const char* name;
        bool material_effects;
        std::uint8_t passes;
        std::uint8_t source_factor;
        std::uint8_t destination_factor;
        const char* message;
    };
    const Case cases[] = {
        {"no pass", true, 0, blend_factor::one, blend_factor::zero, "Invalid original material pass count"},
        {"six passes", true, 6, blend_factor::one, blend_factor::zero, "Invalid original material pass count"},
        {"no pass, switch off", false, 0, blend_factor::one, blend_factor::zero, "no exception"},
        {"source factor 4", true, 1, 4, blend_factor::zero, "Unknown source blend factor"},
        {"destination factor 4", true, 1, blend_factor::source_alpha, 4, "Unknown source blend factor"},
        {"factors 3 and 2", true, 1, blend_factor::inverse_source_alpha, blend_factor::source_alpha, "no exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadScene quad;
        NativeMaterialState& material = quad.instances[0].material;
        material.textures[0] = quad.add_texture(rgba_image(1, 1, 1, [](std::uint32_t, std::uint32_t, std::uint32_t) {
            return Rgba{255, 0, 0, 255};
        }));
        material.pass_count = c.passes;
        for (RasterState* raster : {&material.passes[0].raster, &material.fixed_pass.raster}) {
            raster->blend = true;
            raster->source_factor = c.source_factor;
            raster->destination_factor = c.destination_factor;
        }
        quad.snapshot.material_effects = c.material_effects;
        InspectionScene scene(quad.scene, context.gl(), nullptr);
        EXPECT_EQ(message_of([&] { scene.draw(quad.snapshot); }), c.message);
        EXPECT_EQ(scene.counters().material, c.message == std::string_view("no exception") ? 1u : 0u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Under internal HDR the scene pass holds linear light, converted from the
// source's sRGB colours by the materials and the particles alike: a particle
// over the whole frame and the quad's image in the same colour come out of
// the tone mapping as the same pixel, one unlike the colour itself.
TEST(ScenePaths, ParticlesUnderInternalHdrMatchTheWorldOfTheirColour) {
    vrel::test::GlTestContext context;
    QuadScene quad;
    const Rgba colour{200, 100, 50, 255};
    quad.instances[0].material.textures[0] =
        quad.add_texture(rgba_image(1, 1, 1, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return colour; }));
    quad.publish();
    vrel::assets::Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    const std::vector<vrel::assets::Image> images{white};
    std::vector<vrel::game::EffectVertex> vertices;
    for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}})
        vertices.push_back(
            {{x, y, 0.0f}, {0.0f, 0.0f}, {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f}});
    const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    const std::vector<vrel::game::EffectBatch> batches{{0, 6, 0, 0, 0, 1, 0, 0}};
    vrel::game::EffectsFrame particles;
    vrel::test::view_effects(particles, images, vertices, indices, batches);
    particles.revision = 1;

    quality::OpenGLQuality pipeline;
    pipeline.initialize(320, 240);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.internal_hdr = true;
    settings.bloom = false;
    settings.ssao = false;
    settings.post_aa = quality::PostAA::off;
    settings.shadows = quality::ShadowQuality::off;
    pipeline.set_settings(settings);
    ASSERT_TRUE(pipeline.resolved().internal_hdr);
    InspectionScene scene(quad.scene, context.gl(), &pipeline);

    const auto world = draw_frame(scene, quad.snapshot)[120 * 320 + 160];
    quad.instances[0].removed = true;
    quad.snapshot.effects = &particles;
    const auto particle = draw_frame(scene, quad.snapshot)[120 * 320 + 160];
    EXPECT_EQ(scene.effects().particle_draws(), 1u);
    EXPECT_NE(world, (Rgb{colour[0], colour[1], colour[2]})) << "the tone mapping changed the colour";
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(particle[k], world[k], 1) << k;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A six-face image is a cube map: an environment-cube material with its
// texture factor's alpha at 255 shows only the cube's colour. A cube that is
// not square or exceeds the device's cube size is refused at upload, and an
// image of the wrong kind for its stage at the draw.
TEST(ScenePaths, CubeMapTexturesOfSixFaces) {
    vrel::test::GlTestContext context;
    const auto solid = [](Rgba colour) {
        return [colour](std::uint32_t, std::uint32_t, std::uint32_t) { return colour; };
    };
    const auto environment = [&](QuadScene& quad, vrel::assets::GpuImage cube) {
        NativeMaterialState& material = quad.instances[0].material;
        material.technique = MaterialTechnique::env_cube_mix;
        material.textures[0] = quad.add_texture(rgba_image(1, 1, 1, solid({200, 10, 10, 255})));
        material.textures[4] = quad.add_texture(std::move(cube));
        material.texture_factor = 0xFF000000u;
        material.texture_factor_known = true;
        material.texture_transform = identity;
        quad.publish();
    };
    {
        QuadScene quad;
        environment(quad, rgba_image(2, 2, 6, solid({40, 160, 220, 255})));
        InspectionScene scene(quad.scene, context.gl(), nullptr);
        const auto pixels = draw_frame(scene, quad.snapshot);
        EXPECT_EQ(count_of(pixels, Rgb{40, 160, 220}), pixels.size());
    }
    {
        // The base image in the cube's stage.
        QuadScene quad;
        environment(quad, rgba_image(2, 2, 1, solid({40, 160, 220, 255})));
        InspectionScene scene(quad.scene, context.gl(), nullptr);
        EXPECT_EQ(message_of([&] { scene.draw(quad.snapshot); }),
                  "Source material sampler/image dimensionality mismatch");
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    vrel::assets::GpuImage oversized;  // refused on its size, before its storage is read
    oversized.width = oversized.height = static_cast<std::uint32_t>(largest) + 1;
    oversized.faces = 6;
    for (const auto& cube : {rgba_image(4, 2, 6, solid({1, 2, 3, 255})), oversized}) {
        QuadScene quad;
        environment(quad, cube);
        EXPECT_EQ(message_of([&] { InspectionScene(quad.scene, context.gl(), nullptr); }),
                  "Invalid actual source image or GPU texture size limit");
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
