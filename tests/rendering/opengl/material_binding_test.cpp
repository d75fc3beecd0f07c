// The source material program's draw binding: what a draw needs of the scene
// is checked before anything is drawn, and named when it is missing.
#include "rendering/opengl/original_material_program.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace vrel::rendering;
using vrel::rendering::opengl::OriginalMaterialProgram;
using vrel::test::message_of;

class MaterialBinding : public ::testing::Test {
protected:
    MaterialBinding() {
        scene.batches.emplace_back();
        lighting.sun_known = lighting.lights_known = lighting.view_known = true;
        snapshot.scene = &scene;
        snapshot.lighting = &lighting;
        // A material whose fixed lighting converts exactly: every colour known, no sun share.
        instance.material.colors_known = 0x0FFF;
        instance.material.power_known = true;
        instance.material.albedo_known = true;
        instance.material_name = "Mtl_test";
        instance.source = "test.mdl";
    }

    RasterState bind(const Instance& drawn, const OriginalModelAlphaDecision* decision = nullptr) {
        const OriginalMaterialDrawState draw = original_material_draw_state(drawn.material, true);
        return program.bind_instance(drawn, draw.passes[0], 0, nullptr, decision, draw, true, {});
    }
    std::string missing(const std::string& input) {
        return "Original OpenGL material 'Mtl_test' (test.mdl): missing critical original input: " + input;
    }

    vrel::test::GlTestContext context;
    OriginalMaterialProgram program{context.gl()};
    RenderScene scene;
    SourceLightingState lighting;
    FrameSnapshot snapshot;
    Instance instance;
};

TEST_F(MaterialBinding, PlainModelWithoutTextureDrawsIncomplete) {
    EXPECT_EQ(message_of([&] { bind(instance); }), "Original OpenGL material requires bind_frame before bind_instance");
    program.bind_frame(snapshot);
    const RasterState raster = bind(instance);
    EXPECT_TRUE(raster.depth_test);
    EXPECT_TRUE(program.incomplete()) << "no base texture";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialBinding, RefusalsNameTheMissingInput) {
    program.bind_frame(snapshot);
    const struct {
        const char* name;
        void (*spoil)(Instance&);
        std::string input;
    } cases[] = {
        {"singular model matrix", [](Instance& i) { i.transform[0] = i.transform[5] = i.transform[10] = 0.0f; },
         "invertible fixed-function world normal transform"},
        {"mesh beyond the scene", [](Instance& i) { i.batch = 1; }, "valid source mesh index"},
        {"blending without an alpha decision", [](Instance& i) { i.material.passes[0].raster.blend = true; },
         "original draw-time material/view/bitmap alpha decision"},
        {"lighting that does not convert", [](Instance& i) { i.material.colors_known = 0; },
         "actual engine fixed-function lighting/material/fog conversion"},
    };
    for (const auto& c : cases) {
        Instance spoiled = instance;
        c.spoil(spoiled);
        EXPECT_EQ(message_of([&] { bind(spoiled); }), missing(c.input)) << c.name;
    }
    // The environment cube needs its view transform: finite and not all zero.
    Instance cube = instance;
    cube.material.technique = MaterialTechnique::env_cube_mix;
    cube.material.passes[0] = cube.material.fixed_pass;
    cube.material.texture_factor_known = true;
    cube.material.textures[0] = 0u;
    cube.material.textures[4] = 0u;
    NativeGameVisualState visual;
    visual.view_valid = true;
    snapshot.visual = &visual;
    program.bind_frame(snapshot);
    EXPECT_EQ(message_of([&] { bind(cube); }), missing("original matMtl environment view callback transform"));
    cube.material.texture_transform[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message_of([&] { bind(cube); }), missing("finite original matMtl environment view transform"));
}

TEST_F(MaterialBinding, SnapshotWithoutLightingRefusesLitDraws) {
    snapshot.lighting = nullptr;
    program.bind_frame(snapshot);
    EXPECT_EQ(message_of([&] { bind(instance); }), missing("actual engine fixed-function lighting state"));
}

}  // namespace
