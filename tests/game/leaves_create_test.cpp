/*
 * Tests create_source_leaves, which turns each tree entity of a world scene into a run of prepared
 * leaf records in SharedState. For every leaf it also appends one uncreated sprite entity, and it
 * loads each distinct sprite file into the world's models once. The LeafCreation rig builds a
 * fixture world from tree specs, writes the sprite files into a temporary directory and sets the
 * MTQ selector, all before run() is called. The tests check the per-kind table of counts and
 * factors, how leaf and sprite scales follow the tree's x scale and the selector, and the reuse of
 * sprite models. They also check the errors for missing attachment vertices and for out-of-range
 * transforms.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shared_state.hpp"
#include "game/source_leaves.hpp"
#include "support/exception_message.hpp"
#include "support/game/leaf_world.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;
namespace fixture = test::game;

// Members are initialised in declaration order, so dir exists before sprites are written into it
// and world is built from the trees before the constructor body sets the selector.
struct LeafCreation {
    test::TempDir dir{"leaves-create"};
    // One path per written sprite file; sprites[1] is the file that both birch kinds load.
    std::vector<std::filesystem::path> sprites = fixture::write_leaf_sprites(dir.path());
    assets::WorldScene world;
    SharedState shared;

    explicit LeafCreation(const std::vector<fixture::TreeSpec>& trees, std::uint8_t mtq = 0)
        : world(fixture::leaf_world(trees)) {
        // The selector must be set before run(). At mtq 0 or 1 the sprite is twice the leaf scale,
        // and at mtq 2 it is the leaf scale once.
        world.profile[assets::SourceSelector::mtq] = mtq;
    }
    // Uses the rig's own sprite paths; tests that need other paths call create_source_leaves
    // directly.
    void run() { detail::create_source_leaves(world, shared, sprites); }
};

TEST(LeafCreation, AWorldWithoutTreesGainsNothingAndLoadsNoSprite) {
    // With no trees, the fixture world holds one entity and one model, and both counts must stay
    // unchanged.
    LeafCreation rig({});
    rig.world.entities[0].action = "can_agac10";  // a longer name is no tree kind
    // A stale entry shows that the call clears prepared_leaves rather than appending to it.
    rig.shared.prepared_leaves.push_back(PreparedLeaf{});
    // Sprites that do not exist: loading any of them would throw.
    const std::vector<std::filesystem::path> missing(8, rig.dir / "missing.tga");
    // Called with missing paths instead of run(), so passing shows that no sprite is loaded when
    // no tree needs one.
    detail::create_source_leaves(rig.world, rig.shared, missing);
    EXPECT_TRUE(rig.shared.prepared_leaves.empty());
    EXPECT_EQ(rig.world.entities.size(), 1u);
    EXPECT_EQ(rig.world.models.size(), 1u);
}

// One tree of every kind at x scale 1.0: each kind's leaf count, factors and roll range.
TEST(LeafCreation, EveryTreeKindRecordsItsRowOfTheTable) {
    // Expected raw fixed-point values with 1024 as 1.0; for example, height 16384 is 16 units and
    // roll 368640 is 360.
    struct Row {
        const char* action;
        std::size_t count;
        std::int32_t scale;
        std::int32_t height;
        std::int32_t roll;
        const char* file;
    };
    const std::vector<Row> rows{
        {"can_agac1", 11, 921, 16384, 368640, "ash.tga"},   {"can_agac2", 5, 614, 16384, 368640, "birch.tga"},
        {"can_agac3", 8, 614, 16384, 368640, "birch.tga"},  {"can_agac4", 8, 614, 14336, 368640, "busch1.tga"},
        {"can_agac5", 7, 665, 16384, 368640, "busch2.tga"}, {"can_agac6", 7, 870, 16384, 368640, "beech.tga"},
        {"can_agac7", 12, 819, 4096, 61440, "platan.tga"},  {"can_agac8", 11, 1126, 0, 368640, "clone.tga"},
        {"can_agac9", 12, 1126, 0, 368640, "elm.tga"},
    };
    std::vector<fixture::TreeSpec> trees;
    // Trees are 1000 units apart on x. Tree i becomes entity i + 1 because the fixture world
    // starts with one non-tree entity.
    for (std::size_t i = 0; i < rows.size(); ++i)
        trees.push_back({rows[i].action, {1000.0 * static_cast<double>(i), 0, 0}});
    LeafCreation rig(trees);
    rig.run();

    // k walks prepared_leaves across all kinds, which also checks that the leaves follow tree
    // order with no gaps.
    std::size_t k = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].action);
        for (std::size_t n = 0; n < rows[i].count; ++n, ++k) {
            const PreparedLeaf& leaf = rig.shared.prepared_leaves.at(k);
            EXPECT_EQ(leaf.tree, i + 1);
            EXPECT_EQ(leaf.scale.raw(), rows[i].scale);
            EXPECT_EQ(leaf.height.raw(), rows[i].height);
            EXPECT_EQ(leaf.roll_range.raw(), rows[i].roll);
            EXPECT_EQ(rig.world.entities.at(leaf.leaf).file, rows[i].file);
        }
    }
    // 11 + 5 + 8 + 8 + 7 + 7 + 12 + 11 + 12 = 81 leaves.
    EXPECT_EQ(k, 81u);
    EXPECT_EQ(rig.shared.prepared_leaves.size(), 81u);
    // Eight sprites for nine kinds: the two birch kinds share one.
    EXPECT_EQ(rig.world.models.size(), 1u + 9u + 8u);
}

TEST(LeafCreation, TwoBirchKindsShareOneLoadedSpriteAndLeavesFollowTheWorldWithoutGaps) {
    // Trees at entities 1, 2 and 3 get 5, 8 and 5 leaves, and the first and third trees are the
    // same kind.
    LeafCreation rig({{"can_agac2", {0, 0, 0}}, {"can_agac3", {500, 0, 0}}, {"can_agac2", {900, 0, 0}}});
    const std::size_t models_before = rig.world.models.size();
    rig.run();

    // Only one model is added: the first tree loads sprites[1], and the other two trees reuse it.
    ASSERT_EQ(rig.world.models.size(), models_before + 1);
    const auto& sprite = rig.world.models.back();
    EXPECT_EQ(sprite.path, rig.sprites[1]);
    EXPECT_EQ(sprite.image.width, 3u);
    EXPECT_TRUE(sprite.sprite.has_value());

    const auto& leaves = rig.shared.prepared_leaves;
    ASSERT_EQ(leaves.size(), 18u);
    const std::vector<std::uint32_t> trees{1, 2, 3};
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        EXPECT_EQ(leaves[k].leaf, 4 + k);  // the world held 4 entities
        // Leaves 0 to 4 belong to tree 1, leaves 5 to 12 to tree 2 (5 + 8 = 13) and leaves 13 to
        // 17 to tree 3.
        EXPECT_EQ(leaves[k].tree, k < 5 ? 1u : k < 13 ? 2u : 3u);
        EXPECT_EQ(rig.world.entities.at(leaves[k].leaf).model, models_before);
    }
    // The 4 original entities plus 18 leaf entities.
    EXPECT_EQ(rig.world.entities.size(), 22u);
}

TEST(LeafCreation, ALeafEntityIsAnUnbornSpriteAboveItsAttachmentPoint) {
    // Position (1000, 2000, 30), x scale 2.0, 12 attachment vertices and a skill of 3.5, which is
    // recorded as raw 3.5 x 1024 = 3584.
    LeafCreation rig({{"can_agac1", {1000, 2000, 30}, 2.0, 12, 3.5f}});
    rig.run();
    const auto& leaves = rig.shared.prepared_leaves;
    ASSERT_EQ(leaves.size(), 11u);
    // x scale 2.0: scale 921 x 2 = 1842, height 16 x 2 = 32, sprite 1842 x 2.0 = 3684.
    for (std::uint32_t k = 0; k < leaves.size(); ++k) {
        SCOPED_TRACE(k);
        const physics::Vec3 a = fixture::leaf_attachment(k);
        const PreparedLeaf& leaf = leaves[k];
        // Only the x offset is stretched by the tree's scale; the y and z offsets are added as
        // they are, and raw positions use 1024 per unit.
        EXPECT_EQ(leaf.position.x.raw(), static_cast<std::int32_t>((1000 + 2 * a.x) * 1024));
        EXPECT_EQ(leaf.position.y.raw(), static_cast<std::int32_t>((2000 + a.y) * 1024));
        EXPECT_EQ(leaf.position.z.raw(), static_cast<std::int32_t>((30 + a.z) * 1024));
        EXPECT_EQ(leaf.scale.raw(), 1842);
        EXPECT_EQ(leaf.height.raw(), 32768);
        EXPECT_EQ(leaf.tree_skill.raw(), 3584);

        const auto& e = rig.world.entities.at(leaf.leaf);
        // The all-ones index and the uncreated flag mark an entity that is not yet spawned; the
        // leaf processes create it later.
        EXPECT_EQ(e.index, 0xFFFFFFFFu);
        EXPECT_EQ(e.action, "tl1_LeaveInit");
        EXPECT_EQ(e.file, "ash.tga");
        EXPECT_EQ(e.name, "");
        EXPECT_EQ(e.material, "");
        EXPECT_EQ(e.flags, 0u);
        // flags_set 0x100 is the bit that the process rig reads as invisible.
        EXPECT_EQ(e.flags_set, 0x100u);
        EXPECT_EQ(e.flags_clear, 0u);
        EXPECT_TRUE(e.uncreated);
        EXPECT_EQ(e.albedo, 50.0f);
        EXPECT_EQ(e.alpha, 50.0f);
        EXPECT_EQ(e.origin[0], static_cast<float>(1000 + 2 * a.x));
        // The drawn origin is 32 units, the doubled height, above the attachment point, and
        // source_origin carries the same offset as raw 32 x 1024 = 32768.
        EXPECT_EQ(e.origin[2], static_cast<float>(30 + a.z + 32));
        ASSERT_TRUE(e.source_origin.has_value());
        EXPECT_EQ((*e.source_origin)[2].raw(), leaf.position.z.raw() + 32768);
        // The sprite is scaled on x and y only, by the leaf scale 1842 times 2.0 at mtq 0.
        EXPECT_EQ(e.scale[0], 3684.0f / 1024.0f);
        EXPECT_EQ(e.scale[1], 3684.0f / 1024.0f);
        EXPECT_EQ(e.scale[2], 1.0f);
        EXPECT_EQ(e.angles[0], 0.0f);
        EXPECT_EQ(e.skills[18], 0.0f);
    }
}

// Leaf factors and the sprite scale by the tree's x scale and the MTQ selector.
TEST(LeafCreation, SpriteScaleFollowsTheTreeScaleAndTheSelector) {
    struct Case {
        const char* action;
        double x_scale;
        std::uint8_t mtq;
        std::int32_t scale;
        std::int32_t height;
        float sprite;
    };
    // Sprite = recorded scale x 2 at mtq 0 or 1, and x 1 at mtq 2. For example, can_agac8 at x 0.5
    // records 1126 x 0.5 = 563 and draws 563 x 2 = 1126.
    const std::vector<Case> cases{
        {"can_agac1", 1.0, 2, 921, 16384, 921.0f / 1024.0f},
        {"can_agac1", 1.0, 0, 921, 16384, 1842.0f / 1024.0f},
        {"can_agac1", 1.0, 1, 921, 16384, 1842.0f / 1024.0f},
        {"can_agac8", 0.5, 0, 563, 0, 1126.0f / 1024.0f},
        // A tree of x scale 0 records scale 0 and draws its leaves at 1.0 times the factor.
        {"can_agac5", 0.0, 0, 0, 0, 2.0f},
        {"can_agac5", 0.0, 2, 0, 0, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " x " + std::to_string(c.x_scale) + " mtq " + std::to_string(c.mtq));
        // A fresh rig for each case, since run() works on the rig's own world and selector.
        LeafCreation rig({{c.action, {0, 0, 0}, c.x_scale}}, c.mtq);
        rig.run();
        const PreparedLeaf& leaf = rig.shared.prepared_leaves.at(0);
        EXPECT_EQ(leaf.scale.raw(), c.scale);
        EXPECT_EQ(leaf.height.raw(), c.height);
        EXPECT_EQ(rig.world.entities.at(leaf.leaf).scale[0], c.sprite);
    }
}

TEST(LeafCreation, ALoadedSpriteModelOfThePathIsReusedOnlyWhenItHoldsAnImage) {
    // A container member keeps its folders in the short name; the model is never loaded.
    LeafCreation rig({{"can_agac1", {0, 0, 0}}});
    const std::filesystem::path member = rig.dir / "Vrel.wrs::leaves/ash_1.dds";
    rig.sprites[0] = member;
    assets::WorldModel loaded;
    loaded.path = member;
    loaded.image.width = 4;
    // A model already in the world with the same path and a non-empty image.
    rig.world.models.push_back(std::move(loaded));
    const std::uint32_t reused = static_cast<std::uint32_t>(rig.world.models.size() - 1);
    rig.run();
    // No model is added, and the leaf entity points at the preloaded model.
    EXPECT_EQ(rig.world.models.size(), reused + 1u);
    const auto& first = rig.world.entities.at(rig.shared.prepared_leaves.at(0).leaf);
    EXPECT_EQ(first.model, reused);
    EXPECT_EQ(first.file, "leaves/ash_1.dds");

    // The same path without an image is no sprite: the file is loaded into a new model.
    LeafCreation fresh({{"can_agac1", {0, 0, 0}}});
    assets::WorldModel imageless;
    // Same path as the sprite about to be loaded, but with no image set.
    imageless.path = fresh.sprites[0];
    fresh.world.models.push_back(std::move(imageless));
    const std::size_t before = fresh.world.models.size();
    fresh.run();
    ASSERT_EQ(fresh.world.models.size(), before + 1);
    // The new model is the freshly loaded file, not the imageless entry.
    EXPECT_EQ(fresh.world.models.back().image.width, 2u);
    EXPECT_EQ(fresh.world.entities.at(fresh.shared.prepared_leaves.at(0).leaf).model, before);
}

TEST(LeafCreation, ATreeWithTooFewAttachmentVerticesFailsTheBootstrap) {
    // The second tree has only 11 attachment vertices while its kind makes 12 leaves. The first
    // tree is valid, so the error must name the failing tree.
    LeafCreation rig({{"can_agac2", {0, 0, 0}}, {"can_agac7", {500, 0, 0}, 1.0, 11}});
    EXPECT_EQ(test::message_of([&] { rig.run(); }),
              "Original game bootstrap: missing original leaf attachment vertices for 'can_agac7'");
    // 12 vertices are enough for the 12 leaves of this kind.
    LeafCreation enough({{"can_agac7", {0, 0, 0}, 1.0, 12}});
    EXPECT_NO_THROW(enough.run());
}

TEST(LeafCreation, ATreeTransformOutsideTheVarRangeFails) {
    // 3.0e6 units x 1024 = 3.07e9, which is beyond the signed 32-bit raw limit of about 2.15e9.
    LeafCreation rig({{"can_agac2", {3.0e6, 0, 0}}});
    EXPECT_EQ(test::message_of([&] { rig.run(); }), "Original var conversion exceeds supported signed range");
}

}  // namespace
}  // namespace vrel::game
