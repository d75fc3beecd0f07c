/*
 * Tests WorldLeaves, which runs one process per tree and per leaf. A tree waits until initialize
 * arms it, becomes due on a later update and then creates its leaves, and each born leaf settles
 * on its first visit after its birth. LeafRig builds a fixture world and runs create_source_leaves
 * on it as the bootstrap does, hiding every entity that carries flag 0x100. Only after that does
 * it build the physics world and the GameContext, so that every leaf already has a body and a
 * visual. dispatch_entity runs one entity's process for a FrameTiming and returns false once that
 * process ends. The tests drive trees and leaves frame by frame and read tree_states, leaf_states,
 * born_leaves and coverage, covering freezing, teardown and the consistency checks made at
 * construction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/source_leaves.hpp"
#include "game/world_leaves.hpp"
#include "physics/physics_world.hpp"
#include "support/exception_message.hpp"
#include "support/game/leaf_world.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;
namespace fixture = test::game;

// Trees with their leaves created as the bootstrap creates them, the collision
// world built from them, and a game context over both.
struct LeafRig {
    test::TempDir dir{"leaves-process"};
    assets::WorldScene world;
    SharedState shared;
    std::vector<VisualState> visuals;
    ComponentIds ids;
    std::unique_ptr<physics::PhysicsWorld> physics;
    audio::Audio audio{48000, audio::Mode::offline};
    // No clips are bound; nothing in these tests needs one.
    ClipTable clips;
    std::filesystem::path data_dir;
    std::unique_ptr<GameContext> context;

    explicit LeafRig(const std::vector<fixture::TreeSpec>& trees, std::uint8_t mtq = 0)
        : world(fixture::leaf_world(trees)) {
        world.profile[assets::SourceSelector::mtq] = mtq;
        detail::create_source_leaves(world, shared, fixture::write_leaf_sprites(dir.path()));
        // One VisualState for each entity, leaves included, so this must follow
        // create_source_leaves.
        visuals.assign(world.entities.size(), VisualState{});
        for (std::size_t i = 0; i < world.entities.size(); ++i)
            visuals[i].invisible = (world.entities[i].flags_set & 0x100) != 0;
        // Built after the leaves exist, so each leaf entity has a body that the tests can read.
        physics = std::make_unique<physics::PhysicsWorld>(world);
        context =
            std::make_unique<GameContext>(GameContext{world, *physics, audio, shared, ids, visuals, data_dir, clips});
    }

    // Only the frame number is set; every other field of FrameTiming keeps its default value.
    static FrameTiming at(std::uint64_t frame) {
        FrameTiming t;
        t.frame = frame;
        return t;
    }
    // Runs the process of the n-th tree in binding order; leaf() below does the same for the k-th
    // leaf.
    bool tree(WorldLeaves& leaves, std::uint64_t frame, std::size_t n = 0) {
        return leaves.dispatch_entity(*context, at(frame), leaves.tree_entities().at(n));
    }
    bool leaf(WorldLeaves& leaves, std::uint64_t frame, std::size_t k) {
        return leaves.dispatch_entity(*context, at(frame), leaves.leaf_entities().at(k));
    }
    const PreparedLeaf& prepared(std::size_t k) const { return shared.prepared_leaves.at(k); }
};

TEST(LeafProcesses, BindsTreesAndLeavesInCreationOrder) {
    LeafRig rig({{"can_agac2", {0, 0, 0}}, {"can_agac3", {500, 0, 0}}});
    WorldLeaves leaves(*rig.context);
    // The trees follow entity 0, and their 13 leaves (5 + 8) follow as entities 3 to 15.
    EXPECT_EQ(leaves.tree_entities(), (std::vector<std::uint32_t>{1, 2}));
    ASSERT_EQ(leaves.leaf_entities().size(), 13u);
    EXPECT_EQ(leaves.leaf_entities().front(), 3u);
    EXPECT_EQ(leaves.leaf_entities().back(), 15u);
    ASSERT_EQ(leaves.trees().size(), 2u);
    // Tree 2's leaves start at prepared index 5, after tree 1's five leaves.
    EXPECT_EQ(leaves.trees()[1].first, 5u);
    EXPECT_EQ(leaves.trees()[1].count, 8u);
    // Entity 0 has no process. Trees and leaves are indexed in separate lists, and the leaf flag
    // tells which list an index refers to.
    EXPECT_EQ(leaves.bindings()[0].index, WorldLeaves::Binding::none);
    EXPECT_EQ(leaves.bindings()[2].index, 1);
    EXPECT_FALSE(leaves.bindings()[2].leaf);
    EXPECT_EQ(leaves.bindings()[15].index, 12);
    EXPECT_TRUE(leaves.bindings()[15].leaf);

    const auto c = leaves.coverage();
    EXPECT_EQ(c.trees, 2u);
    EXPECT_EQ(c.prepared, 13u);
    // Before initialize, both trees are pending and nothing is queued.
    EXPECT_EQ(c.pending_trees, 2u);
    EXPECT_EQ(c.born, 0u);
    EXPECT_FALSE(c.queued);
}

TEST(LeafProcesses, WithoutPreparedLeavesOnlyTheArmingChanges) {
    LeafRig rig({});
    WorldLeaves leaves(*rig.context);
    // Even with no trees, initialize sets queued, and teardown clears it again.
    leaves.initialize(*rig.context, LeafRig::at(3));
    auto c = leaves.coverage();
    EXPECT_TRUE(c.queued);
    EXPECT_EQ(c.trees + c.prepared + c.pending_trees + c.born + c.initialized + c.pending_callbacks, 0u);
    leaves.teardown(*rig.context);
    EXPECT_FALSE(leaves.coverage().queued);
}

TEST(LeafProcesses, ATreeCreatesItsLeavesOnTheSecondVisitAfterArming) {
    LeafRig rig({{"can_agac2", {1000, 2000, 30}}});
    WorldLeaves leaves(*rig.context);
    const std::uint32_t tree = leaves.tree_entities()[0];

    // Not armed: the process ends and nothing changes.
    EXPECT_FALSE(rig.tree(leaves, 4));
    EXPECT_EQ(leaves.tree_states()[0].state, WorldLeaves::waiting);

    // Armed in update 5; the tree's visit in that same update leaves it waiting.
    leaves.initialize(*rig.context, LeafRig::at(5));
    EXPECT_TRUE(rig.tree(leaves, 5));  // the update of initialize
    EXPECT_EQ(leaves.tree_states()[0].state, WorldLeaves::waiting);
    // In the next update the tree becomes due, and a second visit in the same update changes
    // nothing.
    EXPECT_TRUE(rig.tree(leaves, 6));
    EXPECT_EQ(leaves.tree_states()[0].state, WorldLeaves::due);
    EXPECT_TRUE(rig.tree(leaves, 6));  // twice in one update: no second change
    EXPECT_EQ(leaves.tree_states()[0].state, WorldLeaves::due);
    EXPECT_TRUE(leaves.born_leaves().empty());
    // One update later the tree creates its leaves and its process ends.
    EXPECT_FALSE(rig.tree(leaves, 7));
    EXPECT_EQ(leaves.born_leaves(), leaves.leaf_entities());
    EXPECT_FALSE(rig.tree(leaves, 8));  // done
    // After another update, born_leaves is empty again.
    EXPECT_TRUE(leaves.born_leaves().empty());

    const auto& t = rig.world.entities[tree];
    // Creating the leaves also sets up the tree itself: its ambient, flag 0x200, a passable body,
    // a material override and skills 9 to 12.
    EXPECT_EQ(t.ambient, -42.0f);
    EXPECT_EQ(t.ambient_override, -42.0f);
    EXPECT_EQ(t.flags_set & 0x200, 0x200u);
    EXPECT_TRUE(rig.physics->body(tree).passable);
    EXPECT_EQ(rig.visuals[tree].material, "Mtl_agaclar");
    EXPECT_TRUE(rig.visuals[tree].material_override);
    // The skills hold the leaf count 5, the scale 614 / 1024, the roll range 368640 / 1024 = 360
    // and the height 16384 / 1024 = 16.
    EXPECT_EQ(t.skills[9], 5.0f);
    EXPECT_EQ(t.skills[10], 614.0f / 1024.0f);
    EXPECT_EQ(t.skills[11], 360.0f);
    EXPECT_EQ(t.skills[12], 16.0f);

    // Born leaves are created and visible but not yet scaled, rolled or raised: they have unit
    // scale, the bare attachment z and a birth frame of 7.
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const PreparedLeaf& r = rig.prepared(k);
        const auto& e = rig.world.entities[r.leaf];
        const auto& b = rig.physics->body(r.leaf);
        const auto& v = rig.visuals[r.leaf];
        EXPECT_FALSE(e.uncreated);
        EXPECT_EQ(e.flags_set, 0u);
        EXPECT_EQ(e.alpha, 50.0f);
        EXPECT_EQ(e.scale, (std::array<float, 3>{1, 1, 1}));
        EXPECT_EQ(e.origin[2], static_cast<float>(r.position.z.to_double()));  // no height yet
        EXPECT_EQ(b.position.z, r.position.z.to_double());
        EXPECT_FALSE(b.passable);
        EXPECT_EQ(b.scale, (physics::Vec3{1, 1, 1}));
        EXPECT_FALSE(v.invisible);
        // The visual alpha is raw 51200 = 50 x 1024, which matches the entity alpha of 50.
        EXPECT_EQ(v.alpha.raw(), 51200);
        EXPECT_EQ(v.pose_revision, 1u);
        EXPECT_TRUE(leaves.leaf_states()[k].born);
        EXPECT_EQ(leaves.leaf_states()[k].frame, 7u);
    }
    const auto c = leaves.coverage();
    EXPECT_EQ(c.pending_trees, 0u);
    EXPECT_EQ(c.born, 5u);
    EXPECT_EQ(c.pending_callbacks, 5u);
}

TEST(LeafProcesses, ALeafSettlesOnItsFirstVisitAfterItsBirth) {
    struct Case {
        const char* action;
        std::uint8_t mtq;
        std::int32_t roll_range;
        std::int32_t height;
        std::int32_t sprite;
    };
    // At tree x scale 1.0, the expected sprite is the factor x 2.0 at mtq 0 and x 1.0 at mtq 2.
    const std::vector<Case> cases{
        {"can_agac2", 0, 368640, 16384, 1228},  // 614 x 2.0
        {"can_agac2", 2, 368640, 16384, 614},
        {"can_agac7", 0, 61440, 4096, 1638},  // 819 x 2.0
        {"can_agac8", 0, 368640, 0, 2252},    // height 0: stays at the attachment point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " mtq " + std::to_string(c.mtq));
        LeafRig rig({{c.action, {1000, 2000, 30}, 1.0, 12, 2.5f}}, c.mtq);
        WorldLeaves leaves(*rig.context);
        leaves.initialize(*rig.context, LeafRig::at(0));
        rig.tree(leaves, 1);
        rig.tree(leaves, 2);
        EXPECT_TRUE(rig.leaf(leaves, 2, 0));  // born in this update: waits
        EXPECT_FALSE(leaves.leaf_states()[0].initialized);

        // Settling takes exactly one random draw, and a leaf that has settled takes none.
        const std::uint64_t draws = rig.shared.rng_calls;
        EXPECT_FALSE(rig.leaf(leaves, 3, 0));
        EXPECT_EQ(rig.shared.rng_calls, draws + 1);
        EXPECT_FALSE(rig.leaf(leaves, 4, 0));  // settled: nothing more
        EXPECT_EQ(rig.shared.rng_calls, draws + 1);

        const PreparedLeaf& r = rig.prepared(0);
        const auto& e = rig.world.entities[r.leaf];
        const auto& b = rig.physics->body(r.leaf);
        const auto& v = rig.visuals[r.leaf];
        // A settled leaf is fully shown at alpha 100 (raw 102400) and its body becomes passable.
        EXPECT_EQ(e.alpha, 100.0f);
        EXPECT_EQ(e.ambient, 50.0f);
        EXPECT_EQ(e.flags_set, 0x402200u);
        EXPECT_EQ(e.flags_clear, 0x1400u);
        EXPECT_TRUE(b.passable);
        EXPECT_EQ(v.alpha.raw(), 102400);
        EXPECT_FALSE(v.translucent);
        EXPECT_EQ(v.pose_revision, 2u);
        const Var roll = physics::body_source(b.angles).z;
        // The roll falls in [0, roll_range), that is [0, 360) for most kinds and [0, 60) for
        // can_agac7.
        EXPECT_GE(roll.raw(), 0);
        EXPECT_LT(roll.raw(), c.roll_range);
        EXPECT_EQ(e.angles[2], static_cast<float>(roll.to_double()));
        // The body is raised by the kind's height, for example raw 16384 = 16 units; a height of 0
        // leaves it at the attachment point.
        EXPECT_EQ(physics::body_source(b.position).z.raw(), r.position.z.raw() + c.height);
        EXPECT_EQ((*e.source_origin)[2].raw(), r.position.z.raw() + c.height);
        EXPECT_EQ(physics::body_source(b.scale).x.raw(), c.sprite);
        // The x scale is the sprite scale, while the z scale stays at 1.0 (raw 1024).
        EXPECT_EQ(physics::body_source(b.scale).z.raw(), 1024);
        EXPECT_EQ(e.scale[1], static_cast<float>(c.sprite / 1024.0));
        // skills[18] receives the tree's skill of 2.5; at creation it was 0.
        EXPECT_EQ(e.skills[18], 2.5f);
        EXPECT_TRUE(leaves.leaf_states()[0].initialized);
        EXPECT_EQ(leaves.coverage().initialized, 1u);
    }
}

TEST(LeafProcesses, ATreeWithoutLeafScaleGivesItsLeavesTheFactorAlone) {
    LeafRig rig({{"can_agac1", {0, 0, 0}, 0.0}});
    WorldLeaves leaves(*rig.context);
    leaves.initialize(*rig.context, LeafRig::at(0));
    rig.tree(leaves, 1);
    rig.tree(leaves, 2);
    const std::uint32_t tree = leaves.tree_entities()[0];
    // The tree records scale 0 when it creates its leaves.
    EXPECT_EQ(rig.world.entities[tree].skills[10], 0.0f);
    rig.leaf(leaves, 3, 0);
    // The first leaf to settle replaces the tree's zero scale by 1.0 (raw 1024).
    EXPECT_EQ(rig.world.entities[tree].skills[10], 1.0f);
    EXPECT_EQ(leaves.tree_states()[0].scale.raw(), 1024);
    rig.leaf(leaves, 3, 1);
    // After the first leaf the tree's scale is 1.0, so the next takes factor x 1.0 too.
    EXPECT_EQ(physics::body_source(rig.physics->body(rig.prepared(0).leaf).scale).x.raw(), 2048);
    // At mtq 0, both leaves get 1.0 x 2 = 2.0, which is raw 2048.
    EXPECT_EQ(physics::body_source(rig.physics->body(rig.prepared(1).leaf).scale).x.raw(), 2048);
}

TEST(LeafProcesses, FreezeHoldsEveryProcessWhereItIs) {
    LeafRig rig({{"can_agac2", {0, 0, 0}}});
    WorldLeaves leaves(*rig.context);
    leaves.initialize(*rig.context, LeafRig::at(0));
    rig.tree(leaves, 1);
    // While freeze_mode is 1.0 (raw 1024), each dispatch returns true and leaves the tree's state
    // and frame untouched.
    rig.shared.freeze_mode = Var{1024};
    for (std::uint64_t frame = 2; frame < 6; ++frame) EXPECT_TRUE(rig.tree(leaves, frame));
    EXPECT_EQ(leaves.tree_states()[0].state, WorldLeaves::due);
    // The tree stays due, with the frame it recorded in update 1.
    EXPECT_EQ(leaves.tree_states()[0].frame, 1u);
    rig.shared.freeze_mode = Var{0};
    // Once unfrozen, the tree creates its leaves at once and its process ends.
    EXPECT_FALSE(rig.tree(leaves, 6));
    rig.shared.freeze_mode = Var{1024};
    // A frozen leaf also waits without settling, even after its birth update.
    EXPECT_TRUE(rig.leaf(leaves, 7, 0));
    EXPECT_FALSE(leaves.leaf_states()[0].initialized);
    rig.shared.freeze_mode = Var{0};
    EXPECT_FALSE(rig.leaf(leaves, 7, 0));
    EXPECT_TRUE(leaves.leaf_states()[0].initialized);
}

TEST(LeafProcesses, TeardownHidesAndRemovesEveryLeafAndRearms) {
    LeafRig rig({{"can_agac2", {0, 0, 0}}, {"can_agac3", {500, 0, 0}}});
    WorldLeaves leaves(*rig.context);
    leaves.initialize(*rig.context, LeafRig::at(0));
    rig.tree(leaves, 1);
    rig.tree(leaves, 2);
    rig.leaf(leaves, 3, 0);
    // Teardown runs after one leaf has settled and the rest have only been born.
    leaves.teardown(*rig.context);

    // Every leaf, settled or not, is uncreated and hidden again, with flag 0x100 set and not
    // cleared.
    for (std::size_t k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        const auto leaf = rig.prepared(k).leaf;
        EXPECT_TRUE(rig.world.entities[leaf].uncreated);
        EXPECT_EQ(rig.world.entities[leaf].flags_set & 0x100, 0x100u);
        EXPECT_EQ(rig.world.entities[leaf].flags_clear & 0x100, 0u);
        EXPECT_TRUE(rig.visuals[leaf].invisible);
    }
    auto c = leaves.coverage();
    EXPECT_FALSE(c.queued);
    // Both trees return to pending, and the trees are disarmed.
    EXPECT_EQ(c.pending_trees, 2u);
    EXPECT_EQ(c.born, 0u);
    EXPECT_EQ(c.initialized, 0u);
    EXPECT_FALSE(rig.tree(leaves, 4));  // disarmed

    // Armed again, the trees start over from the update of initialize.
    leaves.initialize(*rig.context, LeafRig::at(10));
    // With no visit in update 10, the visit in update 11 makes the tree due, and update 12 creates
    // its five leaves.
    EXPECT_TRUE(rig.tree(leaves, 11));
    EXPECT_FALSE(rig.tree(leaves, 12));
    EXPECT_EQ(leaves.born_leaves().size(), 5u);
}

TEST(LeafProcesses, DispatchRefusesEntitiesWithoutAProcess) {
    LeafRig rig({{"can_agac2", {0, 0, 0}}});
    WorldLeaves leaves(*rig.context);
    leaves.initialize(*rig.context, LeafRig::at(0));
    // Entity 0 is bound to no process. The world holds 7 entities (entity 0, the tree and 5
    // leaves), so index 7 lies past the bindings.
    EXPECT_EQ(test::message_of([&] { leaves.dispatch_entity(*rig.context, LeafRig::at(1), 0); }),
              "Unbound source leaf process");
    EXPECT_THROW(leaves.dispatch_entity(*rig.context, LeafRig::at(1), 7), std::out_of_range);
}

TEST(LeafProcesses, InconsistentPreparedLeavesAreRefused) {
    LeafRig rig({{"can_agac2", {0, 0, 0}}, {"can_agac3", {500, 0, 0}}});
    const auto original = rig.shared.prepared_leaves;
    // Each case restores the prepared leaves, applies one change and returns the message thrown by
    // constructing WorldLeaves.
    const auto refused = [&](auto change) {
        rig.shared.prepared_leaves = original;
        change(rig.shared.prepared_leaves);
        return test::message_of([&] { WorldLeaves leaves(*rig.context); });
    };
    // Swapping records 4 and 5 puts a tree 2 leaf before the last tree 1 leaf.
    EXPECT_EQ(refused([](auto& p) { std::swap(p[4], p[5]); }),
              "Source leaves must retain parent/vertex creation order");
    // A duplicate leaf, a leaf naming its own tree and a leaf past the world's entities are all
    // refused as invalid identities.
    EXPECT_EQ(refused([](auto& p) { p[1].leaf = p[0].leaf; }), "Invalid prepared source leaf identity");
    EXPECT_EQ(refused([](auto& p) { p[1].leaf = p[1].tree; }), "Invalid prepared source leaf identity");
    EXPECT_EQ(refused([](auto& p) { p[1].leaf = 99; }), "Invalid prepared source leaf identity");
    // Pointing a record's tree at a leaf entity is refused with its own message.
    EXPECT_EQ(refused([](auto& p) { p[12].tree = p[0].leaf; }), "Prepared leaf identity aliases a source tree");
    // Giving a leaf entity a tree action makes its otherwise unchanged record invalid.
    rig.world.entities[rig.prepared(3).leaf].action = "can_agac2";
    EXPECT_EQ(refused([](auto&) {}), "Invalid prepared source leaf identity");
}

}  // namespace
}  // namespace vrel::game
