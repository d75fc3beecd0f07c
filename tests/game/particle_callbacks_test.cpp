/*
 * Checks the fixed-point arithmetic that the particle callbacks use, and how initialize_particle,
 * step_particle_engine and step_particle behave for each callback name. Raw values count 1024ths
 * of a unit, as units(80) giving lifespan 80 x 1024 shows. Every step is half a tick, raw 512.
 * Each case builds a fresh ParticleRig, so its random generator starts from the first state, and
 * its rng_calls counter, arac_ivme speed and physics bodies belong to that case alone. A particle
 * is first set up from a callback name by initialize_particle, then advanced step by step; the
 * nitro callbacks also read a NitroParticleContext passed to both calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/particle_callbacks.hpp"
#include "game/particle_numbers.hpp"
#include "particle_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;

// Half a tick: each engine step takes raw 512 off the lifespan and scales velocity and gravity by
// 0.5.
constexpr Var step = half_tick;

// Converts a physics vector to the script's raw fixed-point vector, so anchor and nitro positions
// compare exactly with particle fields.
ScriptVec at_units(physics::Vec3 v) {
    return physics::body_source(v);
}

// A particle as emission leaves it: position, size 4.0, alpha 50.0, lifespan 80.0.
SourceParticle emitted(ScriptVec position = {}) {
    // Pending marks the particle as freshly emitted; the raw values are 4096, 51200 and 81920.
    SourceParticle p;
    p.position = position;
    p.size = units(4);
    p.alpha = units(50);
    p.lifespan = units(80);
    p.pending = true;
    return p;
}

// callback_product rounds like Var multiplication, toward zero, except below -2^32, where it
// rounds down. Example: -4194305 x 1025 = -4299162625, which divided by 1024 is -4198401.001, so
// Var gives -4198401 and the callback gives -4198402. Above that bound, -3 x 512 = -1536 gives -1
// from both.
TEST(ParticleNumbers, TheCallbackProductRoundsDownOnlyBelowMinusTwoToThe32) {
    struct Case {
        std::int32_t a, b, callback, var;
    };
    const std::vector<Case> cases{
        {1024, 1024, 1024, 1024},
        {3, 512, 1, 1},
        {-3, 512, -1, -1},  // -1.5 toward zero
        {-1, 1, 0, 0},      // a sliver below zero truncates to 0
        {-1025, 1024, -1025, -1025},
        {-53248, 39, -2028, -2028},
        {-8388608, 1024, -8388608, -8388608},
        // Products below -2^32: the upper bits are no longer all ones, so the shift rounds down.
        {-4194305, 1025, -4198402, -4198401},
        {-65537, 65537, -4194433, -4194432},
        {4194305, 1025, 4198401, 4198401},
    };
    // SCOPED_TRACE labels any failure with the operands of the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b));
        EXPECT_EQ(callback_product(Var{c.a}, Var{c.b}).raw(), c.callback);
        EXPECT_EQ((Var{c.a} * Var{c.b}).raw(), c.var);
    }
}

// half_up_product rounds exact halves toward plus infinity: 3 x 512 is 1.5 and becomes 2, -3 x 512
// is -1.5 and becomes -1, and 819 x 512 is 409.5 and becomes 410, the amount gravity takes in half
// a step.
TEST(ParticleNumbers, TheEngineStepRoundsItsProductHalfUp) {
    struct Case {
        std::int32_t a, b, expected;
    };
    const std::vector<Case> cases{
        {1, 512, 1},  // 512: bit 9 set
        {-1, 512, 0}, {3, 512, 2}, {-3, 512, -1}, {819, 512, 410}, {-4086, 512, -2043},
    };
    for (const auto& c : cases) EXPECT_EQ(half_up_product(Var{c.a}, Var{c.b}).raw(), c.expected) << c.a;
}

// Both inline quotients of the callbacks against the Var quotient: around
// the edge where the dividend (raw x 1024) leaves 32 bits and where the
// quotient does, and where the floating-point quotient comes nearest a whole
// number without being one (the largest dividends over the largest divisors).
TEST(ParticleNumbers, TheCallbackQuotientsAreTheVarQuotient) {
    // From raw 2^21 the dividend raw x 1024 no longer fits a signed 32-bit value; cases sit on
    // both sides of it.
    const std::int32_t edge = 1 << 21;  // raw x 1024 reaches 2^31 here
    struct Case {
        std::int32_t a, b;
    };
    // clang-format off
    std::vector<Case> cases{
        {3, 2}, {-3, 2}, {3, -2}, {-3, -2}, {0, 7},
        {edge - 1, 3}, {edge, 3}, {-edge, 3}, {-edge - 1, 3},
        {edge, -1}, {edge - 1, -1}, {-edge, 1}, {-edge, 2}, {edge, -1024},
        {INT32_MAX, INT32_MAX}, {INT32_MIN, 1024}, {INT32_MIN, -1025},
        {INT32_MAX, INT32_MAX - 1}, {INT32_MIN + 1, INT32_MAX}, {INT32_MAX - 1, INT32_MIN},
        {1023, 1024}, {-1023, 1024}, {51200, 46080},
    };
    // clang-format on
    // Quotients 1 / |d| either side of a whole number k, the nearest a
    // quotient that is not whole comes: raw x 1024 = k x d +- 1, which asks
    // k x d = -+1 modulo 1024.
    for (const std::int64_t d : {3LL, 1023LL, 65537LL, 2147483647LL, -2147483647LL}) {
        // side picks whether the scaled dividend lies one below or one above a multiple of d.
        for (const std::int64_t side : {-1LL, 1LL}) {
            // k0 is the smallest k for which k x d + side is divisible by 1024, so raw is whole.
            // For d = 3 and side -1 that k is 683: 3 x 683 - 1 = 2048 gives raw 2, and 2048 / 3 =
            // 682.67 sits a third below a whole number.
            std::int64_t k0 = 0;
            while (((k0 * d + side) % 1024 + 1024) % 1024 != 0) ++k0;
            // Adding multiples of 1024 to k keeps k x d + side divisible by 1024 while pushing raw
            // toward the int32 limits.
            for (const std::int64_t scale : {0LL, 1LL, 1000LL, 1LL << 20, 1LL << 30}) {
                const std::int64_t k = k0 + 1024 * scale;
                // k x d reaches 2^71 at the largest scale; a quotient that large is no Var anyway.
                std::int64_t product = 0;
                // __builtin_mul_overflow reports when k x d leaves int64; such a k is skipped.
                if (__builtin_mul_overflow(k, d, &product)) continue;
                const std::int64_t raw = (product + side) / 1024;
                // A dividend outside int32 cannot be a Var.
                if (raw < INT32_MIN || raw > INT32_MAX) continue;
                // Each dividend is tried with both signs against the same divisor.
                cases.push_back({static_cast<std::int32_t>(raw), static_cast<std::int32_t>(d)});
                cases.push_back({static_cast<std::int32_t>(-raw), static_cast<std::int32_t>(d)});
            }
        }
    }
    // Only quotients that Var division accepts are compared here; refusals are checked at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        // message_of yields "no exception" when the lambda returns normally, and otherwise the
        // thrown message.
        const std::string expected = test::message_of([&] { (void)(Var{c.a} / Var{c.b}); });
        if (expected != "no exception") continue;
        EXPECT_EQ(callback_quotient(Var{c.a}, Var{c.b}), Var{c.a} / Var{c.b});
        EXPECT_EQ(callback_quotient_fp(Var{c.a}, Var{c.b}), Var{c.a} / Var{c.b});
    }
    // A sweep over every scale of dividend and divisor.
    std::uint64_t state = 88172645463325252ull;
    // A xorshift64 generator with a fixed seed, so the sweep is the same on every run.
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int n = 0; n < 200000; ++n) {
        // Shifting a random 32-bit value right by 0 to 31 bits spreads magnitudes over every
        // scale; only an unshifted value can come out negative from the cast.
        const auto a = static_cast<std::int32_t>(static_cast<std::uint32_t>(next()) >> (next() % 32));
        const auto b = static_cast<std::int32_t>(static_cast<std::uint32_t>(next()) >> (next() % 32));
        // Zero divisors and quotients that Var refuses are skipped.
        if (b == 0 || test::message_of([&] { (void)(Var{a} / Var{b}); }) != "no exception") continue;
        const Var expected = Var{a} / Var{b};
        if (callback_quotient(Var{a}, Var{b}) != expected || callback_quotient_fp(Var{a}, Var{b}) != expected) {
            ADD_FAILURE() << a << " / " << b;
            // Stops at the first mismatch so that one bad range does not flood the log.
            break;
        }
    }
    // All refuse the same quotients with the same words.
    for (const auto& c : std::vector<Case>{{1, 0}, {0, 0}, {edge, 1}, {-edge - 1, 1}, {INT32_MIN, -1}, {-edge, -1}}) {
        // Each refused case is either a zero divisor or a quotient outside int32: edge / 1 would
        // be raw 2^31, and the other cases land at or beyond it too.
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        const std::string expected = test::message_of([&] { (void)(Var{c.a} / Var{c.b}); });
        EXPECT_NE(expected, "no exception");
        EXPECT_EQ(test::message_of([&] { (void)callback_quotient(Var{c.a}, Var{c.b}); }), expected);
        EXPECT_EQ(test::message_of([&] { (void)callback_quotient_fp(Var{c.a}, Var{c.b}); }), expected);
    }
}

TEST(ParticleEngineStep, CountsLifeDownMovesAndThenLetsGravityAct) {
    SourceParticle p = emitted({Var{1000}, Var{2000}, Var{3000}});
    p.velocity = {Var{1}, Var{-1}, Var{2048}};
    p.gravity = Var{819};

    // A copy with moving false shows that the step leaves position and velocity alone and only
    // takes 512 off the life.
    SourceParticle still = p;
    EXPECT_TRUE(step_particle_engine(still, step));  // not moving: only the life counts down
    EXPECT_EQ(still.lifespan.raw(), 80 * 1024 - 512);
    EXPECT_EQ(still.position, p.position);
    EXPECT_EQ(still.velocity, p.velocity);

    p.moving = true;
    // With velocity (1, -1, 2048) and step 512, x gains 0.5 rounded up to 1, y loses 0.5 rounded
    // toward plus infinity to 0, and z gains 1024; gravity 819 then takes 410 off the z velocity.
    EXPECT_TRUE(step_particle_engine(p, step));
    EXPECT_EQ(p.position, (ScriptVec{Var{1001}, Var{2000}, Var{4024}}));  // moved with the velocity before gravity
    EXPECT_EQ(p.velocity.z.raw(), 2048 - 410);

    // At lifespan zero the step returns false before moving anything.
    p.lifespan = Var{0};
    const SourceParticle before = p;
    EXPECT_FALSE(step_particle_engine(p, step));
    EXPECT_EQ(p.position, before.position);
    EXPECT_EQ(p.lifespan.raw(), 0);
}

// Every callback's set-up from the generator's first state: the values follow
// from the draws r(x) in the listed order, and the draws each costs.
TEST(ParticleCallbacks, EachCallbackSetsItsParticleUpFromItsDraws) {
    // Each case names the callback, the arac_ivme speed in units, the draws it makes and the
    // particle fields expected after set-up.
    struct Case {
        const char* callback;
        double speed;
        std::uint64_t draws;
        std::uint32_t texture;
        ScriptVec velocity;
        std::int32_t param_a, param_b, size, alpha, initial_alpha;
        physics::Vec3 anchor;
        bool moving, additive;
    };
    const physics::Vec3 car = ParticleRig::car_at;
    const physics::Vec3 target = ParticleRig::target_at;
    const physics::Vec3 none{0, 0, 0};
    // Velocity shared by the two speed dust callbacks; babaduman_effect gets half of it in x and y
    // (-2043, 260).
    const ScriptVec dust{Var{-4086}, Var{520}, Var{197}};
    const std::vector<Case> cases{
        {"toz_effect",
         0,
         7,
         0,
         {Var{-4086}, Var{520}, Var{1419}},
         1656,
         1623,
         48492,
         41152,
         41152,
         target,
         true,
         false},
        {"babatoz_effect", 60, 7, 0, dust, 1656, 5468, 6061, 20560, 20560, car, true, false},
        {"babatoz_effect", -200, 7, 0, dust, 1656, 5468, 6061, 32896, 32896, car, true, false},  // at most 16
        {"patitoz_effect", 60, 7, 0, dust, 1656, 5468, 6061, 25186, 25186, car, true, false},
        {"patitoz_effect", 200, 7, 0, dust, 1656, 5468, 6061, 7196, 7196, car, true, false},
        {"babaduman_effect",
         60,
         7,
         1,
         {Var{-2043}, Var{260}, Var{197}},
         828,
         2222,
         6061,
         12593,
         12593,
         car,
         true,
         false},
        {"babaduman_effect",
         300,
         7,
         1,
         {Var{-2043}, Var{260}, Var{197}},
         828,
         2222,
         6061,
         1028,
         1028,
         car,
         true,
         false},  // at least 1.0 times t x 0.6
        {"robotoz_effect",
         0,
         7,
         0,
         {Var{-10215}, Var{1301}, Var{2211}},
         5360,
         3246,
         30307,
         41160,
         41160,
         target,
         true,
         false},
        {"karasmoke_effect", 0, 1, 4, {Var{0}, Var{0}, Var{3}}, 0, 0, 12288, 10240, 0, none, true, false},
        {"kivilcim_effect", 0, 1, 2, {Var{5}, Var{6}, Var{7}}, 0, 0, 4096, 35852, 0, none, true, true},
        {"kivilkay_effect", 0, 1, 2, {Var{5}, Var{6}, Var{7}}, 0, 0, 5120, 25612, 25612, target, true, true},
    };
    // A fresh rig per case restarts the generator, so every case sees the same first draws and
    // rng_calls counts only this set-up.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + " at speed " + std::to_string(c.speed));
        ParticleRig rig;
        rig.shared.arac_ivme = units(c.speed);
        SourceParticle p = emitted();
        // karasmoke_effect replaces this velocity, while both spark callbacks keep (5, 6, 7), as
        // the cases expect.
        p.velocity = {Var{5}, Var{6}, Var{7}};  // what a spark's emitter hands over
        const std::string name = c.callback;
        // The empty braces pass a default-constructed nitro context.
        initialize_particle(*rig.context, p, name, {});
        EXPECT_EQ(rig.shared.rng_calls, c.draws);
        EXPECT_EQ(p.callback, c.callback);
        // Different data pointers show that the particle holds a name of its own, so the caller's
        // string may go away.
        EXPECT_NE(p.callback.data(), name.data());  // the static name, not the caller's text
        EXPECT_EQ(p.texture, c.texture);
        EXPECT_EQ(p.velocity, c.velocity);
        EXPECT_EQ(p.param_a.raw(), c.param_a);
        EXPECT_EQ(p.param_b.raw(), c.param_b);
        EXPECT_EQ(p.size.raw(), c.size);
        EXPECT_EQ(p.alpha.raw(), c.alpha);
        EXPECT_EQ(p.initial_alpha.raw(), c.initial_alpha);
        EXPECT_EQ(p.anchor_last, at_units(c.anchor));
        EXPECT_EQ(p.moving, c.moving);
        EXPECT_EQ(p.additive, c.additive ? 1 : 0);
        EXPECT_EQ(p.secondary_flag, c.additive ? 1 : 0);
        EXPECT_EQ(p.born, c.additive);  // the sparks mark themselves born
        EXPECT_EQ(p.gravity.raw(), c.additive ? 819 : 0);
        // Lifespan passes through set-up unchanged for every callback here.
        EXPECT_EQ(p.lifespan.raw(), 80 * 1024);
    }
}

// A misspelled or unknown name throws the same message in set-up and in stepping, an empty name
// throws std::invalid_argument, and none of these makes a draw.
TEST(ParticleCallbacks, UnknownNamesAreRefused) {
    ParticleRig rig;
    SourceParticle p = emitted();
    EXPECT_EQ(test::message_of([&] { initialize_particle(*rig.context, p, "toz_effec", {}); }),
              "Unknown original particle callback");
    p.callback = "smoke";
    EXPECT_EQ(test::message_of([&] { step_particle(*rig.context, p, step, {}); }),
              "Unknown original particle callback");
    EXPECT_THROW(initialize_particle(*rig.context, p, "", {}), std::invalid_argument);
    EXPECT_EQ(rig.shared.rng_calls, 0u);
}

// Smoke starts at alpha 10240 and loses 307 a step, so it stays positive for 33 steps (10240 - 33
// x 307 = 109). The 34th step still applies the fade, reaching -198, and then ends the particle
// with lifespan 0.
TEST(ParticleCallbacks, BlackSmokeLivesThirtyThreeStepsAfterItsBirth) {
    ParticleRig rig;
    SourceParticle p = emitted();
    initialize_particle(*rig.context, p, "karasmoke_effect", {});
    // The draw count is taken after set-up and one engine step, so only the later steps are
    // checked for draws.
    ASSERT_TRUE(step_particle_engine(p, step));
    const std::uint64_t draws = rig.shared.rng_calls;
    int survived = 0;
    while (step_particle(*rig.context, p, step, {})) {
        ++survived;
        // It fades by 614 x 512 >> 10 = 307 a step.
        EXPECT_EQ(p.alpha.raw(), 10240 - 307 * survived);
    }
    EXPECT_EQ(survived, 33);
    EXPECT_EQ(p.alpha.raw(), 109 - 307);
    EXPECT_EQ(p.lifespan.raw(), 0);
    EXPECT_EQ(rig.shared.rng_calls, draws);  // the steps draw nothing
}

// Sparks die only below zero opacity, while smoke dies at exactly zero. A spark at alpha 1.0,
// fading by 1.0 a step, reaches 0 and survives; the next step takes it negative and ends it.
TEST(ParticleCallbacks, ASparkAtExactlyZeroOpacityLivesOneMoreStep) {
    ParticleRig rig;
    SourceParticle p = emitted();
    initialize_particle(*rig.context, p, "kivilcim_effect", {});
    p.alpha = units(1);  // fades by 2.0 x 0.5 a step
    EXPECT_TRUE(step_particle(*rig.context, p, step, {}));
    EXPECT_EQ(p.alpha.raw(), 0);
    EXPECT_FALSE(step_particle(*rig.context, p, step, {}));
    EXPECT_EQ(p.lifespan.raw(), 0);

    SourceParticle smoke = emitted();
    initialize_particle(*rig.context, smoke, "karasmoke_effect", {});
    smoke.alpha = Var{307};  // smoke at exactly 0 dies at once
    EXPECT_FALSE(step_particle(*rig.context, smoke, step, {}));
}

// step_particle also applies the engine step. After the first step the z velocity is 614, so the
// next step moves z by 614 x 0.5 = 307, and gravity takes another 410, leaving 204.
TEST(ParticleCallbacks, SparksFallByTheirGravity) {
    ParticleRig rig;
    SourceParticle p = emitted();
    p.velocity = {Var{0}, Var{0}, Var{1024}};
    initialize_particle(*rig.context, p, "kivilcim_effect", {});
    ASSERT_TRUE(step_particle_engine(p, step));
    EXPECT_EQ(p.position.z.raw(), 512);
    EXPECT_EQ(p.velocity.z.raw(), 1024 - 410);
    ASSERT_TRUE(step_particle(*rig.context, p, step, {}));
    EXPECT_EQ(p.position.z.raw(), 512 + 307);
    EXPECT_EQ(p.velocity.z.raw(), 1024 - 820);
}

// A following particle moves with its anchor body by the share of its opacity left.
TEST(ParticleCallbacks, DustFollowsItsAnchorBodyByItsRemainingOpacity) {
    // toz, babatoz, patitoz and babaduman follow by the share alpha / initial_alpha; robotoz and
    // kivilkay follow three quarters of that share, so 4096 / 4096 gives (30, -15, 6).
    struct Case {
        const char* callback;
        bool camera_target;
        std::int32_t alpha, initial;
        physics::Vec3 moved;  // the expected shift for a body move of (40, -20, 8)
    };
    const std::vector<Case> cases{
        {"toz_effect", true, 2048, 2048, {40, -20, 8}},        {"toz_effect", true, 1024, 2048, {20, -10, 4}},
        {"babatoz_effect", false, 4096, 4096, {40, -20, 8}},   {"patitoz_effect", false, 4096, 4096, {40, -20, 8}},
        {"babaduman_effect", false, 4096, 4096, {40, -20, 8}}, {"robotoz_effect", true, 4096, 4096, {30, -15, 6}},
        {"robotoz_effect", true, 2048, 4096, {15, -7.5, 3}},   {"kivilkay_effect", true, 4096, 4096, {30, -15, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + " alpha " + std::to_string(c.alpha));
        ParticleRig rig;
        // toz_effect, robotoz_effect and kivilkay_effect follow the camera target body; the other
        // dust follows the car body.
        const unsigned anchor = c.camera_target ? rig.ids.p_camera_target : rig.ids.p_aracgovde;
        SourceParticle p = emitted(at_units({500, 600, 700}));
        p.callback = c.callback;
        p.alpha = Var{c.alpha};
        p.initial_alpha = Var{c.initial};
        p.anchor_last = at_units(rig.physics->body(anchor).position);
        p.moving = false;  // so that only the follow moves it

        // An anchor that stays put leaves the particle where it is.
        SourceParticle resting = p;
        ASSERT_TRUE(step_particle(*rig.context, resting, step, {}));
        EXPECT_EQ(resting.position, p.position);

        // Only the anchor body moves, so any shift of the particle comes from the follow.
        rig.physics->body(anchor).position = rig.physics->body(anchor).position + physics::Vec3{40, -20, 8};
        ASSERT_TRUE(step_particle(*rig.context, p, step, {}));
        EXPECT_EQ(p.position, at_units(physics::Vec3{500, 600, 700} + c.moved));
        // anchor_last takes the body's new position, so the next step follows only further
        // movement.
        EXPECT_EQ(p.anchor_last, at_units(rig.physics->body(anchor).position));
        EXPECT_EQ(rig.shared.rng_calls, 0u);
    }
}

// Each case gives one dust callback's size growth and opacity fade per half step. The rise speed
// is param_a plus param_b times the share of opacity already lost, so alpha 10 of 20 gives 2 + 3 /
// 2 = 3.5.
TEST(ParticleCallbacks, DustRisesFasterAsItFadesGrowsAndFades) {
    struct Case {
        const char* callback;
        std::int32_t growth, fade;
    };
    const std::vector<Case> cases{
        {"toz_effect", 256, 460},        {"babatoz_effect", 1280, 460}, {"patitoz_effect", 1280, 460},
        {"babaduman_effect", 1280, 307}, {"robotoz_effect", 512, 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callback);
        ParticleRig rig;
        SourceParticle p = emitted();
        p.callback = c.callback;
        p.param_a = units(2);
        p.param_b = units(3);
        p.initial_alpha = units(20);
        p.alpha = units(20);
        // Setting anchor_last to the anchor's resting position keeps the follow from moving the
        // dust.
        p.anchor_last =
            at_units(std::string_view(c.callback) == "toz_effect" || std::string_view(c.callback) == "robotoz_effect"
                         ? ParticleRig::target_at
                         : ParticleRig::car_at);
        ASSERT_TRUE(step_particle(*rig.context, p, step, {}));
        EXPECT_EQ(p.velocity.z.raw(), units(2).raw());  // unfaded: param_a
        EXPECT_EQ(p.size.raw(), 4096 + c.growth);
        EXPECT_EQ(p.alpha.raw(), 20480 - c.fade);

        p.alpha = units(10);
        ASSERT_TRUE(step_particle(*rig.context, p, step, {}));
        EXPECT_EQ(p.velocity.z.raw(), units(3.5).raw());  // half faded: param_a + param_b / 2

        p.alpha = Var{c.fade};  // fades to exactly 0: dust dies
        EXPECT_FALSE(step_particle(*rig.context, p, step, {}));
        EXPECT_EQ(p.lifespan.raw(), 0);
    }
}

// Between raw 1 and 5 of speed (and at a standstill) the speed-scaled dust is
// born without opacity; instead of dividing by it, the particle ends.
TEST(ParticleCallbacks, SpeedDustBornWithoutOpacityEndsAtItsFirstStep) {
    // The negative speed -5 is refused the same way as the small positive ones.
    for (const std::int32_t speed : {0, 1, 5, -5}) {
        SCOPED_TRACE(speed);
        ParticleRig rig;
        rig.shared.arac_ivme = Var{speed};
        SourceParticle p = emitted();
        initialize_particle(*rig.context, p, "babatoz_effect", {});
        EXPECT_EQ(p.initial_alpha.raw(), 0);
        ASSERT_TRUE(step_particle_engine(p, step));
        const SourceParticle before = p;
        EXPECT_FALSE(step_particle(*rig.context, p, step, {}));
        EXPECT_EQ(p.lifespan.raw(), 0);
        EXPECT_EQ(p.position, before.position);
    }
    // Just above, it is born visible and lives.
    ParticleRig rig;
    // Raw 6 is the first speed checked that is born visible.
    rig.shared.arac_ivme = Var{6};
    SourceParticle p = emitted();
    initialize_particle(*rig.context, p, "babatoz_effect", {});
    EXPECT_GT(p.initial_alpha.raw(), 0);
}

// Builds two flame pairs: the origins lie 100 units apart in y, each target is shifted from its
// origin by reach, and the nitro is marked active.
NitroParticleContext nitro_at(physics::Vec3 origin, physics::Vec3 reach) {
    NitroParticleContext nitro;
    nitro.origin = {at_units(origin), at_units(origin + physics::Vec3{0, 100, 0})};
    nitro.target = {at_units(origin + reach), at_units(origin + physics::Vec3{0, 100, 0} + reach)};
    nitro.active = true;
    return nitro;
}

// Sequence s places the particle at origin + (target - origin) x s / 26 through callback_product.
// For s = 1, u is raw 39 and -53248 x 39 gives dx -2028, a case of the product test; s = 13 gives
// u = 0.5 and s = 25 gives raw 984. Opacity and size fall as s grows.
TEST(ParticleCallbacks, NitroParticlesSitAlongTheirFlameDimmerFurtherOut) {
    struct Case {
        std::int32_t sequence;
        std::int32_t dx, dy, alpha, size;
    };
    // q = r(30.0) = 38 raw from the first state; u = s / 26.0.
    const std::vector<Case> cases{
        {1, -2028, 1014, 39321, 15197},
        {13, -26624, 13312, 20460, 13310},
        {25, -51168, 25584, 1558, 11420},
    };
    // Reach (-52, 26) is raw (-53248, 26624), so each dy is minus half the dx.
    const NitroParticleContext nitro = nitro_at({1000, 0, 50}, {-52, 26, 0});
    for (const auto& c : cases) {
        for (const char* name : {"nitrospezial1", "nitrospezial2"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.sequence));
            ParticleRig rig;
            SourceParticle p = emitted();
            p.sequence = c.sequence;
            initialize_particle(*rig.context, p, name, nitro);
            // nitrospezial1 particles sit on the first origin and nitrospezial2 particles on the
            // second.
            const ScriptVec origin = nitro.origin[std::string_view(name) == "nitrospezial1" ? 0 : 1];
            EXPECT_EQ(p.position.x.raw(), origin.x.raw() + c.dx);
            EXPECT_EQ(p.position.y.raw(), origin.y.raw() + c.dy);
            EXPECT_EQ(p.position.z, origin.z);
            EXPECT_EQ(p.alpha.raw(), c.alpha);
            EXPECT_EQ(p.size.raw(), c.size);
            EXPECT_EQ(p.param_a.raw(), 40960);
            EXPECT_EQ(p.texture, 3u);
            EXPECT_FALSE(p.moving);
            EXPECT_TRUE(p.born);
            EXPECT_EQ(p.additive, 1);
            EXPECT_EQ(rig.shared.rng_calls, 1u);
        }
    }
}

// A nitro particle lives only while the context is active and not frozen; each step resets the
// lifespan to 1.0 before the half-tick engine step.
TEST(ParticleCallbacks, NitroParticlesLiveOnlyWhileTheNitroBurns) {
    ParticleRig rig;
    NitroParticleContext nitro = nitro_at({1000, 0, 50}, {-52, 26, 0});
    SourceParticle p = emitted();
    p.sequence = 5;
    initialize_particle(*rig.context, p, "nitrospezial1", nitro);
    ASSERT_TRUE(step_particle_engine(p, step));
    // Sequence 5 gives u = 5 / 26 = raw 196, truncated from 196.9.
    EXPECT_EQ(p.position.x, nitro.origin[0].x + callback_product(nitro.target[0].x - nitro.origin[0].x,
                                                                 units(5) / units(26)));  // not moving
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(step_particle(*rig.context, p, step, nitro));
        EXPECT_EQ(p.lifespan.raw(), 512);  // reset to 1.0, then half a tick taken
    }
    EXPECT_EQ(rig.shared.rng_calls, 4u);  // one flicker draw at set-up and at every step

    // The flame follows the exhaust as it moves.
    nitro = nitro_at({2000, 0, 50}, {-52, 26, 0});
    // The position is worked out again from the context at each step, so moving the origin to x
    // 2000 carries the particle along.
    EXPECT_TRUE(step_particle(*rig.context, p, step, nitro));
    EXPECT_EQ(p.position.x.raw(), 2000 * 1024 + (-52 * 1024 * 196 / 1024));

    nitro.frozen = 1;  // lifespan 1.0 - 1.0 = 0: the engine step ends it
    EXPECT_FALSE(step_particle(*rig.context, p, step, nitro));
    p.lifespan = units(1);
    nitro.frozen = 2;  // negative: ends at once
    EXPECT_FALSE(step_particle(*rig.context, p, step, nitro));
    EXPECT_EQ(p.lifespan.raw(), 0);
    p.lifespan = units(1);
    nitro.frozen = 0;
    // An inactive nitro ends the particle and zeroes its lifespan.
    nitro.active = false;
    EXPECT_FALSE(step_particle(*rig.context, p, step, nitro));
    EXPECT_EQ(p.lifespan.raw(), 0);
}

}  // namespace
}  // namespace vrel::game
