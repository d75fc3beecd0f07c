/*
 * Tests the HUD gauge meshes: a speed fill posed from a one-group model, and a needle drawn as a
 * four-vertex view sprite of its image. `initialize` must run after the resources are loaded; it
 * decodes the fill's skin into the fill image slot and builds the materials. After that, `update`
 * reposes the fill only when the sampled frame changes and turns the needle only when its roll
 * changes. Two hidden flags pick which of the two meshes are drawn. Resources that differ from the
 * authored layout make `initialize` throw a message and leave `initialized` false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "rendering/source_camera.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/exception_message.hpp"
#include "support/synthetic/ui_gauge_model.hpp"
#include "support/temp_dir.hpp"
#include "ui/hud_gauge_shape.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using test::HudFixture;
namespace shape = gauge_shape;
namespace vt = vrel::test;

// Compares poses bit for bit through `assets::same_bits`, sizes first, so a repose that writes
// identical values counts as the same pose.
bool same_pose(const std::vector<assets::Vertex>& a, const std::vector<assets::Vertex>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!assets::same_bits(a[i], b[i])) return false;
    return true;
}

// Starts the race, initializes the gauges and runs one update, in the order the meshes need: an
// update before `initialize` throws, as the first start test shows.
class HudMeshesTest : public ::testing::Test {
protected:
    HudMeshesTest() {
        f.start_race();
        g.initialize();
        f.update();
    }

    // `f` is declared before the references, so `g`, `fill` and `needle` bind to a fixture that is
    // already constructed. `fill` and `needle` alias slots of `gauge_meshes`.
    HudFixture f;
    HudMeshes& g = f.gauges;
    OverlayMesh& fill = g.gauge_meshes[HudMeshes::fill_mesh];
    OverlayMesh& needle = g.gauge_meshes[HudMeshes::needle_mesh];
};

// Before `initialize` every mesh has empty vertices, smoothing on, multiplier 1 and no material,
// and the fill image is at revision 1. Each update throws `std::logic_error` with the message
// shown.
TEST(HudMeshesStartTest, BeforeInitialisingTheMeshesAreDefaultAndAnUpdateIsRefused) {
    HudFixture f;
    for (const OverlayMesh& m : f.gauges.gauge_meshes) {
        EXPECT_TRUE(m.vertices.empty());
        EXPECT_TRUE(m.smooth);
        EXPECT_EQ(m.color_multiplier, 1.0f);
        EXPECT_EQ(m.material, nullptr);
    }
    EXPECT_EQ(f.resources.revisions[f.gauges.fill_image], 1u);
    EXPECT_EQ(vt::message_of([&] { f.gauges.update(f.state, f.hud.visible); }),
              "Original HUD geometry must initialize after resource loading");
    EXPECT_THROW(f.gauges.update(f.state, f.hud.visible), std::logic_error);
}

// The fill's indices share storage with the model group's mesh. Its vertices are the gauge's own
// `fill_vertices`, sized like the group's vertices, so posing rewrites a buffer sized at
// initialisation.
TEST_F(HudMeshesTest, TheSyntheticFillBecomesAPosedMeshWithItsDecodedSkin) {
    ASSERT_TRUE(g.initialized);
    ASSERT_NE(g.fill_group, nullptr);
    EXPECT_EQ(fill.indices.size(), shape::fill_indices);
    EXPECT_EQ(fill.indices.data(), g.fill_group->mesh.indices.data());
    EXPECT_EQ(fill.vertices.data(), g.fill_vertices.data());
    EXPECT_EQ(fill.vertices.size(), g.fill_group->mesh.vertices.size());
    EXPECT_EQ(fill.pose_revision, 1u);
    EXPECT_EQ(fill.layer, 1);
    EXPECT_EQ(fill.sequence, 65616u);
    EXPECT_EQ(fill.cull, 3);
    EXPECT_EQ(fill.source_flags, 0x08000000u);
    EXPECT_EQ(fill.color_multiplier, 2.0f);
    EXPECT_TRUE(fill.smooth);
    EXPECT_TRUE(fill.effect);

    // The skin now lives in the fill's image slot, prepared for the GPU.
    const assets::Image& skin = f.resources.images[g.fill_image];
    // Decoding the skin raised the image slot's revision from 1 to 2 and gave it a GPU view.
    EXPECT_EQ(fill.image, g.fill_image);
    EXPECT_EQ(skin.width, 256u);
    EXPECT_EQ(skin.height, 8u);
    EXPECT_EQ(f.resources.revisions[g.fill_image], 2u);
    EXPECT_NE(f.resources.gpu_image_views[g.fill_image], nullptr);

    // Frame 0 is the empty gauge: every pair of the synthetic band rests at
    // its start, on one outer and one inner point.
    std::set<std::array<float, 3>> points;
    // With every pair at the band's start, the whole frame collapses to exactly two distinct
    // positions.
    for (const assets::Vertex& v : g.fill_vertices) points.insert(v.position);
    EXPECT_EQ(points.size(), 2u);

    // Both meshes share the view projection of the default HUD camera for a 1024x768 canvas.
    const auto camera = game::default_hud_camera(1024, 768);
    EXPECT_EQ(fill.view_projection, camera.view_projection);
    EXPECT_EQ(needle.view_projection, camera.view_projection);
}

TEST_F(HudMeshesTest, TheNeedleIsAViewSpriteOfItsImageTurnedToRestAt50Degrees) {
    EXPECT_EQ(needle.vertices.size(), 4u);
    EXPECT_EQ(needle.vertices.data(), g.needle_vertices.data());
    EXPECT_EQ(std::vector<std::uint32_t>(needle.indices.begin(), needle.indices.end()),
              (std::vector<std::uint32_t>{2, 1, 0, 3, 2, 0}));
    // The needle's vertices equal the sprite built from the 156x25 image size, bit for bit.
    const auto sprite = original_view_sprite_vertices(156.0f, 25.0f);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(assets::same_bits(g.needle_vertices[i], sprite[i]));
    EXPECT_EQ(needle.image, g.needle_image);
    EXPECT_EQ(needle.layer, 5);
    EXPECT_EQ(needle.sequence, 65607u);
    EXPECT_EQ(needle.cull, 1);
    EXPECT_EQ(needle.source_flags, 0x08001000u);
    EXPECT_EQ(needle.color_multiplier, 2.0f);
    EXPECT_EQ(needle.pose_revision, 1u);
    // The roll is held with 1024 units per degree, as the later 90 * 1024 turn shows: 51200 = 50 ×
    // 1024, the 50-degree rest.
    EXPECT_EQ(g.last_needle_roll, Var(51200));
    // Elements 12 to 15 are the translation column of `model_to_view`, the needle's place in view
    // space.
    const std::array<float, 4> place{needle.model_to_view[12], needle.model_to_view[13], needle.model_to_view[14],
                                     needle.model_to_view[15]};
    EXPECT_EQ(place, (std::array<float, 4>{876.0f, -401.0f, -251.0f, 1.0f}));
}

// The fill is opaque and writes depth, while the needle blends and does not write depth. Both
// depth-test with source-alpha and inverse-source-alpha factors, and the fixed pass and pass 0
// copy the same raster state.
TEST_F(HudMeshesTest, TheMaterialsBlendTheNeedleOverAnOpaqueFill) {
    struct Expect {
        std::size_t mesh;
        bool blend;
        bool depth_write;
    };
    for (const Expect e : {Expect{HudMeshes::fill_mesh, false, true}, Expect{HudMeshes::needle_mesh, true, false}}) {
        const OverlayMesh& m = g.gauge_meshes[e.mesh];
        const rendering::NativeMaterialState& material = g.mesh_materials[e.mesh];
        ASSERT_EQ(m.material, &material);
        ASSERT_EQ(m.lighting, &g.mesh_lighting[e.mesh]);
        EXPECT_EQ(material.textures[0], m.image);
        EXPECT_EQ(material.raster.blend, e.blend);
        EXPECT_TRUE(material.raster.depth_test);
        EXPECT_EQ(material.raster.depth_write, e.depth_write);
        EXPECT_EQ(material.raster.source_factor, rendering::blend_factor::source_alpha);
        EXPECT_EQ(material.raster.destination_factor, rendering::blend_factor::inverse_source_alpha);
        EXPECT_FALSE(material.raster.alpha_test);
        EXPECT_EQ(material.fixed_pass.raster, material.raster);
        EXPECT_EQ(material.passes[0].raster, material.raster);
        EXPECT_EQ(material.entity_albedo, 0.0f);
    }
    // Only the needle's alpha decision modulates by vertex alpha.
    EXPECT_NE(g.mesh_lighting[0].options, g.mesh_lighting[1].options);
}

// `initialize` alone places the fill, with no race started. The x translation is the same on every
// tier, the y and z values differ per tier, and the view projection follows each tier's canvas
// size.
TEST(HudMeshesPlacementTest, TheFillSitsAtItsTiersAuthoredPlace) {
    struct Case {
        int tier;
        float y;
        float z;
    };
    const Case cases[] = {
        {0, -63.2333984375f, -39.625f},
        {1, -63.35546875f, -39.7490234375f},
        {2, -63.2333984375f, -39.75f},
        {3, -63.2333984375f, -39.75f},
    };
    for (const Case& c : cases) {
        HudFixture f(c.tier);
        f.gauges.initialize();
        const OverlayMesh& fill = f.gauges.gauge_meshes[0];
        SCOPED_TRACE(c.tier);
        EXPECT_EQ(fill.model_to_view[12], 141.2548828125f);
        EXPECT_EQ(fill.model_to_view[13], c.y);
        EXPECT_EQ(fill.model_to_view[14], c.z);
        EXPECT_EQ(fill.model_to_view[15], 1.0f);
        const CanvasSize size = canvas_sizes[static_cast<std::size_t>(c.tier)];
        EXPECT_EQ(fill.view_projection, game::default_hud_camera(size.width, size.height).view_projection);
    }
}

TEST_F(HudMeshesTest, TheHiddenFlagsChooseTheDrawRange) {
    struct Case {
        bool fill_hidden;
        bool needle_hidden;
        std::uint64_t first;
        std::uint64_t count;
    };
    // A true flag hides a mesh: a hidden fill moves the range start to 1, and each hidden mesh
    // drops one from the count. Both hidden gives first 1 and count 0.
    const Case cases[] = {
        {false, false, 0, 2},
        {false, true, 0, 1},
        {true, false, 1, 1},
        {true, true, 1, 0},
    };
    for (const Case& c : cases) {
        std::array<bool, 16> visible{};
        // Index 12 is the fill's hidden flag and 13 the needle's, despite the array's name.
        visible[12] = c.fill_hidden;
        visible[13] = c.needle_hidden;
        g.update(f.state, visible);
        EXPECT_EQ(g.draw_first, c.first);
        EXPECT_EQ(g.draw_count, c.count);
    }
}

// Frame 50 * 1024 samples a new pair, so the fill is reposed and its revision rises to 2. Values
// at or below zero sample the first frame: -1024 returns to the rest pose as a real change
// (revision 3), while -4096 only updates `last_fill_frame`.
TEST_F(HudMeshesTest, TheFillIsRePosedOnlyWhenItsSampleChangesAndCountsOnlyRealChanges) {
    const auto rest = g.fill_vertices;
    // Half way: a new frame pair, new vertices, one more revision.
    f.state.hud_vites_frame = Var(50 * 1024);
    f.update();
    EXPECT_EQ(fill.pose_revision, 2u);
    EXPECT_EQ(g.last_fill_frame, Var(50 * 1024));
    EXPECT_FALSE(same_pose(g.fill_vertices, rest));

    // Back below zero: the first frame again, which the pose reaches by a change.
    f.state.hud_vites_frame = Var(-1024);
    f.update();
    EXPECT_EQ(fill.pose_revision, 3u);
    EXPECT_TRUE(same_pose(g.fill_vertices, rest));

    // Another value at or below zero falls on the same sample: followed, not posed.
    f.state.hud_vites_frame = Var(-4096);
    f.update();
    EXPECT_EQ(fill.pose_revision, 3u);
    EXPECT_EQ(g.last_fill_frame, Var(-4096));

    // Hidden, the fill keeps its pose and its last frame; shown again, it catches up.
    f.state.race_camera_flag = false;
    // With `race_camera_flag` false nothing is drawn and the fill keeps its pose and last frame.
    // Once shown again it reposes to the current frame in one step, reaching revision 4.
    f.update();
    f.state.hud_vites_frame = Var(100 * 1024);
    f.update();
    EXPECT_EQ(fill.pose_revision, 3u);
    EXPECT_EQ(g.last_fill_frame, Var(-4096));
    EXPECT_EQ(g.draw_count, 0u);
    f.state.race_camera_flag = true;
    f.update();
    EXPECT_EQ(fill.pose_revision, 4u);
    EXPECT_EQ(g.last_fill_frame, Var(100 * 1024));
    EXPECT_EQ(g.draw_count, 2u);
}

// Turning the needle rewrites only `model_to_view`: its vertices are never reposed, so
// `pose_revision` stays 1.
TEST_F(HudMeshesTest, TheNeedleTurnsOnlyWhenItsRollChanges) {
    // At rest the roll is the 50 degrees the needle was built for.
    const auto rest = needle.model_to_view;
    EXPECT_EQ(f.state.gauge_needle_roll, Var(51200));
    f.update();
    EXPECT_EQ(needle.model_to_view, rest);

    // 90 degrees further the sprite's axes are square to where they were.
    f.state.gauge_needle_roll = Var(51200 - 90 * 1024);
    std::array<bool, 16> shown{};
    g.update(f.state, shown);
    const auto& m = needle.model_to_view;
    EXPECT_EQ(g.last_needle_roll, Var(51200 - 90 * 1024));
    // After a 90-degree turn the old and new y axes are perpendicular, as are the z axes, while
    // the translation stays at x 876.
    const double along_y = rest[4] * m[4] + rest[5] * m[5] + rest[6] * m[6];
    const double along_z = rest[8] * m[8] + rest[9] * m[9] + rest[10] * m[10];
    EXPECT_NEAR(along_y, 0.0, 1e-6);
    EXPECT_NEAR(along_z, 0.0, 1e-6);
    EXPECT_EQ(m[12], 876.0f);
    EXPECT_EQ(needle.pose_revision, 1u);

    // A hidden needle does not turn.
    std::array<bool, 16> hidden{};
    // With the needle hidden, a new roll of 0 leaves its transform where it was.
    hidden[13] = true;
    f.state.gauge_needle_roll = Var(0);
    const auto turned = needle.model_to_view;
    g.update(f.state, hidden);
    EXPECT_EQ(needle.model_to_view, turned);
}

// A second `initialize` keeps the fill's pose and revision, and the skin's revision stays at 2
// instead of being decoded again.
TEST_F(HudMeshesTest, ASecondInitialiseChangesNothing) {
    f.state.hud_vites_frame = Var(30 * 1024);
    f.update();
    const auto posed = g.fill_vertices;
    g.initialize();
    EXPECT_EQ(fill.pose_revision, 2u);
    EXPECT_EQ(f.resources.revisions[g.fill_image], 2u);
    EXPECT_TRUE(same_pose(g.fill_vertices, posed));
}

// A game directory whose container holds only the gauge's two resources, as given.
class HudMeshesRefusalTest : public ::testing::Test {
protected:
    // Writes a WRS3 container that holds only the given fill model and needle image, loads it, and
    // returns the message thrown by `initialize`, or "no exception". `initialized` must be true
    // exactly when nothing was thrown.
    std::string initialize(const vt::Bytes& model, const vt::Bytes& needle) {
        const auto bytes =
            vt::write_wrs3({{std::string(names::gauge_fill_model), model}, {std::string(names::gauge_needle), needle}});
        vt::write_file(dir_.path() / names::resource_container, std::string(bytes.begin(), bytes.end()));
        Resources resources(dir_.path(), std::nullopt, 1024, 768);
        HudMeshes gauges(resources);
        resources.load();
        const std::string message = vt::message_of([&] { gauges.initialize(); });
        EXPECT_EQ(gauges.initialized, message == "no exception");
        return message;
    }

    // A TGA of the needle's authored size; a 24-bit depth gets no alpha bits.
    static vt::Bytes needle(std::uint8_t depth = 32) {
        vt::TgaOptions options;
        options.depth = depth;
        options.alpha_bits = depth == 32 ? 8 : 0;
        return vt::write_tga(vt::test_pattern(shape::needle_width, shape::needle_height), options);
    }

    vt::TempDir dir_{"ui-hud-meshes"};
};

TEST_F(HudMeshesRefusalTest, OnlyTheAuthoredFillModelAndNeedleImageAreAccepted) {
    struct Case {
        const char* what;
        vt::Bytes model;
        vt::Bytes needle;
        std::string message;
    };
    vt::synthetic::GaugeFillVariant lower_case;
    lower_case.scene = "frame";
    vt::synthetic::GaugeFillVariant tall_skin;
    tall_skin.skin_height = 16;
    vt::synthetic::GaugeFillVariant two_groups;
    two_groups.groups = 2;
    const Case cases[] = {
        {"authored", vt::synthetic::ui_gauge_fill_model(), needle(), "no exception"},
        {"two groups", vt::synthetic::ui_gauge_fill_model(two_groups), needle(),
         "Original HUD fill must contain exactly one model group"},
        {"scene frame", vt::synthetic::ui_gauge_fill_model(lower_case), needle(),
         "Original HUD fill topology, Frame scene or material binding is unsupported"},
        {"256 x 16 skin", vt::synthetic::ui_gauge_fill_model(tall_skin), needle(),
         "Original HUD fill embedded RGB888 skin is unsupported"},
        {"24-bit needle", vt::synthetic::ui_gauge_fill_model(), needle(24),
         "Original HUD needle must retain its authored 156x25 RGBA TGA"},
    };
    // Only the authored pair passes. Two groups, the lower-case scene name, a 256x16 skin or a
    // 24-bit needle each give the refusal message listed with that case.
    for (const Case& c : cases) EXPECT_EQ(initialize(c.model, c.needle), c.message) << c.what;
}

// Before the resources are loaded the fill's model slot holds no group at all.
TEST(HudMeshesStartTest, AFillModelThatWasNeverLoadedIsRefused) {
    // The resources are never loaded, so the fill's model slot has no group and `initialize`
    // refuses it with the one-group message.
    Resources resources(VREL_SYNTHETIC_GAME_DIR, std::nullopt, 1024, 768);
    HudMeshes gauges(resources);
    EXPECT_EQ(vt::message_of([&] { gauges.initialize(); }), "Original HUD fill must contain exactly one model group");
    EXPECT_FALSE(gauges.initialized);
}

}  // namespace
}  // namespace vrel::ui
