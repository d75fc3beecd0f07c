#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game/source_effects_impl.hpp"
#include "particle_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;

// The placed (still pending) particles, newest first.
std::vector<SourceParticle> live(const ParticleRig& rig) {
    const auto& impl = rig.effects->internals();
    std::vector<SourceParticle> out;
    for (std::int32_t slot = impl.active_head; slot != no_slot; slot = impl.next[slot])
        out.push_back(impl.particles[slot]);
    return out;
}

// Particles each emitter places and the draws each request costs, by particle
// count and car speed.
TEST(ParticleEmitters, EachEmitterPlacesItsCountAndMakesItsDraws) {
    struct Case {
        const char* emitter;
        double pc;
        double speed;
        std::size_t placed;
        std::uint64_t draws;
        const char* callback;
    };
    const std::vector<Case> cases{
        {"kara_smoke", 1, 0, 2, 2, "karasmoke_effect"},
        {"kara_smoke", 0, 0, 2, 2, "karasmoke_effect"},  // the world's smoke ignores the setting
        {"robotkum_toz_cik", 0.2, 0, 0, 4, ""},          // trunc(0.8) = 0, the draws are made anyway
        {"robotkum_toz_cik", 1, 0, 4, 4, "robotoz_effect"},
        {"robotkum_toz_cik", 2, 0, 8, 4, "robotoz_effect"},
        {"robotkum_toz_cik", 0, 0, 0, 0, ""},
        {"asfalt_duman_cik", 1, 24.999, 1, 4, "babaduman_effect"},
        {"asfalt_duman_cik", 0.1, 25, 2, 4, "babaduman_effect"},  // the speed alone decides
        {"asfalt_duman_cik", 1, -30, 2, 4, "babaduman_effect"},
        {"asfalt_duman_cik", 0, 30, 0, 0, ""},
        {"pati_toz_cik", 1, 0, 2, 4, "patitoz_effect"},
        {"pati_toz_cik", 0.4, 0, 0, 4, ""},
        {"toprak_toz_cik", 2, 0, 4, 4, "babatoz_effect"},
        {"daire_toz_cik", 0.5, 0, 0, 120, ""},
        {"daire_toz_cik", 1, 0, 12, 120, "toz_effect"},
        {"daire_toz_cik", 2, 0, 24, 120, "toz_effect"},
        {"daire_toz_cik", 0, 0, 0, 0, ""},
        {"kivilci_cik_fx", 1, 20, 0, 0, ""},
        {"kivilci_cik_fx", 1, 30, 1, 3, "kivilcim_effect"},  // f 0.25, m 1.0
        {"kivilci_cik_fx", 1, 35, 2, 6, "kivilcim_effect"},  // m 1.5 rounds up
        {"kivilci_cik_fx", 1, 60, 4, 12, "kivilcim_effect"},
        {"kivilci_cik_fx", 1, 200, 4, 12, "kivilcim_effect"},  // f at most 1.0
        {"kivilci_cik_fx", 1, -60, 4, 12, "kivilcim_effect"},
        {"kivilci_cik_fx", 2, 60, 8, 24, "kivilcim_effect"},
        {"kivilci_kay_fx", 1, -60, 0, 0, ""},  // the skid spark takes the signed speed
        {"kivilci_kay_fx", 1, 60, 4, 12, "kivilkay_effect"},
        {"kivilci_kay_fx", 0, 60, 0, 0, ""},
        {"no_such_emitter", 0, 0, 0, 0, ""},  // ignored unread with no particles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.emitter) + " pc " + std::to_string(c.pc) + " speed " + std::to_string(c.speed));
        ParticleRig rig;
        rig.shared.particle_count = units(c.pc);
        rig.shared.arac_ivme = units(c.speed);
        rig.emit(c.emitter, {10, 20, 30}, units(1));
        EXPECT_EQ(rig.shared.rng_calls, c.draws);
        const auto placed = live(rig);
        EXPECT_EQ(placed.size(), c.placed);
        EXPECT_EQ(rig.effects->internals().emitted, c.placed);
        for (const auto& p : placed) {
            EXPECT_EQ(p.callback, c.callback);
            EXPECT_TRUE(p.pending);
            EXPECT_EQ(p.size.raw(), 4096);
            EXPECT_EQ(p.alpha.raw(), 51200);
            EXPECT_EQ(p.lifespan.raw(), 80 * 1024);
        }
    }
}

TEST(ParticleEmitters, ScatteredEmittersPlaceAllTheirParticlesAtOneDrawnPosition) {
    struct Case {
        const char* emitter;
        ScriptVec offset;  // from the request position, by the draws of the generator's first state
    };
    // kara_smoke: -10 + r(20), -10 + r(20), 0; robot dust: one unkept draw, then -5 + r(10) twice and r(10);
    // asphalt: one unkept draw, -5 + r(10) twice, r(20); paw and soil: one unkept draw, -10 + r(20) twice, r(10).
    const std::vector<Case> cases{
        {"kara_smoke", {Var{25 - 10240}, Var{11541 - 10240}, Var{0}}},
        {"robotkum_toz_cik", {Var{5770 - 5120}, Var{1979 - 5120}, Var{8281}}},
        {"asfalt_duman_cik", {Var{5770 - 5120}, Var{1979 - 5120}, Var{16562}}},
        {"pati_toz_cik", {Var{11541 - 10240}, Var{3958 - 10240}, Var{8281}}},
        {"toprak_toz_cik", {Var{11541 - 10240}, Var{3958 - 10240}, Var{8281}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emitter);
        ParticleRig rig;
        rig.emit(c.emitter, {10, 20, 30});
        const auto placed = live(rig);
        ASSERT_FALSE(placed.empty());
        for (const auto& p : placed)
            EXPECT_EQ(p.position,
                      (ScriptVec{Var{10240} + c.offset.x, Var{20480} + c.offset.y, Var{30720} + c.offset.z}));
    }
}

TEST(ParticleEmitters, TheDustRingScattersItsPassesAroundTheCar) {
    ParticleRig rig;
    const auto draws = rig.next_draws({40, 40, 40, 40, 10, 100, 40, 100, 40, 10});
    rig.emit("daire_toz_cik", {0, 0, 0}, units(0.5));
    const auto placed = live(rig);
    ASSERT_EQ(placed.size(), 12u);
    // The first pass is the oldest particle. The race target's pan is 0: cos 1, sin 0.
    const SourceParticle& first = placed.back();
    const Var a = draws[5], b = draws[6], c = draws[7], e = draws[9];
    EXPECT_EQ(first.position.x, units(100) + (b - units(20)) + (a - units(50)) * units(0.5));
    EXPECT_EQ(first.position.y, units(200) + (c - units(50)) * units(0.5));
    EXPECT_EQ(first.position.z, units(300) - units(10) + e);
}

TEST(ParticleEmitters, SparksFlyOutWithTheirOwnVelocity) {
    ParticleRig rig;
    rig.shared.arac_ivme = units(30);
    const auto draws = rig.next_draws({1, 300, 50});
    rig.emit("kivilci_cik_fx", {10, 20, 30});
    const auto placed = live(rig);
    ASSERT_EQ(placed.size(), 1u);
    const Var a = units(1) + draws[0];
    const Var q = units(30) + draws[1];
    const Var w = units(20) + draws[2];
    const ScriptVec u{physics::var_cos(q) * a * a * physics::var_cos(w),
                      physics::var_sin(q) * a * a * physics::var_cos(w), (a * units(2)) * physics::var_cos(w)};
    EXPECT_EQ(placed[0].velocity, u);
    EXPECT_EQ(placed[0].position.x, units(10) + u.x * units(6));
    EXPECT_EQ(placed[0].position.z, units(30) + u.z * units(6));

    // The skid spark turns with the race target's pan and is reached back by 1.3994.
    ParticleRig skid;
    skid.shared.arac_ivme = units(30);
    skid.physics->body(skid.ids.p_camera_target).angles.x = 90.0;
    const auto skid_draws = skid.next_draws({1, 300, 50});
    skid.emit("kivilci_kay_fx", {10, 20, 30});
    const auto sparks = live(skid);
    ASSERT_EQ(sparks.size(), 1u);
    const Var ka = (units(1) + skid_draws[0]) * Var{1433};
    const Var kq = units(90) + units(30) + skid_draws[1];
    const Var kw = units(30) + skid_draws[2];
    const Var kx = physics::var_cos(kq) * ka * ka * physics::var_cos(kw);
    EXPECT_EQ(sparks[0].velocity.x, kx);
    EXPECT_EQ(sparks[0].position.x.raw(), units(10).raw() + static_cast<std::int32_t>(6144LL * kx.raw() / 1433));
}

TEST(ParticleEmitters, PlacedPositionsPassThroughSinglePrecision) {
    ParticleRig rig;
    rig.shared.arac_ivme = units(30);
    // 20000.0009765625 is raw 20480001, which a float cannot hold: it becomes 20480000.
    rig.emit("kivilci_cik_fx", {20000.0009765625, 0, 0});
    const auto placed = live(rig);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].position.x.raw() % 2, 0);
}

TEST(ParticleEmitters, RefusesUnknownNamesAndPositionsOutsideTheVarRange) {
    ParticleRig rig;
    EXPECT_EQ(test::message_of([&] { rig.emit("kara_smok"); }), "Unmapped original particle emitter: kara_smok");
    EXPECT_EQ(test::message_of([&] {
                  rig.emit("kara_smoke", {3.0e6, 0, 0});
              }),
              "Original Q10 property exceeds supported signed range");
    EXPECT_EQ(test::message_of([&] {
                  rig.emit("pati_toz_cik", {0, 0, 0}, {}, {0, 0, 1.0e7});
              }),
              "Original Q10 property exceeds supported signed range");
    EXPECT_EQ(rig.shared.rng_calls, 1u);  // the surface dust drew once before it read the velocity
    EXPECT_TRUE(live(rig).empty());
}

TEST(ParticleEmitters, AFullPoolOverwritesTheNewestLiveParticles) {
    ParticleRig rig;
    for (int n = 0; n < 5000; ++n) rig.emit("kara_smoke", {1, 1, 1});
    const auto& impl = rig.effects->internals();
    ASSERT_EQ(impl.active, 10000);
    ASSERT_EQ(impl.free_head, no_slot);
    const std::int32_t newest = impl.active_head;
    const std::int32_t second = impl.next[newest];
    const std::int32_t third = impl.next[second];

    rig.emit("kara_smoke", {500, 500, 500});
    EXPECT_EQ(impl.active, 10000);
    EXPECT_EQ(impl.recycled, 2u);
    EXPECT_EQ(impl.active_head, newest);  // overwritten where they stand
    EXPECT_GT(impl.particles[newest].position.x.raw(), 400 * 1024);
    EXPECT_GT(impl.particles[second].position.x.raw(), 400 * 1024);
    EXPECT_LT(impl.particles[third].position.x.raw(), 100 * 1024);

    // Sparks keep no cursor: every one of them lands on the newest slot.
    rig.shared.arac_ivme = units(60);
    rig.shared.particle_count = units(0.75);  // m = 3.0
    rig.emit("kivilci_cik_fx", {-700, 0, 0});
    EXPECT_EQ(impl.recycled, 5u);
    EXPECT_EQ(impl.emitted, 10005u);
    EXPECT_EQ(impl.particles[newest].callback, "kivilcim_effect");
    EXPECT_EQ(impl.particles[second].callback, "karasmoke_effect");
    EXPECT_EQ(impl.allocation_failures, 0u);
}

TEST(ParticleEmitters, NitroStartsFiftyFlameParticlesOnceWhenItComesOn) {
    ParticleRig rig;
    rig.shared.arac_turbo = units(5);
    rig.effects->run_processes(*rig.context, rig.timing());
    auto placed = live(rig);
    ASSERT_EQ(placed.size(), 50u);
    std::size_t first_flame = 0;
    for (const auto& p : placed) first_flame += p.callback == "nitrospezial1" ? 1 : 0;
    EXPECT_EQ(first_flame, 25u);
    EXPECT_EQ(placed.back().callback, "nitrospezial1");  // the oldest: the first pair's first

    const auto& nitro = rig.effects->internals().nitro;
    EXPECT_TRUE(nitro.active);
    // The shell's box model holds 8 vertices, so both pairs read its last one: a point of the shell box.
    EXPECT_EQ(nitro.origin[0], nitro.origin[1]);
    // Standing still the flame ends 20 units behind the car, which faces +x.
    EXPECT_EQ(nitro.target[0].x, nitro.origin[0].x - units(20));
    EXPECT_EQ(nitro.target[0].y, nitro.origin[0].y);

    rig.effects->update(*rig.context, rig.timing());
    placed = live(rig);
    std::vector<std::int32_t> sequences;
    for (const auto& p : placed)
        if (p.callback == "nitrospezial2") sequences.push_back(p.sequence);
    ASSERT_EQ(sequences.size(), 25u);
    EXPECT_EQ(sequences.front(), 1);  // the update walks newest first
    EXPECT_EQ(sequences.back(), 25);

    rig.frame += 1;
    rig.effects->run_processes(*rig.context, rig.timing());
    EXPECT_EQ(rig.effects->internals().emitted, 50u);  // still burning: nothing new

    rig.shared.arac_turbo = units(1);
    rig.frame += 1;
    rig.effects->run_processes(*rig.context, rig.timing());
    rig.effects->update(*rig.context, rig.timing());
    EXPECT_EQ(rig.effects->internals().active, 0);  // all die at once
    EXPECT_EQ(rig.effects->internals().expired, 50u);

    rig.shared.arac_turbo = units(5);
    rig.effects->run_processes(*rig.context, rig.timing());
    EXPECT_EQ(rig.effects->internals().emitted, 100u);  // re-armed
}

TEST(ParticleEmitters, NitroNeverBurnsWhenParticlesWereOffAtStart) {
    ParticleRig rig(0, false);
    rig.shared.particle_count = Var{0};
    rig.effects->initialize(*rig.context);
    rig.shared.particle_count = units(1);
    rig.shared.arac_turbo = units(5);
    rig.effects->run_processes(*rig.context, rig.timing());
    EXPECT_EQ(rig.effects->internals().emitted, 0u);
    EXPECT_FALSE(rig.effects->internals().nitro.active);
}

}  // namespace
}  // namespace vrel::game
