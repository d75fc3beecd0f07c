/*
 * Checks how the world's path actors are set up and driven: the helicopter on its path, trios of
 * three fish, and schools of six fish. Each test builds an ActorRig, which holds the scene, the
 * physics bodies and the visuals. Set-up checks read entity flags and visibility right after
 * construction. Motion checks call initialize() once, then count update() calls and read the
 * helicopter, trio and school states and the coverage counters. A rig can take an adder callback
 * that edits the scene before construction; the tests use it to zero the particle count, rename
 * actors, add twin entities, or break a path so that construction throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/exception_message.hpp"
#include "world_actor_rig.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// Flag bits compared with the effective flags: the path entities carry both bits, the fish carry
// only passable, and the helicopter body carries neither.
constexpr std::uint32_t hidden = 0x100;
constexpr std::uint32_t passable = 0x200;

// Effective flags are the base flags plus flags_set, minus flags_clear. A bit that is both set and
// cleared therefore ends up cleared.
std::uint32_t effective(const assets::WorldEntity& e) {
    return (e.flags | e.flags_set) & ~e.flags_clear;
}

// A zero particle count is the condition that gates the fish groups off. Passed as an adder, it
// takes effect before the rig builds its actors.
void gate_fish_off(ActorRig& rig) {
    rig.shared.particle_count = Var{0};
}

// The path actors of the shared fixture stand 50000 above the origin; the helicopter's path runs along +x.
constexpr double actor_z = 50000.0;

// Two rigs are compared. The on rig keeps the default particle count; the off rig zeroes it and
// first sets skill 18 of every entity to 5, so a 0 read afterwards marks an entity the gate reset.
TEST(WorldPathsPrepare, HidesPathsMakesActorsPassableAndGatesFishWithoutParticles) {
    ActorRig on;
    const auto& e = on.scene().entities;
    for (const auto path : {"GMA_heli_path", "fish_path_sword2", "fish_path_hamsi1"}) {
        EXPECT_EQ(effective(e[on.find(path)]), hidden | passable) << path;
        EXPECT_TRUE(on.visuals[on.find(path)].invisible) << path;
    }
    for (const auto fish : {"fish_m_sword1a", "fish_m_shark2c", "hamsi_suru_2f"}) {
        EXPECT_EQ(effective(e[on.find(fish)]), passable) << fish;
        EXPECT_FALSE(on.visuals[on.find(fish)].invisible) << fish;
    }
    // The helicopter body is driven but is neither hidden nor passable.
    EXPECT_EQ(effective(e[on.find("GMA_heli_govde")]), 0u);

    ActorRig off({}, [](ActorRig& r) {
        gate_fish_off(r);
        for (auto& entity : r.scene().entities) entity.skills[18] = 5.0f;
    });
    const auto& g = off.scene().entities;
    for (const auto fish :
         {"fish_m_sword2a", "fish_m_sword1b", "fish_m_shark2c", "hamsi_suru_1a", "fish_path_hamsi2"}) {
        EXPECT_TRUE(off.visuals[off.find(fish)].invisible) << fish;
        EXPECT_EQ(effective(g[off.find(fish)]) & hidden, hidden) << fish;
        EXPECT_EQ(g[off.find(fish)].skills[18], 0.0f) << fish;
    }
    // shark1b stays visible and keeps its 5, so the gate does not reach its group.
    EXPECT_FALSE(off.visuals[off.find("fish_m_shark1b")].invisible);
    EXPECT_EQ(g[off.find("fish_m_shark1b")].skills[18], 5.0f);
    const auto c = off.actors->coverage().paths;
    // 3 × 3 + 2 × 7 = 23 gated entities. Coverage still counts all four trios and both schools,
    // whether or not they are gated.
    EXPECT_EQ(c.gated_entities, 3u * 3u + 2u * 7u);
    EXPECT_EQ(c.trios, 4u);
    EXPECT_EQ(c.schools, 2u);
}

// Each pair maps an action name to the actor that drives its group. Rotor and path map to the
// helicopter body, and path or school members map to another member. fish_path_hamsi1 maps to
// itself, while GMA_marti and the empty name map to the empty string.
TEST(WorldPaths, NamesTheActorThatDrivesEachGroup) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"GMA_heli_pervane", "GMA_heli_govde"},
        {"GMA_heli_path", "GMA_heli_govde"},
        {"fish_path_sword1", "fish_m_sword1b"},
        {"fish_m_shark2c", "fish_m_shark2b"},
        {"hamsi_suru_2d", "fish_path_hamsi2"},
        {"fish_path_hamsi1", "fish_path_hamsi1"},
        {"GMA_marti", ""},
        {"", ""},
    };
    for (const auto& [action, owner] : cases) EXPECT_EQ(world_paths_source_owner(action), owner) << action;
}

TEST(WorldPaths, HelicopterHoversAtTheStartOfItsPathUntilTheRaceStarts) {
    ActorRig rig;
    const auto body = rig.find("GMA_heli_govde");
    const auto rotor = rig.find("GMA_heli_pervane");
    rig.initialize();
    // Body, rotor and path start in the first update and the rotor is ready in the second.
    rig.updates(2);
    // After the two start-up updates the helicopter is not yet placed; placement only shows during
    // the six updates that follow.
    EXPECT_FALSE(rig.actors->path_actors().helicopter_state().placed);
    std::vector<std::int32_t> alphas;
    for (int n = 0; n < 6; ++n) {
        rig.update();
        alphas.push_back(rig.visuals[rotor].alpha.raw());
    }
    const auto& h = rig.actors->path_actors().helicopter_state();
    EXPECT_TRUE(h.placed);
    EXPECT_EQ(h.path_phase, Var{0});
    // rotor_phase grew by 2133 in each of the six updates, while path_phase stays at 0 because the
    // race has not started.
    EXPECT_EQ(h.rotor_phase, Var{6 * 2133});
    // Placed on marker 3, banked level, turned along +x; the rotor rides on it, flickering 30 % and 50 %.
    const auto& b = rig.physics->body(body);
    EXPECT_EQ(b.position.x, 0.0);
    EXPECT_EQ(b.position.y, -20.0);
    EXPECT_EQ(b.position.z, actor_z);
    EXPECT_EQ(b.angles.x, 0.0);
    EXPECT_EQ(rig.physics->body(rotor).position.y, -20.0);
    EXPECT_EQ(alphas, (std::vector<std::int32_t>{30720, 51200, 30720, 51200, 30720, 51200}));
    EXPECT_TRUE(rig.visuals[rotor].translucent);
    EXPECT_EQ(rig.actors->coverage().paths.active_helicopters, 1u);

    // Once the race start is set, path_phase advances 21 raw per update (2100 after 100 updates)
    // and the body moves forward along +x.
    rig.shared.ghost_yaris_start = Var{1024};
    rig.updates(100);
    EXPECT_EQ(h.path_phase, Var{100 * 21});
    EXPECT_GT(b.position.x, 0.0);
}

TEST(WorldPaths, TrioFishTakeTheirSizesThenSwimSpacedAlongThePath) {
    ActorRig rig;
    rig.initialize();
    // The draw count is taken after initialize(), so only the first update's size draws are
    // compared.
    const auto draws = rig.shared.rng_calls;
    rig.update();
    // Twelve trio fish and twelve school fish each draw their size.
    EXPECT_EQ(rig.shared.rng_calls - draws, 24u);
    for (std::size_t row = 0; row < 4; ++row) {
        const auto& trio = rig.actors->path_actors().trio_state(row);
        // Rows 0 and 1 draw sizes in [3.5, 7) and rows 2 and 3 in [7, 17.5). The body's scale and
        // the entity's float scale[2] must agree.
        const double low = row < 2 ? 3.5 : 7.0;
        const double high = row < 2 ? 7.0 : 17.5;
        for (const auto fish : trio.fish) {
            const double size = rig.physics->body(fish).scale.x;
            EXPECT_GE(size, low) << row;
            EXPECT_LT(size, high) << row;
            EXPECT_EQ(rig.scene().entities[fish].scale[2], static_cast<float>(size));
        }
        EXPECT_FALSE(trio.started);
    }
    // The second update starts each trio. The three offsets fall in windows beginning at 0, 33 ×
    // 1024 and 66 × 1024, so the fish sit in order along the path.
    rig.update();
    const auto& sword = rig.actors->path_actors().trio_state(0);
    const auto& shark = rig.actors->path_actors().trio_state(2);
    ASSERT_TRUE(sword.started);
    EXPECT_LT(sword.offsets[0], Var{16384});
    EXPECT_GE(sword.offsets[1], Var{33792});
    EXPECT_LT(sword.offsets[1], Var{33792 + 17408});
    EXPECT_GE(sword.offsets[2], Var{67584});
    EXPECT_LT(sword.offsets[2], Var{67584 + 16384});
    // 120 s and 0.65 s: 26 and 4927 raw an update; 380 s and 2 s: 8 and 1600.
    EXPECT_EQ(sword.path_phase, Var{26});
    EXPECT_EQ(sword.swim_phase, Var{4927});
    EXPECT_EQ(shark.path_phase, Var{8});
    EXPECT_EQ(shark.swim_phase, Var{1600});
    const double x0 = rig.physics->body(sword.fish[0]).position.x;
    const double x1 = rig.physics->body(sword.fish[1]).position.x;
    const double x2 = rig.physics->body(sword.fish[2]).position.x;
    EXPECT_LT(x0, x1);
    EXPECT_LT(x1, x2);
    // Only the middle fish is checked to share the path body's y.
    EXPECT_EQ(rig.physics->body(sword.fish[1]).position.y, rig.physics->body(sword.path).position.y);
    EXPECT_EQ(rig.actors->coverage().paths.active_trios, 4u);
}

TEST(WorldPaths, SchoolsStartWhenAllSixFishAreReadyAndEaseEachFishToANewSpeed) {
    ActorRig rig;
    rig.initialize();
    rig.updates(2);
    const auto& school = rig.actors->path_actors().school_state(1);
    ASSERT_TRUE(school.started);
    // Slot bases are in units of 1024. Each fish's offset lands in a window starting at base ×
    // 1024, 8192 wide for even slots and 9216 for odd ones.
    const int base[] = {0, 16, 33, 50, 66, 83};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& f = school.fish_states[k];
        EXPECT_GE(f.offset, Var{base[k] * 1024}) << k;
        EXPECT_LT(f.offset, Var{base[k] * 1024 + (k % 2 ? 9216 : 8192)}) << k;
        // One update at full speed: 1600 swim and 25 path raw (3.125 and 0.0498046875 a tick).
        EXPECT_EQ(f.swim_phase, Var{1600}) << k;
        EXPECT_EQ(f.path_phase, Var{25}) << k;
        EXPECT_GT(f.pace, Var{0}) << k;
    }
    // Every fish fills its pace within four seconds, then eases to a speed between 30 % and 100 %.
    rig.updates(140);
    // school is a reference to the live state, so this loop reads it after the 140 further
    // updates.
    for (const auto& f : school.fish_states) {
        EXPECT_GE(f.target_speed, Var{30720});
        EXPECT_LE(f.target_speed, Var{102400});
    }
    EXPECT_EQ(rig.actors->coverage().paths.active_schools, 2u);
}

TEST(WorldPaths, SmoothAngleTurnsByAShareAndNeverPastTheTarget) {
    struct Case {
        double current;
        double target;
        std::int32_t factor;
        std::int32_t expected;
    };
    // The cases build raw values as degrees × 1024 and pass Var{512} as the last argument. Each
    // expected step fits difference × factor / 1024 × 512 / 1024: for example, 92160 × 204 / 1024
    // × 0.5 = 9180. With factor 4096 that step would be 184320, beyond the 92160 target, so the
    // result stops at 92160. The 270 to 0 case turns +90 through the wrap, giving 270 × 1024 +
    // 9180.
    const Case cases[] = {
        {0, 90, 204, 9180},
        {0, -90, 204, -9180},
        {90, 90, 204, 92160},
        // Through the wrap: 270 turns toward 0 by way of 360.
        {270, 0, 204, 276480 + 9180},
        // A factor that would carry the angle past the target stops on it.
        {0, 90, 4096, 92160},
    };
    for (const auto& c : cases) {
        const Var current{static_cast<std::int32_t>(c.current * 1024)};
        const Var target{static_cast<std::int32_t>(c.target * 1024)};
        EXPECT_EQ(smooth_angle(current, target, Var{c.factor}, Var{512}).raw(), c.expected)
            << c.current << " -> " << c.target;
    }
}

// With particles off, after three updates only trio 2 has started, trio 3 is not even enabled, and
// no school is active.
TEST(WorldPaths, WithoutParticlesOnlyTheSharkTrioOfRowTwoSwims) {
    ActorRig rig({}, gate_fish_off);
    rig.initialize();
    rig.updates(3);
    const auto c = rig.actors->coverage().paths;
    EXPECT_EQ(c.active_trios, 1u);
    EXPECT_EQ(c.active_schools, 0u);
    EXPECT_TRUE(rig.actors->path_actors().trio_state(2).started);
    EXPECT_FALSE(rig.actors->path_actors().trio_state(3).enabled);
}

TEST(WorldPaths, ASecondEntityOfAnActorIsBoundWithoutAPartAndEndsAtOnce) {
    // Without particles the gated trio of row 0 is bound idle, so its fish can be renamed to make room.
    std::uint32_t twin = 0;
    ActorRig rig({}, [&](ActorRig& r) {
        gate_fish_off(r);
        // Emptying this fish's action frees a dispatch slot, so the twin added next does not hit
        // the capacity limit that the failure test triggers.
        r.scene().entities[r.find("fish_m_sword2a")].action = "";
        // The twin is a second entity that carries the action of a fish already in the rig.
        twin = r.builder.entity(r.part, {0, 0, 0});
        r.scene().entities[twin].action = "fish_m_shark1a";
    });
    rig.initialize();
    rig.update();
    // The twin never enters the source queue. It draws no size, so its scale stays 1.0, and trio 2
    // still starts on the next update.
    const auto size = rig.actors->coverage().source_queue_size;
    for (std::size_t n = 0; n < size; ++n) EXPECT_NE(rig.actors->queued_entity(n), twin);
    rig.update();
    EXPECT_TRUE(rig.actors->path_actors().trio_state(2).started);
    EXPECT_EQ(rig.physics->body(twin).scale.x, 1.0);
}

TEST(WorldPaths, MissingOrShortPathsAndTooManyActorsFailTheConstruction) {
    // Each change edits the scene before construction and expects ActorRig's constructor to fail;
    // the strings compared are the failure messages.
    const auto failure = [](const ActorRig::Adder& change) {
        return test::message_of([&] { ActorRig rig({}, change); });
    };
    EXPECT_EQ(failure([](ActorRig& r) { r.scene().entities[r.find("GMA_heli_path")].action = "x"; }),
              "Missing original path actor: GMA_heli_path");
    EXPECT_EQ(failure([](ActorRig& r) { r.scene().entities[r.find("hamsi_suru_2c")].action = "x"; }),
              "Missing original path actor: hamsi_suru_2c");
    EXPECT_EQ(failure([](ActorRig& r) {
                  // The shark path's model is replaced by a three-vertex mesh with one added frame
                  // named Frame1.
                  const auto short_path = r.builder.mesh_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
                  r.builder.model(short_path).groups.at(0).frames.push_back({"Frame1", {}});
                  r.scene().entities[r.find("fish_path_shark1")].model = short_path;
              }),
              "Original actor path lacks source vertices1-4");
    EXPECT_EQ(failure([](ActorRig& r) {
                  // A second entity with the helicopter body's action, with the fish not gated,
                  // overflows the dispatch capacity.
                  const auto twin = r.builder.entity(r.part, {0, 0, 0});
                  r.scene().entities[twin].action = "GMA_heli_govde";
              }),
              "Original path action dispatch capacity exceeded");
}

}  // namespace
}  // namespace vrel::game
