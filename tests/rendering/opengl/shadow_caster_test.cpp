// The scene's shadow casters drawn into the quality pipeline's atlas: the
// synthetic world's view with a directional sun, low and high shadows.
#include "rendering/opengl/inspection_scene.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vrel::rendering;

TEST(ShadowCasters, DrawDepthIntoEveryResolvedCascade) {
    vrel::test::GlTestContext context(320, 240);
    auto frame = vrel::test::synthetic_frame(320, 240);
    quality::OpenGLQuality pipeline;
    pipeline.initialize(320, 240);
    opengl::InspectionScene scene(frame->scene, context.gl(), &pipeline);
    for (const auto shadows : {quality::ShadowQuality::low, quality::ShadowQuality::high}) {
        quality::GraphicSettings settings;
        settings.preset = quality::Preset::custom;
        settings.shadows = shadows;
        pipeline.set_settings(settings);
        const auto casters = scene.counters().shadow;
        scene.draw(frame->snapshot);
        const std::uint32_t cascades = shadows == quality::ShadowQuality::low ? 2 : 4;
        ASSERT_EQ(scene.shadow_cascades_drawn(), cascades);
        EXPECT_GT(scene.counters().shadow, casters);
        EXPECT_EQ((scene.counters().shadow - casters) % cascades, 0u) << "the same casters in every cascade";
        // Something nearer than the cleared depth landed in the atlas.
        const auto side = static_cast<std::size_t>(2 * pipeline.capabilities().max_shadow_size);
        std::vector<float> depth(side * side);
        glBindTexture(GL_TEXTURE_2D, pipeline.shadow_texture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        EXPECT_LT(*std::min_element(depth.begin(), depth.end()), 1.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
