// The synthetic world uploaded and drawn on llvmpipe, compared structurally.
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "support/synthetic/synthetic_media.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vrel::rendering::opengl;
using vrel::test::message_of;
using vrel::test::Rgb;

std::size_t hidden_instances(const vrel::test::SyntheticFrame& frame) {
    std::size_t hidden = 0;
    for (const auto& instance : frame.drawable)
        if (instance.removed || (instance.flags & vrel::rendering::entity_flag::invisible) != 0 ||
            (instance.sprite && !instance.sprite_raster_known))
            ++hidden;
    return hidden;
}

TEST(InspectionScene, DrawsTheSyntheticWorld) {
    vrel::test::GlTestContext context;
    const auto frame = vrel::test::synthetic_frame(context.width(), context.height());
    InspectionScene scene(frame->scene, context.gl(), nullptr);
    glClearColor(14.0f / 255.0f, 17.0f / 255.0f, 22.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.draw(frame->snapshot);
    check_gl("draw");

    vrel::test::TempDir dir("scene");
    capture_ppm(dir / "world.ppm", context.width(), context.height());
    const auto image = vrel::test::read_ppm(dir / "world.ppm");

    // Every drawable instance draws its one pass, and the six sky faces theirs.
    EXPECT_EQ(scene.counters().material, frame->drawable.size() - hidden_instances(*frame) + 6);
    EXPECT_EQ(scene.counters().image, 6u);
    EXPECT_EQ(scene.uploaded_textures(), frame->scene.referenced_textures.size());

    // The view looks along the course: the sky bitmap's colour (lit, so
    // scaled) above the horizon, the ground's and the road's below it, nothing
    // left of the clear colour.
    const auto sky = vrel::test::synthetic::name_colour("sky_blue_a+6.tga");
    const Rgb top = image.at(160, 10);
    const double scale = static_cast<double>(top[0]) / sky[0];
    EXPECT_GT(scale, 0.3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(top[c], sky[c] * scale, 3.0) << "sky channel " << c;
    for (int x : {0, 319}) EXPECT_EQ(image.at(x, 10), top);
    std::set<Rgb> below;
    for (int x = 0; x < 320; x += 8) below.insert(image.at(x, 230));
    EXPECT_GE(below.size(), 3u);
    EXPECT_EQ(below.count(image.at(160, 10)), 0u);
    EXPECT_EQ(image.colours().count(Rgb{14, 17, 22}), 0u);
}

// The scene sends texture bindings and uniforms only when they change;
// whatever bindings other code left between two frames, the next frame must
// still be drawn from its own. The ground alone is the fixture: its one draw
// is seen, so a binding the scene wrongly believes it still holds shows.
TEST(InspectionScene, FrameIsTheSameWhateverTextureBindingsOthersLeft) {
    vrel::test::GlTestContext context;
    const auto frame = vrel::test::synthetic_frame(context.width(), context.height());
    InspectionScene scene(frame->scene, context.gl(), nullptr);
    const auto ground = std::find_if(frame->drawable.begin(), frame->drawable.end(), [](const auto& instance) {
        return instance.source.find("sentetik_zemin.mdl") != std::string::npos;
    });
    ASSERT_NE(ground, frame->drawable.end());
    vrel::rendering::FrameSnapshot snapshot = frame->snapshot;
    snapshot.instances = &*ground;
    snapshot.instance_count = 1;
    snapshot.sky.valid = false;
    const auto draw = [&] {
        glClearColor(14.0f / 255.0f, 17.0f / 255.0f, 22.0f / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(snapshot);
        check_gl("draw");
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(context.width()) * context.height() * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, context.width(), context.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const auto first = draw();
    EXPECT_EQ(draw(), first) << "a second frame on the state the first one left";

    // Another renderer's draw: an empty texture of its own on every unit the
    // scene uses, and another unit active.
    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    for (GLuint unit = 0; unit < 6; ++unit) {
        context.gl().glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, foreign);
    }
    context.gl().glActiveTexture(GL_TEXTURE4);
    EXPECT_EQ(draw(), first);
    glDeleteTextures(1, &foreign);
}

TEST(InspectionScene, HiddenWorldAndForeignSnapshots) {
    vrel::test::GlTestContext context;
    const auto frame = vrel::test::synthetic_frame(context.width(), context.height());
    InspectionScene scene(frame->scene, context.gl(), nullptr);

    // A user-interface frame in front of a hidden world: no scene pixel, no draw.
    vrel::ui::UiFrame menu;
    menu.world_visible = false;
    vrel::rendering::FrameSnapshot snapshot = frame->snapshot;
    snapshot.ui = &menu;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.draw(snapshot);
    EXPECT_EQ(scene.counters().material, 0u);
    std::array<std::uint8_t, 3> pixel{1, 1, 1};
    glReadPixels(160, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (std::array<std::uint8_t, 3>{0, 0, 0}));

    vrel::rendering::RenderScene other;
    snapshot.scene = &other;
    EXPECT_EQ(message_of([&] { scene.draw(snapshot); }), "Source snapshot does not match uploaded scene");
}

TEST(InspectionScene, EnhancedPresetNeedsTheCameraDecomposition) {
    vrel::test::GlTestContext context;
    const auto frame = vrel::test::synthetic_frame(context.width(), context.height());
    vrel::rendering::quality::OpenGLQuality quality;
    quality.initialize(static_cast<unsigned>(context.width()), static_cast<unsigned>(context.height()));
    vrel::rendering::quality::GraphicSettings settings;
    settings.preset = vrel::rendering::quality::Preset::enhanced;
    quality.set_settings(settings);
    InspectionScene scene(frame->scene, context.gl(), &quality);
    ASSERT_NE(quality.resolved().effective_preset, vrel::rendering::quality::Preset::original);

    // With the frame's camera the enhanced frame draws.
    scene.draw(frame->snapshot);
    EXPECT_GT(scene.counters().material, 0u);

    // Without a known projection and without a known view there is nothing to decompose.
    vrel::rendering::FrameSnapshot blind = frame->snapshot;
    blind.camera.projection_known = false;
    blind.visual = nullptr;
    const auto drawn = scene.counters().material;
    EXPECT_EQ(message_of([&] { scene.draw(blind); }),
              "Enhanced OpenGL requires the actual camera projection/view decomposition");
    EXPECT_EQ(scene.counters().material, drawn);
}

// In an enhanced frame the translucent entities come after the sky and must
// draw with the frame's quality state (HDR scene, shadow cascades), as they do
// when there is no sky: wherever the world covers the frame, drawing the sky
// first changes no pixel. Every entity is sorted among the translucent ones
// (flag bit 15 moves an entity there without changing how it blends), so the
// whole world draws after the sky and no solid entity lies behind it.
TEST(InspectionScene, EntitiesAfterTheSkyKeepTheEnhancedState) {
    vrel::test::GlTestContext context;
    const auto frame = vrel::test::synthetic_frame(context.width(), context.height());
    ASSERT_TRUE(frame->snapshot.sky.valid);
    vrel::rendering::quality::OpenGLQuality quality;
    quality.initialize(static_cast<unsigned>(context.width()), static_cast<unsigned>(context.height()));
    vrel::rendering::quality::GraphicSettings settings;
    settings.preset = vrel::rendering::quality::Preset::enhanced;
    // Screen-space passes would carry sky pixels into their world neighbours.
    settings.ssao = false;
    settings.bloom = false;
    settings.post_aa = vrel::rendering::quality::PostAA::off;
    quality.set_settings(settings);
    InspectionScene scene(frame->scene, context.gl(), &quality);
    ASSERT_TRUE(quality.resolved().internal_hdr);

    std::vector<vrel::rendering::Instance> after_sky(frame->snapshot.instances,
                                                     frame->snapshot.instances + frame->snapshot.instance_count);
    for (auto& instance : after_sky) instance.flags |= 0x8000u;
    vrel::rendering::FrameSnapshot sorted = frame->snapshot;
    sorted.instances = after_sky.data();
    std::vector<std::uint32_t> order;
    const std::size_t opaque = vrel::rendering::source_entity_draw_order(sorted, order);
    ASSERT_EQ(opaque, 0u) << "every entity draws after the sky";
    ASSERT_GT(order.size(), 0u);

    const auto draw = [&](const vrel::rendering::FrameSnapshot& snapshot) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const auto scenes = quality.diagnostics().scenes;
        scene.draw(snapshot);
        check_gl("enhanced draw");
        EXPECT_EQ(quality.diagnostics().scenes, scenes + 1) << "the frame went through the scene pass";
        EXPECT_GT(scene.shadow_cascades_drawn(), 0u);
        std::vector<Rgb> pixels(static_cast<std::size_t>(context.width()) * context.height());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, context.width(), context.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    vrel::rendering::FrameSnapshot skyless = sorted;
    skyless.sky.valid = false;
    const std::vector<Rgb> world = draw(skyless);
    const std::vector<Rgb> with_sky = draw(sorted);

    // The horizon row blends the world's edge with what lies behind it, so
    // only world pixels whose neighbours are world pixels too are compared.
    const int width = context.width();
    const int height = context.height();
    const auto world_at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               world[static_cast<std::size_t>(y) * width + x] != Rgb{0, 0, 0};
    };
    std::size_t covered = 0, sky = 0, changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (!world_at(x, y)) {
                if (with_sky[i] != Rgb{0, 0, 0}) ++sky;
                continue;
            }
            if (!world_at(x, y - 1) || !world_at(x, y + 1) || !world_at(x - 1, y) || !world_at(x + 1, y)) continue;
            ++covered;
            if (with_sky[i] != world[i]) ++changed;
        }
    EXPECT_GT(covered, world.size() / 4) << "the world covers the lower part of the frame";
    EXPECT_GT(sky, world.size() / 4) << "the sky fills the rest";
    EXPECT_EQ(changed, 0u) << "of " << covered << " world pixels";
}

}  // namespace
