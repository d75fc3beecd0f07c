/*
 * Tests the world actors from preparation to teardown. Preparation rewrites entity flags,
 * materials, alpha and skins by action name. Each action-bearing entity is bound to one process,
 * queued at initialize and stepped once per update index. Each test builds an ActorRig with its
 * entities numbered from 0, calls initialize, steps updates, and then reads visual state, physics
 * bodies, shared state or the coverage snapshot. The helpers below read effective flags, sampled
 * poses and source-queue membership, so each assertion looks at what a process left behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game/source_leaves.hpp"
#include "support/exception_message.hpp"
#include "support/game/leaf_world.hpp"
#include "support/temp_dir.hpp"
#include "world_actor_rig.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// Bits of an entity's effective flags that the tests check; both are named after what preparation
// uses them for.
constexpr std::uint32_t passable = 0x200;
constexpr std::uint32_t translucent = 0x400;

// Same rule as ActorRig::effective_flags: flags_clear is applied last, so it wins over flags_set.
// Example: flags 0x400, set 0x200 and clear 0x400 give 0x200.
std::uint32_t effective(const assets::WorldEntity& e) {
    return (e.flags | e.flags_set) & ~e.flags_clear;
}

// The percentage the entity's pose was last sampled at (x 1024), as the visual state keeps it.
std::int32_t pose(const ActorRig& rig, std::uint32_t entity) {
    // at() throws std::out_of_range for an index past the visuals, so a wrong entity number fails
    // the test instead of reading another slot.
    return rig.visuals.at(entity).frame_position;
}

// Walks queue positions 0 to size-1 through queued_entity. The answer is false when the queue is
// empty, which is the case before initialize.
bool queued(const ActorRig& rig, std::uint32_t entity) {
    const auto size = rig.actors->coverage().source_queue_size;
    for (std::size_t n = 0; n < size; ++n)
        if (rig.actors->queued_entity(n) == entity) return true;
    return false;
}

// Only the shark trio of the path actors stays: it draws three fish sizes in
// the first update and three offsets in the second, and nothing after that.
void gate_fish_off(ActorRig& rig) {
    // Meant as the before_prepare hook, so the count is already zero when the world actors are
    // prepared and built.
    rig.shared.particle_count = Var{0};
}

// The second adder resets every visual to skin 7 after the entities exist, so any skin other than
// 7 afterwards was set by preparation itself.
TEST(WorldActorsPrepare, ChangesFlagsAndVisualsByAction) {
    std::uint32_t plain = 0, lit = 0, faded = 0, plane = 0, turner = 0, arrow = 0, partner = 0;
    ActorRig rig(
        [&](ActorRig& r) {
            plain = r.entity("GMA_marti", {0, 0, 0});
            // Flag 1 keeps the cycle solid; skill 0 stays its period and skill 1 becomes the
            // ambient override.
            lit = r.entity("GMA_bayrak", {0, 0, 0}, 0x1 | 0x2);
            // Flag 0x4 makes the entity translucent, with an alpha taken from skill 2.
            faded = r.entity("GMA_dolap", {0, 0, 0}, 0x4);
            // The plane starts translucent with bit 18 set; both bits are expected to be gone
            // after preparation.
            plane = r.entity("GMA_arka_a5", {0, 0, 0}, translucent | 0x40000);
            turner = r.entity("sadece_don", {0, 0, 0}, translucent);
            arrow = r.entity("GMA_uc_ok", {0, 0, 0});
            partner = r.entity("GMA_start_lamba_gl", {0, 0, 0});
            auto& s = r.scene().entities;
            s[lit].skills[0] = 2.0f;
            s[lit].skills[1] = 30.5f;
            s[faded].skills[2] = 40.0f;
        },
        [](ActorRig& r) {
            // The constructor's resize after this hook leaves the size unchanged, so the skin 7
            // survives into preparation; only the invisible bits are recomputed.
            r.visuals.assign(r.scene().entities.size(), VisualState{});
            for (auto& v : r.visuals) v.skin = 7;
        });
    const auto& s = rig.scene().entities;
    // A cycle without flag 1 becomes passable and gets a one-second period.
    EXPECT_EQ(effective(s[plain]) & passable, passable);
    EXPECT_EQ(s[plain].skills[0], 1.0f);
    EXPECT_EQ(effective(s[lit]) & passable, 0u);
    EXPECT_EQ(s[lit].skills[0], 2.0f);
    EXPECT_EQ(s[lit].ambient_override, 30.5f);
    EXPECT_EQ(effective(s[faded]) & translucent, translucent);
    EXPECT_TRUE(rig.visuals[faded].translucent);
    // The alpha skill in Var raw units: 40.0 × 1024 = 40960.
    EXPECT_EQ(rig.visuals[faded].alpha, Var{40960});
    EXPECT_EQ(s[faded].alpha, 40.0f);
    // Facing planes take the turning material, are passable and lose bit 18; only "sadece_don" stays translucent.
    EXPECT_EQ(s[plane].material, "Mtl_agac_don");
    EXPECT_EQ(effective(s[plane]), passable);
    // Full opacity: 100 × 1024 = 102400 raw.
    EXPECT_EQ(rig.visuals[plane].alpha, Var{102400});
    EXPECT_EQ(s[plane].alpha, 100.0f);
    EXPECT_EQ(effective(s[turner]), passable | translucent);
    // The arrow and the lamp partner are moved to skin 1, while the plain cycle keeps the 7 set
    // before preparation.
    EXPECT_EQ(rig.visuals[arrow].skin, 1u);
    EXPECT_EQ(rig.visuals[partner].skin, 1u);
    EXPECT_EQ(rig.visuals[plain].skin, 7u);
}

TEST(WorldActorsPrepare, RefusesVisualsThatDoNotMatchTheEntities) {
    ActorRig rig;
    // With one visual fewer than entities, preparation must throw the quoted message.
    rig.visuals.pop_back();
    EXPECT_EQ(test::message_of([&] { prepare_world_actors(rig.scene(), rig.shared, rig.visuals); }),
              "World actor preparation requires finalized visuals");
}

TEST(WorldActors, BindsOneProcessPerEntityInEntityOrderAndQueuesThemAtInitialize) {
    // Entity 1 has no action, and entity 6 is a lamp partner; neither binds a process of its own.
    // The list therefore holds five entity processes and then the path actors, 38 in all.
    ActorRig rig([](ActorRig& r) {
        r.entity("GMA_tent24", {0, 0, 0});
        r.entity("", {0, 0, 0});
        r.entity("GMA_calim", {0, 0, 0});
        r.entity("GMA_ucok_av", {0, 0, 0});
        r.entity("GMA_loop_reklam_bez", {0, 0, 0});
        r.entity("water_yeni", {0, 0, 0});
        r.entity("GMA_start_lamba_gl", {0, 0, 0});
    });
    const auto& processes = rig.actors->process_list();
    using Kind = WorldActors::Kind;
    const std::vector<std::pair<Kind, std::uint32_t>> first{
        {Kind::cycle, 0}, {Kind::facing, 2}, {Kind::skin, 3}, {Kind::banner, 4}, {Kind::water, 5}};
    ASSERT_GE(processes.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(processes[k].kind, first[k].first) << k;
        EXPECT_EQ(processes[k].entity, first[k].second) << k;
    }
    // Then the 33 path actors: three helicopter parts, four trios of four and two schools of seven.
    ASSERT_EQ(processes.size(), first.size() + 33);
    for (std::size_t k = first.size(); k < processes.size(); ++k) EXPECT_EQ(processes[k].kind, Kind::path);

    // Before initialize nothing is queued, yet the first_* entity fields already name the entities
    // found at construction.
    auto before = rig.actors->coverage();
    EXPECT_FALSE(before.queued);
    EXPECT_EQ(before.source_queue_size, 0u);
    EXPECT_EQ(before.first_cycle_entity, 0u);
    EXPECT_EQ(before.first_skin_entity, 3u);
    EXPECT_EQ(before.first_banner_entity, 4u);
    EXPECT_THROW(rig.actors->queued_entity(0), std::out_of_range);

    rig.initialize();
    const auto c = rig.actors->coverage();
    EXPECT_TRUE(c.queued);
    EXPECT_FALSE(c.started);
    EXPECT_EQ(c.source_queue_size, processes.size());
    EXPECT_EQ(c.first_queued_id, 0u);
    // The five pending entries are the five entity processes; the path actors are counted
    // separately under paths.
    EXPECT_EQ(c.pending_entries, 5u);
    EXPECT_EQ(c.cycles + c.facing + c.skins + c.banners + c.water + c.materials, 5u);
    EXPECT_EQ(c.paths.helicopters, 1u);
    EXPECT_EQ(c.paths.trios, 4u);
    EXPECT_EQ(c.paths.schools, 2u);
    // The queue follows process order, so position 4 holds the water process's entity 5.
    EXPECT_EQ(rig.actors->queued_entity(4), 5u);
    // This is libstdc++'s at() message; 38 is 5 entity processes plus 33 path actors.
    EXPECT_EQ(test::message_of([&] { rig.actors->queued_entity(99); }),
              "vector::_M_range_check: __n (which is 99) >= this->size() (which is 38)");
}

TEST(WorldActors, RunsEachProcessOncePerUpdateIndexAndNotInTheUpdateOfInitialize) {
    std::uint32_t fast = 0;
    ActorRig rig([&](ActorRig& r) { fast = r.entity("animate_hiz", {0, 0, 0}); });
    rig.initialize();
    // This call repeats index 0, the index of initialize, so no cycle becomes active.
    rig.actors->update(*rig.context, rig.timing());
    EXPECT_EQ(rig.actors->coverage().active_cycles, 0u);
    rig.update();
    // One update advances the cycle by 3200 raw, which is 3.125 % of 102400.
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{3200});
    // A second call with the same index does nothing, so the frame stays at 3200.
    rig.actors->update(*rig.context, rig.timing());
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{3200});
    rig.update();
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{6400});
    // The clip's two frames (after the model's base frame) sampled cyclically at 3.125 %: frame 1.0625.
    EXPECT_EQ(pose(rig, fast), 2048 + 64);
}

TEST(WorldActors, FreezeOneRunsOnlyTheAmbienceAndFreezeTwoNothing) {
    ActorRig rig([](ActorRig& r) { r.entity("animate_hiz", {0, 0, 0}); });
    rig.initialize();
    rig.shared.oyunici_panel_acik = Var{1024};
    rig.shared.ghost_reset_ok = Var{0};
    // Freeze 2 stops everything: the cycle frame stays 0 and the street loop is never started, so
    // its handle stays 0.
    rig.shared.freeze_mode = Var{2048};
    rig.update();
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{0});
    EXPECT_EQ(rig.shared.street_sound, 0u);
    rig.shared.freeze_mode = Var{1024};
    rig.update();
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{0});
    // The ambience ran: a freeze stops it.
    EXPECT_EQ(rig.actors->ambience_loops().mode(), WorldAmbience::Mode::stopped);
    rig.shared.freeze_mode = Var{0};
    // Once the freeze ends, the cycle moves by a single step of 3200; the frozen updates were not
    // counted.
    rig.update();
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{3200});
}

TEST(WorldActorsCycle, StartsOneUpdateLateExceptAnimateHizAndRunsOneCycleAPeriod) {
    std::uint32_t fast = 0, slow = 0;
    ActorRig rig([&](ActorRig& r) {
        // animate_hiz starts in the first update and GMA_pervane one update later; pose_revision
        // shows the first sample.
        fast = r.entity("animate_hiz", {0, 0, 0});
        slow = r.entity("GMA_pervane", {0, 0, 0});
        r.scene().entities[slow].skills[0] = 2.0f;
    });
    rig.initialize();
    rig.update();
    EXPECT_EQ(rig.visuals[fast].pose_revision, 1u);
    EXPECT_EQ(rig.visuals[slow].pose_revision, 0u);
    rig.update();
    EXPECT_EQ(rig.visuals[slow].pose_revision, 1u);
    EXPECT_TRUE(rig.actors->coverage().started);
    // Period 1.0: 3200 raw a half-tick, one cycle in 32 updates; period 2.0: 1600.
    rig.updates(30);
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{0});
    EXPECT_EQ(rig.actors->coverage().active_cycles, 2u);
}

TEST(WorldActorsCycle, Flag4DrawsARandomStartPhaseOncePerStart) {
    std::uint32_t gull = 0;
    // Flag 0x8 on the cycle requests the random start phase; gate_fish_off leaves only the shark
    // trio's draws beside it.
    ActorRig rig([&](ActorRig& r) { gull = r.entity("animate_hiz", {0, 0, 0}, 0x8); }, gate_fish_off);
    rig.initialize();
    std::vector<std::uint64_t> draws;
    for (int start = 0; start < 2; ++start) {
        for (int n = 0; n < 3; ++n) {
            const auto before = rig.shared.rng_calls;
            rig.update();
            draws.push_back(rig.shared.rng_calls - before);
        }
        // Teardown followed by initialize is a new start, so the phase is drawn again in the next
        // first update.
        rig.actors->teardown(*rig.context);
        rig.initialize();
    }
    // The phase's draw comes first in each start, then the shark trio's three sizes and three offsets.
    EXPECT_EQ(draws, (std::vector<std::uint64_t>{4, 3, 0, 4, 3, 0}));
    // The last initialize is not followed by any update, so no cycle is active yet.
    EXPECT_EQ(rig.actors->coverage().active_cycles, 0u);
}

TEST(WorldActorsCycle, AHiddenCycleKeepsCountingWithoutAnimating) {
    std::uint32_t hidden = 0;
    // Flag 0x100 makes the rig mark the visual invisible.
    ActorRig rig([&](ActorRig& r) { hidden = r.entity("animate_hiz", {0, 0, 0}, 0x100); });
    rig.initialize();
    rig.updates(3);
    EXPECT_EQ(rig.visuals[hidden].pose_revision, 0u);
    EXPECT_EQ(rig.visuals[hidden].frame_position, 1024);
    // The frame still advances by 3 × 3200 while pose_revision and frame_position stay unchanged.
    EXPECT_EQ(rig.actors->coverage().first_cycle_frame, Var{9600});
}

TEST(WorldActorsFacing, APlaneTakesItsMaterialThenTurnsTowardTheCamera) {
    std::uint32_t plane = 0, turner = 0;
    ActorRig rig([&](ActorRig& r) {
        plane = r.entity("GMA_ag_plane1", {100, 0, 0});
        turner = r.entity("sadece_don", {0, 100, 0});
    });
    // The camera at the origin makes the turn direction depend only on where each entity stands.
    rig.shared.camera_position = {Var{0}, Var{0}, Var{0}};
    rig.initialize();
    rig.update();
    // "sadece_don" takes the material and turns in its first run; the plane only starts.
    EXPECT_EQ(rig.visuals[turner].material, "Mtl_agac_don");
    EXPECT_DOUBLE_EQ(rig.physics->body(turner).angles.x, 270.0);
    EXPECT_FALSE(rig.visuals[plane].material_override);
    rig.update();
    EXPECT_EQ(rig.visuals[plane].material, "Mtl_agac_don");
    EXPECT_DOUBLE_EQ(rig.physics->body(plane).angles.x, 0.0);
    EXPECT_EQ(rig.actors->coverage().active_facing, 2u);
    // The turn is expected to overwrite all three angles, y and z included, and not only the yaw.
    rig.physics->body(plane).angles = {10, 20, 30};
    rig.update();
    EXPECT_EQ(rig.physics->body(plane).angles.x, 180.0);
    EXPECT_EQ(rig.physics->body(plane).angles.y, 0.0);
    EXPECT_EQ(rig.physics->body(plane).angles.z, 0.0);
}

TEST(WorldActorsFacing, AHiddenPlaneLooksAgainEverySixteenthUpdate) {
    std::uint32_t plane = 0;
    // Flag 0x100 makes the plane hidden; it still turns, but only at intervals.
    ActorRig rig([&](ActorRig& r) { plane = r.entity("GMA_calim", {100, 0, 0}, 0x100); });
    rig.initialize();
    rig.updates(2);
    std::vector<int> turns;
    for (int n = 1; n <= 40; ++n) {
        // The angle is reset before every update, so any change seen afterwards comes from that
        // update's turn.
        rig.physics->body(plane).angles = {45, 0, 0};
        rig.update();
        if (rig.physics->body(plane).angles.x != 45.0) turns.push_back(n);
    }
    EXPECT_EQ(turns, (std::vector<int>{16, 32}));
}

TEST(WorldActorsSkin, BlinksOncePerPeriodWithItsPartner) {
    std::uint32_t lamp = 0, first_partner = 0, last_partner = 0;
    ActorRig rig([&](ActorRig& r) {
        lamp = r.entity("GMA_start_lamba", {0, 0, 0});
        first_partner = r.entity("GMA_start_lamba_gl", {0, 0, 0});
        // Two partners share the lamp's action prefix; only the last one follows the lamp, and the
        // first keeps skin 1.
        last_partner = r.entity("GMA_start_lamba_gl", {0, 0, 0});
        r.scene().entities[lamp].skills[0] = 1.0f;
    });
    rig.initialize();
    std::vector<int> changes;
    std::uint32_t shown = rig.visuals[lamp].skin;
    for (int n = 1; n <= 80; ++n) {
        rig.update();
        EXPECT_EQ(rig.visuals[last_partner].skin, rig.visuals[lamp].skin) << n;
        if (rig.visuals[lamp].skin != shown) changes.push_back(n);
        shown = rig.visuals[lamp].skin;
    }
    // Started in update 1, applied in 2, then 33 steps of 3200 pass 100 %.
    EXPECT_EQ(changes, (std::vector<int>{35, 68}));
    EXPECT_EQ(rig.visuals[first_partner].skin, 1u);
    // After two blinks the lamp is back on skin 1.
    EXPECT_EQ(rig.actors->coverage().first_skin_skin, 1u);
}

TEST(WorldActorsSkin, AStartLampWithoutPartnerNeverBlinksAndAZeroPeriodFails) {
    std::uint32_t lamp = 0;
    ActorRig lonely([&](ActorRig& r) {
        lamp = r.entity("GMA_start_lamba", {0, 0, 0});
        r.scene().entities[lamp].skills[0] = 0.5f;
    });
    lonely.initialize();
    lonely.updates(100);
    EXPECT_EQ(lonely.visuals[lamp].skin, 1u);
    // A lamp without a partner never becomes active, even after 100 updates.
    EXPECT_EQ(lonely.actors->coverage().active_skins, 0u);

    // GMA_ucok_tun is left with skill 0 at zero, so its period is zero.
    ActorRig zero([](ActorRig& r) { r.entity("GMA_ucok_tun", {0, 0, 0}); });
    zero.initialize();
    zero.update();
    // The first update only starts the process; the next one divides by the zero period and
    // throws.
    EXPECT_EQ(test::message_of([&] { zero.update(); }), "Original var division by zero");
}

TEST(WorldActorsBanner, SweepsInNinetySevenStepsAndPausesFourSecondsAtEachEnd) {
    std::uint32_t cloth = 0;
    ActorRig rig([&](ActorRig& r) { cloth = r.entity("GMA_loop_reklam_bez", {0, 0, 0}); });
    rig.initialize();
    rig.updates(2);
    auto c = rig.actors->coverage();
    // -65024 raw is the four-second wait, the same value the wait tests give for Var{4096}.
    EXPECT_EQ(c.first_banner_wait, Var{-65024});
    EXPECT_EQ(c.active_banners, 1u);
    // Two updates plus 127 more make up the 128 updates of the pause, and the frame is still 0.
    rig.updates(127);
    EXPECT_EQ(rig.actors->coverage().first_banner_frame, Var{0});
    std::vector<std::int32_t> frames;
    for (int n = 0; n < 98; ++n) {
        rig.update();
        frames.push_back(rig.actors->coverage().first_banner_frame.raw());
    }
    // Each update moves the banner by 1066 raw: 97 × 1066 = 103402.
    for (int n = 0; n < 97; ++n) EXPECT_EQ(frames[static_cast<std::size_t>(n)], 1066 * (n + 1)) << n;
    // The 98th update finds 103402 > 100 % and turns without moving.
    c = rig.actors->coverage();
    EXPECT_EQ(frames.back(), 103402);
    EXPECT_TRUE(c.first_banner_reverse);
    EXPECT_EQ(c.first_banner_wait, Var{-65024});
    // Posed on the clip's last frame.
    EXPECT_EQ(rig.visuals[cloth].sample.frame, 2u);
    rig.updates(128);
    // After the second pause, the reverse sweep reads one step below 100 % (102400 − 1066).
    EXPECT_EQ(rig.actors->coverage().first_banner_frame, Var{102400 - 1066});
}

TEST(WorldActorsSwitches, WaterChangesItsMaterialOnlyUnderShqOrMtq2AndLeavesTheQueueOnItsSecondRun) {
    struct Case {
        std::uint8_t mtq;
        std::uint8_t shq;
        bool changes;
    };
    // Only mtq 2 or shq 1 switches the water material; mtq 1 alone does not.
    for (const Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 0, true}, Case{0, 1, true}}) {
        std::uint32_t water = 0;
        ActorRig rig([&](ActorRig& r) {
            water = r.entity("water_yeni", {0, 0, 0});
            r.scene().profile[assets::SourceSelector::mtq] = c.mtq;
            r.scene().profile[assets::SourceSelector::shq] = c.shq;
        });
        rig.initialize();
        rig.update();
        EXPECT_EQ(rig.actors->coverage().water, 1u);
        // The first run has taken the entry, but the entity stays queued until its second run.
        EXPECT_EQ(rig.actors->coverage().pending_entries, 0u);
        EXPECT_FALSE(rig.visuals[water].material_override);
        EXPECT_TRUE(queued(rig, water));
        rig.update();
        EXPECT_FALSE(queued(rig, water)) << int(c.mtq) << int(c.shq);
        EXPECT_EQ(rig.visuals[water].material_override, c.changes);
        // The revision counts material changes, so it stays 0 when the profile does not switch.
        EXPECT_EQ(rig.shared.water_material_revision, c.changes ? 1u : 0u);
        EXPECT_EQ(rig.visuals[water].material, c.changes ? "mtl_denizwater" : "");
    }
}

TEST(WorldActorsSwitches, ADeferredMaterialIsAppliedAtTheFirstRunAndEndsAtTheSecond) {
    std::uint32_t sign = 0;
    ActorRig rig([&](ActorRig& r) {
        sign = r.entity("some_action", {0, 0, 0});
        // material_before_wait is set during the first adder, before preparation sees the entity.
        r.scene().entities[sign].material_before_wait = "Mtl_tabela";
    });
    rig.initialize();
    rig.update();
    EXPECT_EQ(rig.visuals[sign].material, "Mtl_tabela");
    EXPECT_EQ(rig.actors->coverage().materials, 1u);
    EXPECT_TRUE(queued(rig, sign));
    rig.update();
    EXPECT_FALSE(queued(rig, sign));
}

// A "can_agac2" tree (five leaves) with its leaves created as the bootstrap creates them.
struct TreeActors {
    // dir and tree are declared before rig, so they are constructed first and the adders below can
    // use them. Were tree declared after rig, its initializer would run after the adder and
    // overwrite the index set there.
    test::TempDir dir{"world-actor-leaves"};
    std::uint32_t tree = 0;
    ActorRig rig;

    explicit TreeActors(const ActorRig::Adder& change = {})
        : rig(
              [this](ActorRig& r) {
                  std::vector<physics::Vec3> points;
                  // Twelve attachment points for the leaves, with a single triangle as the mesh.
                  for (std::uint32_t k = 0; k < 12; ++k) points.push_back(test::game::leaf_attachment(k));
                  tree = r.builder.entity(r.builder.mesh_model(points, {0, 1, 2}), {0, 0, 0});
                  r.scene().entities[tree].action = "can_agac2";
              },
              [this, change](ActorRig& r) {
                  // The leaves are created before preparation, so they become entities that the
                  // visuals and processes cover.
                  detail::create_source_leaves(r.scene(), r.shared, test::game::write_leaf_sprites(dir.path()));
                  if (change) change(r);
              }) {}
    // Taken from the leaf processes, so this lists only leaves that are bound to a leaf process.
    const std::vector<std::uint32_t>& leaves() const { return rig.actors->leaf_processes().leaf_entities(); }
};

TEST(WorldActorsLeaves, ATreeWakesItsLeavesWhichSettleInTheNextUpdate) {
    TreeActors t;
    auto& rig = t.rig;
    ASSERT_EQ(t.leaves().size(), 5u);
    rig.initialize();
    EXPECT_TRUE(queued(rig, t.tree));
    for (const auto leaf : t.leaves()) EXPECT_FALSE(queued(rig, leaf));
    rig.update();
    // In the first update the tree only starts, and no leaf is born yet.
    EXPECT_EQ(rig.actors->coverage().leaves.born, 0u);
    rig.update();
    // The tree created its leaves and ended; the woken leaves are queued where the tree was.
    EXPECT_FALSE(queued(rig, t.tree));
    std::vector<std::uint32_t> woken;
    for (std::size_t n = 0; n < rig.actors->coverage().source_queue_size; ++n) {
        const auto entity = rig.actors->queued_entity(n);
        if (std::find(t.leaves().begin(), t.leaves().end(), entity) != t.leaves().end()) woken.push_back(entity);
    }
    EXPECT_EQ(woken, t.leaves());
    EXPECT_EQ(rig.actors->queued_entity(0), t.leaves().front());
    EXPECT_EQ(rig.actors->coverage().leaves.born, 5u);
    rig.update();
    const auto c = rig.actors->coverage().leaves;
    EXPECT_EQ(c.initialized, 5u);
    EXPECT_EQ(c.pending_trees, 0u);
    for (const auto leaf : t.leaves()) EXPECT_FALSE(queued(rig, leaf));
    // After their single run the leaves are fully opaque, 100 × 1024 raw.
    for (const auto leaf : t.leaves()) EXPECT_EQ(rig.visuals[leaf].alpha, Var{102400});

    rig.actors->teardown(*rig.context);
    // Teardown forgets the born count and hides every leaf.
    EXPECT_EQ(rig.actors->coverage().leaves.born, 0u);
    for (const auto leaf : t.leaves()) EXPECT_TRUE(rig.visuals[leaf].invisible);
}

TEST(WorldActorsLeaves, ABornLeafIsQueuedOnlyThroughItsOwnLeafProcess) {
    // A leaf entity that another rule claimed (here a material that changes before its first wait)
    // has no leaf process: its tree must not queue the other process, which has already ended.
    std::uint32_t claimed = 0;
    TreeActors t([&](ActorRig& r) {
        // create_source_leaves ran just before this hook, so the last entity is one of the tree's
        // leaves.
        claimed = static_cast<std::uint32_t>(r.scene().entities.size() - 1);
        r.scene().entities[claimed].material_before_wait = "Mtl_yaprak";
    });
    auto& rig = t.rig;
    EXPECT_EQ(rig.actors->process_list()[rig.actors->process_list().size() - 1].kind, WorldActors::Kind::material);
    rig.initialize();
    rig.updates(2);
    EXPECT_EQ(rig.actors->coverage().leaves.born, 5u);
    // The claimed leaf counts as born, but its material process stays off the queue, while the
    // other leaves are queued.
    EXPECT_FALSE(queued(rig, claimed));
    EXPECT_TRUE(queued(rig, t.leaves().front()));
}

}  // namespace
}  // namespace vrel::game
