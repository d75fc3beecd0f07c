// The source-look finish: the gamma ramp's exact output, the bloom composite
// of a flat scene, and the refusals of the frame protocol.
#include "rendering/opengl/original_composition.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vrel::rendering::FrameSnapshot;
using vrel::rendering::OriginalGammaRamps;
using vrel::rendering::SourceBloomParameters;
using vrel::rendering::opengl::OriginalComposition;
using vrel::test::message_of;
using vrel::test::Rgb;

class Composition : public ::testing::Test {
protected:
    // One frame of the run loop's order: begin, the scene (a clear), bloom, finish; then the window's pixels.
    vrel::test::PpmImage frame(const FrameSnapshot& snapshot, float grey_r, float grey_g, float grey_b) {
        composition.begin(snapshot, context.width(), context.height());
        glClearColor(grey_r, grey_g, grey_b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        composition.compose_bloom();
        composition.finish();
        vrel::rendering::opengl::check_gl("composition frame");
        const auto path = dir / ("frame" + std::to_string(frames++) + ".ppm");
        vrel::rendering::opengl::capture_ppm(path, context.width(), context.height());
        return vrel::test::read_ppm(path);
    }

    static OriginalGammaRamps ramps(std::uint16_t (*entry)(std::size_t channel, std::size_t index)) {
        OriginalGammaRamps result;
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t i = 0; i < 256; ++i) {
                result.corrected[c][i] = entry(c, i);
                result.identity[c][i] = static_cast<std::uint16_t>(i * 257);
            }
        result.use_corrected = true;
        return result;
    }

    // Red inverted, green identity, blue halved.
    static OriginalGammaRamps inverted_kept_halved() {
        return ramps([](std::size_t c, std::size_t i) {
            const std::size_t value = c == 0 ? 255 - i : c == 1 ? i : i / 2;
            return static_cast<std::uint16_t>(value * 257);
        });
    }

    // The bloom composite of a flat scene of 128/255, in 8-bit units: the
    // scene target holds 128/255 and a flat image blurs to 1.05 times itself.
    static double flat_grey_composite(const SourceBloomParameters& bloom) {
        const double grey = 128.0 / 255.0;
        const double t = (grey - bloom.threshold) / (1.0 - bloom.threshold);
        const double highlight = t * t * (3.0 - 2.0 * t);
        const double down = std::round(grey * 255.0) / 255.0;
        const double alpha = std::round(highlight * 255.0) / 255.0;
        const double blur = std::round(down * 1.05 * 255.0) / 255.0;
        const double blur_alpha = std::round(alpha * 1.05 * 255.0) / 255.0;
        return (bloom.scene_intensity * grey + bloom.glow * blur + bloom.highlight * blur_alpha) * 255.0;
    }

    vrel::test::GlTestContext context;
    vrel::test::TempDir dir{"composition"};
    OriginalComposition composition{context.gl()};
    int frames = 0;
};

TEST_F(Composition, WithoutBloomOrGammaTheFrameGoesStraightToTheWindow) {
    const FrameSnapshot snapshot;
    const auto image = frame(snapshot, 14.0f / 255.0f, 17.0f / 255.0f, 22.0f / 255.0f);
    EXPECT_EQ(composition.target_texture(OriginalComposition::scene), 0u);
    EXPECT_EQ(image.colours(), (std::set<Rgb>{{14, 17, 22}}));
    EXPECT_EQ(composition.gamma_pass_draws(), 0u);
}

TEST_F(Composition, GammaRampMapsEachChannelThroughItsOwnTable) {
    // Red inverted, green identity, blue halved: 16-bit entries, 8-bit output.
    OriginalGammaRamps table = inverted_kept_halved();
    FrameSnapshot snapshot;
    snapshot.gamma = &table;
    const auto image = frame(snapshot, 14.0f / 255.0f, 17.0f / 255.0f, 200.0f / 255.0f);
    EXPECT_EQ(image.colours(), (std::set<Rgb>{{241, 17, 100}}));
    EXPECT_EQ(composition.gamma_pass_draws(), 1u);

    // The default set applies when the corrected one is not active: the identity reproduces the input.
    table.use_corrected = false;
    EXPECT_EQ(frame(snapshot, 14.0f / 255.0f, 17.0f / 255.0f, 200.0f / 255.0f).colours(),
              (std::set<Rgb>{{14, 17, 200}}));
}

TEST_F(Composition, BloomOfAFlatGreyScene) {
    SourceBloomParameters bloom;
    bloom.enabled = true;
    FrameSnapshot snapshot;
    snapshot.bloom = &bloom;
    const auto image = frame(snapshot, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(composition.bloom_pass_draws(), 4u);
    const Rgb centre = image.at(160, 120);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], flat_grey_composite(bloom), 2.0) << c;
}

// Bloom and a gamma ramp in one frame, in the run loop's order: the bloom
// composite goes into the gamma input, the interface is drawn there over it,
// and the ramp reads that input into the window. The interface (an opaque
// green quad over the left half) is neither bloomed nor left out of the ramp:
// red inverted, green kept, blue halved.
TEST_F(Composition, BloomAndGammaRampWithTheInterfaceBetweenThem) {
    OriginalGammaRamps table = inverted_kept_halved();
    SourceBloomParameters bloom;
    bloom.enabled = true;
    vrel::assets::Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    const std::vector<vrel::assets::Image> images{white};
    vrel::ui::ImageQuad quad;
    quad.width = 320.0f;
    quad.height = 480.0f;
    quad.u_end = quad.v_end = 1.0f;
    quad.color = {0.0f, 200.0f / 255.0f, 0.0f, 1.0f};
    vrel::ui::UiFrame ui_frame;
    ui_frame.images = images;
    ui_frame.quads = {&quad, 1};
    FrameSnapshot snapshot;
    snapshot.bloom = &bloom;
    snapshot.gamma = &table;
    snapshot.ui = &ui_frame;
    vrel::rendering::opengl::UiRenderer interface { context.gl() };

    composition.begin(snapshot, context.width(), context.height());
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    composition.compose_bloom();
    interface.draw(ui_frame, context.width(), context.height());
    composition.finish();
    vrel::rendering::opengl::check_gl("bloom, interface and gamma frame");
    vrel::rendering::opengl::capture_ppm(dir / "together.ppm", context.width(), context.height());
    const auto image = vrel::test::read_ppm(dir / "together.ppm");
    EXPECT_EQ(composition.bloom_pass_draws(), 4u);
    EXPECT_EQ(composition.gamma_pass_draws(), 1u);
    EXPECT_NE(composition.target_texture(OriginalComposition::gamma_input), 0u);

    EXPECT_EQ(image.at(80, 120), (Rgb{255, 200, 0})) << "the interface, through the ramp";
    // The scene half: the bloom composite of the flat grey, through the ramp.
    const double composite = flat_grey_composite(bloom);
    const Rgb scene = image.at(240, 120);
    EXPECT_NEAR(scene[0], 255.0 - composite, 2.0);
    EXPECT_NEAR(scene[1], composite, 2.0);
    EXPECT_NEAR(scene[2], composite / 2.0, 2.0);
}

TEST_F(Composition, FrameProtocolRefusals) {
    SourceBloomParameters bloom;
    bloom.enabled = true;
    FrameSnapshot snapshot;
    snapshot.bloom = &bloom;

    composition.begin(snapshot, 320, 240);
    EXPECT_EQ(message_of([&] { composition.begin(snapshot, 320, 240); }), "Original composition begin without finish");
    EXPECT_EQ(message_of([&] { composition.finish(); }), "Original bloom must compose before UI");
    composition.compose_bloom();
    composition.finish();

    const struct {
        int bloom_size;
        int width;
        const char* message;
    } cases[] = {
        {512, 320, "Original bloom requires 256x256 intermediates"},
        {256, 0, "Original composition dimensions must be positive"},
        {256, 1 << 20, "Original composition dimensions exceed GPU texture limit"},
    };
    for (const auto& c : cases) {
        bloom.width = c.bloom_size;
        bloom.height = c.bloom_size;
        EXPECT_EQ(message_of([&] { composition.begin(snapshot, c.width, 240); }), c.message) << c.message;
        EXPECT_FALSE(composition.begun());
    }
    EXPECT_NO_THROW(vrel::rendering::opengl::check_gl("refused frames leave no OpenGL error"));
}

}  // namespace
