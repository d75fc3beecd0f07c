// The source material program's draw binding: what a draw needs of the scene
// is checked before anything is drawn, and named when it is missing.
#include "rendering/opengl/original_material_program.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace vrel::rendering;
using vrel::rendering::opengl::OriginalMaterialProgram;
using vrel::test::message_of;

class MaterialBinding : public ::testing::Test {
protected:
    MaterialBinding() {
        // One empty batch makes batch index 0 valid for the default instance.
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

    // Builds the draw state from the instance's own material and binds its first pass. The alpha
    // decision is optional and is null by default.
    RasterState bind(const Instance& drawn, const OriginalModelAlphaDecision* decision = nullptr) {
        const OriginalMaterialDrawState draw = original_material_draw_state(drawn.material, true);
        return program.bind_instance(drawn, draw.passes[0], 0, nullptr, decision, draw, true, {});
    }
    // The full refusal text for an input, using the material name and source that the constructor
    // sets.
    std::string missing(const std::string& input) {
        return "Original OpenGL material 'Mtl_test' (test.mdl): missing critical original input: " + input;
    }

    // Members initialise in declaration order, and program's initializer calls context.gl(). The
    // context must therefore stay declared before the program.
    vrel::test::GlTestContext context;
    OriginalMaterialProgram program{context.gl()};
    RenderScene scene;
    SourceLightingState lighting;
    FrameSnapshot snapshot;
    Instance instance;
};

TEST_F(MaterialBinding, PlainModelWithoutTextureDrawsIncomplete) {
    // bind_instance refuses until bind_frame has given it a snapshot.
    EXPECT_EQ(message_of([&] { bind(instance); }), "Original OpenGL material requires bind_frame before bind_instance");
    program.bind_frame(snapshot);
    // A model without a base texture still binds with a depth test but marks the program
    // incomplete instead of throwing.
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
    // Each case copies the valid instance and spoils one input, so the message names exactly that
    // input.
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
    // The frame is bound again so the program sees the visual state that now has a valid view.
    program.bind_frame(snapshot);
    EXPECT_EQ(message_of([&] { bind(cube); }), missing("original matMtl environment view callback transform"));
    // A NaN means the transform is no longer all zero, so the finiteness check is what refuses it.
    cube.material.texture_transform[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message_of([&] { bind(cube); }), missing("finite original matMtl environment view transform"));
}

// Each technique's own inputs, refused by name before anything is drawn: a
// material that has all of them binds, and losing any one is named.
TEST_F(MaterialBinding, TechniqueInputsAreRefusedByName) {
    // One triangle of three vertices, with UV1 and tangents given for all three.
    const std::vector<vrel::assets::Vertex> vertices(3);
    const std::vector<std::uint32_t> indices{0, 1, 2};
    const std::vector<std::array<float, 2>> uv1(3);
    const std::vector<std::array<float, 4>> tangents(3, {1.0f, 0.0f, 0.0f, 1.0f});
    SceneBatch complete;
    complete.vertices = vertices.data();
    complete.vertex_count = vertices.size();
    complete.indices = indices.data();
    complete.index_count = indices.size();
    complete.uv1 = uv1.data();
    complete.uv1_count = uv1.size();
    complete.tangents = tangents.data();
    complete.tangent_count = tangents.size();
    // A tangent_source of zero is refused as having no source provenance.
    complete.tangent_source = 1;
    NativeGameVisualState known_view;
    known_view.view_valid = true;
    NativeGameVisualState visual;
    // snapshot.visual points at this local visual, which bind_inputs overwrites from each case
    // before binding the frame.
    snapshot.visual = &visual;
    vrel::assets::GpuImage bitmap;
    bitmap.native = true;
    const OriginalModelAlphaDecision decision{};

    // Every input a case can spoil, copied per case so that no spoil carries over into the next
    // case.
    struct Inputs {
        Instance instance;
        SceneBatch batch;
        NativeGameVisualState visual;
        const vrel::assets::GpuImage* base;
        const OriginalModelAlphaDecision* decision;
    };
    // Fills every input that the techniques listed below need, including an identity texture
    // transform and the bump matrix flag.
    const auto with = [&](MaterialTechnique technique) {
        Inputs in{instance, complete, known_view, &bitmap, &decision};
        NativeMaterialState& m = in.instance.material;
        m.technique = technique;
        for (std::size_t slot : {0, 1, 4, 5, 6, 7}) m.textures[slot] = 0u;
        m.skills_known = 0x17F;  // skills 1 to 7 and 9
        m.material_values_set = true;
        m.texture_factor_known = true;
        m.texture_transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m.bump_environment = true;
        return in;
    };
    // The case's batch and visual are written into the scene before bind_frame, so the frame is
    // bound on that case's inputs. message_of's text for a bind that does not throw is compared
    // against "no exception" below.
    const auto bind_inputs = [&](const Inputs& in) {
        scene.batches[0] = in.batch;
        visual = in.visual;
        program.bind_frame(snapshot);
        const OriginalMaterialDrawState draw = original_material_draw_state(in.instance.material, true);
        return message_of(
            [&] { program.bind_instance(in.instance, draw.passes[0], 0, in.base, in.decision, draw, true, {}); });
    };
    using T = MaterialTechnique;
    // With every input present, each of these techniques binds without throwing.
    for (const T technique : {T::normal_optim, T::normal_t_opt_golge, T::cube_normal_car, T::env_cube_mix,
                              T::shadow_map, T::multi_texture4a, T::water_entskin})
        EXPECT_EQ(bind_inputs(with(technique)), "no exception") << static_cast<int>(technique);

    const struct {
        const char* name;
        T technique;
        void (*spoil)(Inputs&);
        const char* input;
    } cases[] = {
        {"tangents of no source provenance", T::normal_optim, [](Inputs& in) { in.batch.tangent_source = 0; },
         "source-provenance TEXCOORD2 D3D tangent (imported or recovered source algorithm)"},
        {"tangents for two of three vertices", T::normal_mix, [](Inputs& in) { in.batch.tangent_count = 2; },
         "source-provenance TEXCOORD2 D3D tangent (imported or recovered source algorithm)"},
        {"no known view", T::normal_optim, [](Inputs& in) { in.visual.view_valid = false; },
         "original shader-space camera/sun inputs"},
        {"skill 7 unassigned", T::normal_tile_spec, [](Inputs& in) { in.instance.material.skills_known &= ~0x40u; },
         "source MATERIAL skill1..7 values (unassigned fields are not known zero)"},
        {"ambient blue unassigned", T::normal_optim, [](Inputs& in) { in.instance.material.colors_known &= ~0x4u; },
         "source MATERIAL ambient RGB"},
        {"reflection weight unassigned", T::cube_normal_optim,
         [](Inputs& in) { in.instance.material.skills_known &= ~0x100u; }, "source MATERIAL skill9 reflection weight"},
        {"no normal map", T::normal_optim, [](Inputs& in) { in.instance.material.textures[4].reset(); },
         "source material texture roles"},
        {"light map without UV1", T::normal_t_spc_golge, [](Inputs& in) { in.batch.uv1 = nullptr; },
         "original TEXCOORD1 (UV1)"},
        {"terrain with UV1 for two vertices", T::multi_texture5b, [](Inputs& in) { in.batch.uv1_count = 2; },
         "original TEXCOORD1 (UV1)"},
        {"water without its bump matrix", T::water_entskin,
         [](Inputs& in) { in.instance.material.bump_environment = false; }, "original BUMPENVMAT00/01/10/11"},
        {"unrecovered technique", T::unknown, [](Inputs&) {}, "unrecovered effect technique"},
        {"environment cube without texture factor", T::env_cube_alpha,
         [](Inputs& in) { in.instance.material.texture_factor_known = false; },
         "original pixel_for_vec packed texture factor"},
        {"environment cube without known view", T::env_cube_mix, [](Inputs& in) { in.visual.view_valid = false; },
         "original camera-space reflection inputs"},
        {"OVERLAY without the bitmap's first-upload alpha", T::fixed_function,
         [](Inputs& in) {
             // Without a base bitmap, the first-upload alpha metadata that an alpha-tested OVERLAY
             // needs is absent.
             in.base = nullptr;
             in.instance.flags |= entity_flag::overlay;
             in.instance.material.passes[0].raster.alpha_test = true;
         },
         "canonical first-upload bitmap alpha metadata for OVERLAY"},
        {"normal-mapped OVERLAY without ambient alpha", T::normal_optim,
         [](Inputs& in) {
             in.instance.flags |= entity_flag::overlay;
             in.instance.material.passes[0].raster.alpha_test = true;
             // Clearing material_values_set leaves the ambient alpha unknown, and the
             // normal-mapped OVERLAY's alpha test needs that value.
             in.instance.material.material_values_set = false;
         },
         "original matAmbient.w required by source shader alpha"},
        {"lit OVERLAY without an alpha decision", T::fixed_function,
         [](Inputs& in) {
             // A lit, alpha-tested OVERLAY needs the draw-time alpha decision, which the default
             // inputs supply.
             in.decision = nullptr;
             in.instance.flags |= entity_flag::overlay;
             in.instance.material.passes[0].raster.alpha_test = true;
         },
         "original draw-time material/view/bitmap alpha decision"},
    };
    // Each case starts from a fresh with() for its own technique, so only the one spoiled input is
    // missing.
    for (const auto& c : cases) {
        Inputs in = with(c.technique);
        c.spoil(in);
        EXPECT_EQ(bind_inputs(in), missing(c.input)) << c.name;
    }
    // None of the refusals may leave an OpenGL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialBinding, SnapshotWithoutLightingRefusesLitDraws) {
    snapshot.lighting = nullptr;
    // bind_frame accepts a snapshot without lighting; the refusal comes only when a lit instance
    // is bound.
    program.bind_frame(snapshot);
    EXPECT_EQ(message_of([&] { bind(instance); }), missing("actual engine fixed-function lighting state"));
}

}  // namespace
