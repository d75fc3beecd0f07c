// The scene's shadow casters drawn into the quality pipeline's atlas (the
// synthetic world's view with a directional sun, low and high shadows), and
// the shadow they cast on the ground the frame shows.
#include "rendering/opengl/inspection_scene.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/rgba_gpu_image.hpp"
#include "support/opengl/synthetic_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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

struct Change {
    std::size_t darker = 0;
    std::size_t brighter = 0;
    int largest = 0;
};

Change change(const std::vector<std::uint8_t>& shadowed, const std::vector<std::uint8_t>& plain) {
    Change c;
    for (std::size_t i = 0; i + 2 < plain.size(); i += 3) {
        int sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const int delta = shadowed[i + k] - plain[i + k];
            sum += delta;
            c.largest = std::max(c.largest, -delta);
        }
        if (sum < 0) ++c.darker;
        if (sum > 0) ++c.brighter;
    }
    return c;
}

class SunShadows : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = vrel::test::synthetic_flower_frame(context_.width(), context_.height());
        ASSERT_NE(frame_, nullptr);
        ASSERT_NE(vrel::test::synthetic_ground(*frame_), nullptr);
        pipeline_.initialize(static_cast<unsigned>(context_.width()), static_cast<unsigned>(context_.height()));
        scene_ = std::make_unique<opengl::InspectionScene>(frame_->scene, context_.gl(), &pipeline_);
    }

    std::vector<std::uint8_t> capture(quality::GraphicSettings settings, quality::ShadowQuality shadows) {
        settings.shadows = shadows;
        pipeline_.set_settings(settings);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_->draw(frame_->snapshot);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(context_.width()) * context_.height() * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, context_.width(), context_.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    vrel::test::GlTestContext context_{320, 240};
    std::unique_ptr<vrel::test::SyntheticFrame> frame_;
    quality::OpenGLQuality pipeline_;
    std::unique_ptr<opengl::InspectionScene> scene_;
};

// Every model made to reflect none of the source sun, as an unnamed material
// does (no diffuse colour, albedo 0), and the supplemental shadows take away
// only the source sun's share of a colour: with the flower and the solid
// models in the atlas, the frame is the same pixel for pixel.
TEST_F(SunShadows, LeaveGroundTheSourceSunDoesNotLightAsItIs) {
    for (Instance& instance : frame_->drawable) {
        instance.material.albedo = 0.0f;
        instance.material.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::enhanced;
    const auto plain = capture(settings, quality::ShadowQuality::off);
    const auto casters = scene_->counters().shadow;
    const auto shadowed = capture(settings, quality::ShadowQuality::high);
    ASSERT_EQ(scene_->shadow_cascades_drawn(), 4u);
    EXPECT_GT(scene_->counters().shadow, casters) << "the flower is drawn into the cascades";
    const Change c = change(shadowed, plain);
    EXPECT_EQ(c.darker + c.brighter, 0u);
}

// The synthetic terrain as generated, lit by the source sun through the
// MATERIAL definition it names: the flower's shadow darkens a patch of it,
// alone and under every other enhanced pass (multisampling, SSAO, internal
// HDR with bloom, FXAA, PBR), and brightens next to nothing.
TEST_F(SunShadows, DarkenTheSunLitGroundBesideTheFlower) {
    quality::GraphicSettings shadows_alone;
    shadows_alone.preset = quality::Preset::custom;
    quality::GraphicSettings enhanced;
    enhanced.preset = quality::Preset::enhanced;
    // Low shadows draw two cascades into a quarter of each atlas tile: the
    // ground then lies in cascade 0, under a tile scale of 0.25 instead of 0.5.
    struct Case {
        const char* name;
        quality::GraphicSettings settings;
        quality::ShadowQuality shadows;
        std::uint32_t cascades;
    };
    for (const Case& test : {Case{"shadows alone, high", shadows_alone, quality::ShadowQuality::high, 4},
                             Case{"shadows alone, low", shadows_alone, quality::ShadowQuality::low, 2},
                             Case{"enhanced, high", enhanced, quality::ShadowQuality::high, 4}}) {
        SCOPED_TRACE(test.name);
        const auto plain = capture(test.settings, quality::ShadowQuality::off);
        const auto shadowed = capture(test.settings, test.shadows);
        ASSERT_EQ(scene_->shadow_cascades_drawn(), test.cascades);
        const Change c = change(shadowed, plain);
        EXPECT_GT(c.darker, 100u);
        EXPECT_LT(c.darker, plain.size() / 3 / 10) << "a patch beside the flower, not the frame";
        EXPECT_GE(c.largest, 32);
        // A few pixels along the solid models' own edges may turn lighter.
        EXPECT_LT(c.brighter, c.darker / 50);
    }
}

// The flower casts through its bitmap's alpha (an OVERLAY cutout): that alpha
// must be the bitmap's own as first uploaded, and the shadow pass, which runs
// before any colour, refuses the frame when it is not.
TEST_F(SunShadows, RefuseAnOverlayCutoutWithoutItsBitmapsOwnAlpha) {
    const auto flower = std::find_if(frame_->drawable.begin(), frame_->drawable.end(), [](const Instance& i) {
        return i.source.find("cicek_1.bmp") != std::string::npos;
    });
    ASSERT_NE(flower, frame_->drawable.end());
    ASSERT_NE(flower->flags & entity_flag::overlay, 0u);
    ASSERT_TRUE(flower->material.textures[0].has_value());
    auto& image = frame_->scene.gpu_images.at(*flower->material.textures[0]);
    ASSERT_TRUE(image.native);

    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.shadows = quality::ShadowQuality::high;
    pipeline_.set_settings(settings);
    image.native = false;
    std::string message;
    try {
        scene_->draw(frame_->snapshot);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Shadow cutout requires canonical first-upload source alpha");
}

// The flower drawn alone as a normal-mapped cut-out, into the frame and the
// cascades of high shadows: the pixels its colour pass keeps and the atlas
// texels its caster writes must come and go together.
class NormalMappedCutoutCaster : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = vrel::test::synthetic_flower_frame(context_.width(), context_.height());
        ASSERT_NE(frame_, nullptr);
        const auto flower = std::find_if(frame_->drawable.begin(), frame_->drawable.end(), [](const Instance& i) {
            return i.source.find("cicek_1.bmp") != std::string::npos;
        });
        ASSERT_NE(flower, frame_->drawable.end());
        ASSERT_TRUE(flower->material.textures[0].has_value());
        ASSERT_EQ(flower->material.pass_count, 1u);
        ASSERT_TRUE(flower->material.passes[0].raster.alpha_test);
        flower_ = &*flower;
        SceneBatch& batch = frame_->scene.batches.at(flower->batch);
        tangents_.assign(batch.vertex_count, {1.0f, 0.0f, 0.0f, 1.0f});
        batch.tangents = tangents_.data();
        batch.tangent_count = tangents_.size();
        batch.tangent_source = 1;
    }

    // Uploads the scene with the flower alone in the frame, which it draws once
    // without the flower: nothing else casts.
    void upload() {
        alone_ = {*flower_};
        snapshot_ = frame_->snapshot;
        snapshot_.instances = alone_.data();
        snapshot_.instance_count = alone_.size();
        pipeline_.initialize(320, 240);
        quality::GraphicSettings settings;
        settings.preset = quality::Preset::custom;
        settings.shadows = quality::ShadowQuality::high;
        pipeline_.set_settings(settings);
        scene_ = std::make_unique<opengl::InspectionScene>(frame_->scene, context_.gl(), &pipeline_);
        alone_[0].removed = true;
        empty_ = draw();
        ASSERT_EQ(scene_->shadow_cascades_drawn(), 4u);
        ASSERT_EQ(shadow_texels(), 0) << "nothing else casts";
        alone_[0].removed = false;
    }

    std::vector<std::uint8_t> draw() {
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_->draw(snapshot_);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(context_.width()) * context_.height() * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, context_.width(), context_.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    std::ptrdiff_t shadow_texels() {
        const auto side = static_cast<std::size_t>(2 * pipeline_.capabilities().max_shadow_size);
        std::vector<float> depth(side * side);
        glBindTexture(GL_TEXTURE_2D, pipeline_.shadow_texture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return std::count_if(depth.begin(), depth.end(), [](float d) { return d < 1.0f; });
    }

    // One frame: the flower's pixels and its atlas texels are both there when it is kept, both absent when cut.
    void expect_kept(bool kept) {
        const auto drawn = draw();
        std::size_t coloured = 0;
        for (std::size_t i = 0; i < drawn.size(); i += 3)
            if (!std::equal(drawn.begin() + i, drawn.begin() + i + 3, empty_.begin() + i)) ++coloured;
        const auto shadowed = shadow_texels();
        EXPECT_EQ(coloured > 0, kept) << coloured << " pixels";
        EXPECT_EQ(shadowed > 0, kept) << shadowed << " atlas texels";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    vrel::test::GlTestContext context_{320, 240};
    std::unique_ptr<vrel::test::SyntheticFrame> frame_;
    Instance* flower_ = nullptr;
    std::vector<std::array<float, 4>> tangents_;
    std::vector<Instance> alone_;
    FrameSnapshot snapshot_;
    quality::OpenGLQuality pipeline_;
    std::unique_ptr<opengl::InspectionScene> scene_;
    std::vector<std::uint8_t> empty_;
};

// The flower turned into a normal-mapped cut-out (technique 1, its bitmap as
// both base and normal map): the colour pass keeps the texels whose shaded
// alpha reaches the OVERLAY reference, and the caster must keep the same ones.
// Without diffuse and specular (skills 2 and 3 zero) the shaded alpha is
// skill 1 x ambient alpha x base alpha; each case flips its verdict when the
// ambient colour and the skills trade places.
TEST_F(NormalMappedCutoutCaster, CastsExactlyWhereTheColourPassKeepsTexels) {
    NativeMaterialState& material = flower_->material;
    material.technique = MaterialTechnique::normal_optim;
    material.textures[4] = material.textures[0];
    material.skills_known = 0x7F;
    material.colors_known |= 0x7;
    material.material_values_set = true;
    upload();
    struct Case {
        const char* name;
        std::array<float, 4> skills;
        std::array<float, 4> ambient;
        bool kept;
    };
    for (const Case& test : {Case{"alpha 0.8 passes", {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.8f}, true},
                             Case{"alpha 0.3 is cut", {0.3f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, false}}) {
        SCOPED_TRACE(test.name);
        std::copy(test.skills.begin(), test.skills.end(), alone_[0].material.skills.begin());
        alone_[0].material.ambient = test.ambient;
        expect_kept(test.kept);
    }
}

// The same for the techniques that also read a light map (5 and 6: its alpha
// multiplies the shaded alpha) or a cube map (7 to 9: at a full reflection
// weight the cube's alpha takes the base's place, 8 weighted by its Fresnel
// term of at least one half). The shaded alpha is 0.7 times the base's and
// the light map's or cube's own: an opaque map keeps the flower, a clear one
// cuts it, and the caster must read the map as the colour pass does.
TEST_F(NormalMappedCutoutCaster, ReadsTheLightMapAndTheCubeAsTheColourPassDoes) {
    SceneBatch& batch = frame_->scene.batches.at(flower_->batch);
    std::vector<std::array<float, 2>> uv1;  // the light map lies as the base does
    for (std::uint64_t v = 0; v < batch.vertex_count; ++v) uv1.push_back(batch.vertices[v].uv);
    batch.uv1 = uv1.data();
    batch.uv1_count = uv1.size();
    const auto solid = [](std::uint8_t alpha, std::uint32_t faces) {
        return vrel::test::rgba_image(1, 1, faces, [alpha](std::uint32_t, std::uint32_t, std::uint32_t) {
            return vrel::test::Rgba{255, 255, 255, alpha};
        });
    };
    const std::array<std::uint32_t, 2> light_maps{vrel::test::add_scene_texture(frame_->scene, solid(255, 1)),
                                                  vrel::test::add_scene_texture(frame_->scene, solid(0, 1))};
    const std::array<std::uint32_t, 2> cubes{vrel::test::add_scene_texture(frame_->scene, solid(255, 6)),
                                             vrel::test::add_scene_texture(frame_->scene, solid(0, 6))};
    upload();

    NativeMaterialState& material = alone_[0].material;
    material.skills = {};
    material.skills[0] = 1.0f;  // the ambient term alone
    material.skills[3] = 1.0f;
    material.skills[8] = 1.0f;  // full reflection weight
    material.skills_known = 0x17F;
    material.ambient = {1.0f, 1.0f, 1.0f, 0.7f};
    material.colors_known |= 0x7;
    material.material_values_set = true;
    const std::uint32_t base = *material.textures[0];
    struct Case {
        MaterialTechnique technique;
        std::size_t normal_slot;
    };
    for (const Case& c : {Case{MaterialTechnique::normal_t_opt_golge, 5},
                          Case{MaterialTechnique::normal_t_spc_golge, 5}, Case{MaterialTechnique::cube_normal_optim, 5},
                          Case{MaterialTechnique::cube_normal_car, 5}, Case{MaterialTechnique::cube_normal_mix, 1}}) {
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.technique)) + (opaque ? ", opaque map" : ", clear map"));
            material.technique = c.technique;
            material.textures[1].reset();
            material.textures[5].reset();
            material.textures[c.normal_slot] = base;
            const bool cube = c.technique >= MaterialTechnique::cube_normal_optim;
            material.textures[4] = (cube ? cubes : light_maps)[opaque ? 0 : 1];
            expect_kept(opaque);
        }
    }
}

}  // namespace
