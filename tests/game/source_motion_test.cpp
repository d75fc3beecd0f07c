#include <gtest/gtest.h>

#include <string_view>

#include "game/source_motion.hpp"
#include "motion_rig.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;
using physics::Vec3;

constexpr Var step{512};
constexpr Var one{1024};

Var num(double value) {
    return Var(static_cast<std::int32_t>(value * 1024.0));
}

// Bodies keep their angles in the engine's 16-bit units: a turn lands within one unit (5.6 raw) of its Var.
constexpr std::int32_t angle_unit = 6;

TEST(SourceMotionBounce, RecordsOnlyThePlayersHitsOnFlaggedBodies) {
    struct Case {
        const char* name;
        bool other_me;
        bool nobody;
        bool flagged;
        bool recorded;
    };
    const Case cases[] = {
        {"another entity's hit", true, false, true, false},
        {"nothing met", false, true, true, false},
        {"wall without flag 1", false, false, false, false},
        {"flagged wall", false, false, true, true},
    };
    for (const auto& c : cases) {
        MotionRig rig({0, 0, 100});
        physics::EntityEvent event;
        event.me = c.other_me ? rig.fixture.dirt : rig.fixture.body;
        event.you = c.nobody ? physics::no_entity : c.flagged ? rig.fixture.wall : rig.fixture.plain_wall;
        event.point = {-2500, 10.5, 40.25};
        event.normal = {-1, 0, 0};
        rig.shared.crash_angle = {Var{}, Var{}, num(7.0)};
        SourceMotion::bounce(*rig.context, event);
        EXPECT_EQ(rig.shared.collision_ok, c.recorded ? one : Var{}) << c.name;
        if (!c.recorded) continue;
        EXPECT_EQ(rig.shared.crash_target, (ScriptVec{num(-2500), num(10.5), num(40.25)}));
        EXPECT_EQ(rig.shared.crash_angle, (ScriptVec{num(180), Var{}, num(7.0)})) << "roll kept";
    }
}

TEST(SourceMotionBounce, AMoveIntoTheFlaggedWallReachesTheHook) {
    MotionRig rig({-2400, 0, 100});
    rig.physics->event_hook = [&rig](const physics::EntityEvent& event) { SourceMotion::bounce(*rig.context, event); };
    const auto moved = rig.physics->move(rig.fixture.body, {}, {-300, 0, 0}, 316, physics::no_entity);
    EXPECT_TRUE(moved.hit.hit);
    EXPECT_EQ(moved.hit.entity, rig.fixture.wall);
    EXPECT_EQ(rig.shared.collision_ok, one);
    // The wall's normal faces the body, so the crash heading points back along +x.
    EXPECT_EQ(rig.shared.crash_angle.x, Var{});
    EXPECT_EQ(rig.shared.crash_target.x, num(-2500));
}

TEST(SourceMotionGravity, FreeFallFollowsTheAirTimeLaw) {
    MotionRig rig({0, 0, 5000});
    SourceMotion motion;
    // Air time +6.25 a tick; the fall is g x 20311 raw times the growth of the squared normalised air time.
    const std::int32_t expected[][3] = {{3200, 0, 3709}, {6400, 3200, 1963}, {9600, 6400, 2618}};
    Var z = rig.position().z;
    for (const auto& row : expected) {
        motion.gravity(*rig.context, step, Var{});
        EXPECT_EQ(rig.shared.vrel_guncel_havazaman.raw(), row[0]);
        EXPECT_EQ(rig.shared.vrel_eski_havazaman.raw(), row[1]);
        EXPECT_EQ(rig.shared.vrel_dusme_dist.raw(), row[2]);
        EXPECT_EQ(rig.shared.vrel_havadongu_no, one);
        EXPECT_EQ(rig.shared.yc_alt_mesafe, Var{});
        EXPECT_EQ(motion.vertical_step.raw(), -row[2]);
        z -= Var{row[2]};
        EXPECT_EQ(rig.position().z, z);
    }
}

TEST(SourceMotionGravity, AirTimeStopsAtItsCapAndAFallWithoutGroundAtMost999) {
    MotionRig rig({0, 0, 5000});
    SourceMotion motion;
    rig.shared.vrel_guncel_havazaman = num(1400);
    rig.shared.vrel_eski_havazaman = num(1390);
    rig.shared.vrel_havadongu_no = one;
    motion.gravity(*rig.context, step, Var{});
    EXPECT_EQ(rig.shared.vrel_guncel_havazaman, num(1400));
    EXPECT_EQ(rig.shared.vrel_eski_havazaman, num(1390));

    MotionRig fast({0, 0, 5000});
    fast.shared.vrel_guncel_havazaman = num(1300);
    fast.shared.yercekimi_gucu = one;
    motion.gravity(*fast.context, step, Var{});
    EXPECT_EQ(fast.shared.vrel_dusme_dist.raw(), 3502001) << "the recorded fall is before the limit";
    EXPECT_EQ(motion.vertical_step, num(-999));
    EXPECT_EQ(fast.position().z, num(4001));
}

TEST(SourceMotionGravity, AirTimeOverGroundCountsAtLeast350AndTheHit) {
    struct Case {
        Var speed;
        Var collided;
        std::int32_t air_time;
    };
    // The speed term takes max(speed, 350.0), so a car at rest gains as much as one at 350.0.
    const Case cases[] = {{Var{}, Var{}, 4265}, {num(350), Var{}, 4265}, {Var{}, one, 36390}};
    for (const auto& c : cases) {
        MotionRig rig({0, 0, 500});
        rig.shared.arac_ivme = c.speed;
        SourceMotion motion;
        motion.gravity(*rig.context, step, c.collided);
        EXPECT_EQ(rig.shared.vrel_guncel_havazaman.raw(), c.air_time);
        EXPECT_GT(rig.shared.yc_alt_mesafe, num(400));
    }
}

TEST(SourceMotionGravity, TheGroundKindSetsTheSurfaceTuning) {
    struct Case {
        double x;
        Var dirt;
        Var turn;
        Var slide_factor;
        Var slide_percent;
    };
    const Case cases[] = {{0, Var{}, Var{85207}, Var{1475}, Var{73560}}, {4000, one, Var{59644}, Var{1126}, num(80)}};
    for (const auto& c : cases) {
        MotionRig rig({c.x, 0, 200});
        SourceMotion motion;
        motion.gravity(*rig.context, step, Var{});
        EXPECT_EQ(rig.shared.toprak_yol_ok, c.dirt);
        EXPECT_EQ(rig.shared.surface_turn_percent, c.turn);
        EXPECT_EQ(rig.shared.surface_slide_factor, c.slide_factor);
        EXPECT_EQ(rig.shared.surface_slide_percent, c.slide_percent);
    }
}

TEST(SourceMotionGravity, TheBodyRestsStillOneAboveFlatGround) {
    MotionRig rig({0, 0, 60});
    SourceMotion motion;
    for (int i = 0; i < 40; ++i) {
        motion.gravity(*rig.context, step, Var{});
        motion.ground_angles(*rig.context, step);
    }
    const ScriptVec rest = rig.position();
    const ScriptVec angles = rig.angles();
    for (int i = 0; i < 100; ++i) {
        motion.gravity(*rig.context, step, Var{});
        motion.ground_angles(*rig.context, step);
        ASSERT_EQ(rig.position(), rest) << i;
        ASSERT_EQ(rig.angles(), angles) << i;
    }
    EXPECT_EQ(rig.shared.yc_alt_mesafe, one);
    EXPECT_EQ(rig.shared.vrel_guncel_havazaman, Var{});
    EXPECT_EQ(rig.shared.vrel_havadongu_no, Var{});
    EXPECT_EQ(angles, ScriptVec{});
}

TEST(SourceMotionGravity, ABodyInsideTheGroundIsLiftedOutAtOnce) {
    MotionRig rig({0, 0, 60});
    SourceMotion motion;
    for (int i = 0; i < 40; ++i) motion.gravity(*rig.context, step, Var{});
    const Var rest = rig.position().z;
    rig.body().position.z -= 10.0;
    rig.shared.vrel_guncel_havazaman = num(50);
    rig.shared.vrel_eski_havazaman = num(40);
    rig.shared.vrel_havadongu_no = one;
    motion.gravity(*rig.context, step, Var{});
    EXPECT_EQ(rig.shared.yc_alt_mesafe, num(-9)) << "the sweep starts 9.0 deep";
    EXPECT_EQ(motion.vertical_step, num(10));
    EXPECT_EQ(rig.position().z, rest);
    EXPECT_EQ(rig.shared.vrel_guncel_havazaman, Var{});
    EXPECT_EQ(rig.shared.vrel_havadongu_no, Var{});
    EXPECT_EQ(rig.shared.vrel_eski_havazaman, num(40)) << "the previous air time is left";
}

TEST(SourceMotionCollision, AHeadOnCrashPushesBackStopsAndShakes) {
    struct Case {
        SourceMotion::Form form;
        Var speed;
        Vec3 push;
        Var shake;
        std::uint64_t draws;
    };
    // Crash heading 180 against a body heading 0: the wall lies 90 degrees off either way.
    const Case cases[] = {
        {SourceMotion::Form::car, num(100), {-5, 0, 5}, Var{85}, 1},
        {SourceMotion::Form::robot, num(100), {-5, 0, 5}, Var{70}, 1},
        {SourceMotion::Form::car, num(30), {-5, 0, 5}, Var{}, 0},
        {SourceMotion::Form::car, Var{}, {0, 0, 0}, Var{}, 0},
    };
    for (const auto& c : cases) {
        MotionRig rig({0, 0, 100});
        SourceMotion motion;
        rig.shared.arac_ivme = c.speed;
        rig.shared.collision_ok = one;
        rig.shared.crash_angle = {num(180), Var{}, Var{}};
        const ScriptVec before = rig.position();
        EXPECT_EQ(motion.collision(*rig.context, step, c.form), one);
        const ScriptVec after = rig.position();
        EXPECT_EQ(after.x - before.x, num(c.push.x));
        EXPECT_EQ(after.y - before.y, num(c.push.y));
        EXPECT_EQ(after.z - before.z, num(c.push.z));
        EXPECT_EQ(rig.shared.crash_hedef, num(270));
        EXPECT_EQ(rig.shared.arac_ivme, Var{}) << "a wall straight across stops the body";
        EXPECT_EQ(rig.shared.collision_ok, Var{});
        EXPECT_EQ(rig.shared.crash_totaltime, Var{});
        EXPECT_EQ(rig.shared.shake_strength, c.shake);
        EXPECT_EQ(rig.shared.shake_request, c.shake.raw() != 0 ? one : Var{});
        EXPECT_EQ(rig.shared.rng_calls, c.draws);
        if (c.form == SourceMotion::Form::car) {
            EXPECT_EQ(rig.shared.crash_miktar, num(-90));
            EXPECT_EQ(rig.shared.high_impact_sound != 0, c.draws == 1);
        } else {
            EXPECT_NE(rig.shared.low_impact_sound, 0u);
        }
        EXPECT_TRUE(rig.audio.playing(rig.shared.scrape_sound));
    }
}

TEST(SourceMotionCollision, TheHeadingTurnRunsUntilTheCrashTimeEnds) {
    MotionRig rig({0, 0, 100});
    SourceMotion motion;
    rig.shared.crash_hedef = num(45);
    Var pan = rig.angles().x;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(motion.collision(*rig.context, step, SourceMotion::Form::car), Var{});
        EXPECT_EQ(rig.shared.crash_totaltime, num(12.5 * (i + 1)));
        EXPECT_EQ(rig.shared.crash_hedef, num(45));
        EXPECT_GT(rig.angles().x, pan);
        EXPECT_LT(rig.angles().x, num(45));
        pan = rig.angles().x;
        EXPECT_EQ(rig.shared.arac_gidis_pan, Var{25 * (i + 1)}) << "51 raw a tick toward the body";
    }
    EXPECT_TRUE(rig.audio.playing(rig.shared.scrape_sound));
    motion.collision(*rig.context, step, SourceMotion::Form::car);
    EXPECT_EQ(rig.shared.crash_totaltime, num(100));
    EXPECT_EQ(rig.shared.crash_hedef, no_crash_heading);
    EXPECT_EQ(rig.angles().x, pan);
    EXPECT_FALSE(rig.audio.playing(rig.shared.scrape_sound));
}

// While a heading turn runs, the travel heading drifts toward the body's pan by 51 raw (20 raw on the dirt road)
// times the step; a drift that would pass the body's pan lands on it.
TEST(SourceMotionCollision, TheTravelHeadingSnapsOntoTheBodyWhenItsDriftWouldPassIt) {
    struct Case {
        const char* name;
        Var dirt;
        Var before, after;
    };
    const Case cases[] = {
        {"drifting up toward the body", Var{}, Var{-100}, Var{-100 + 25}},
        {"drifting down toward the body", Var{}, Var{100}, Var{100 - 25}},
        {"a drift that would pass it", Var{}, Var{-10}, Var{}},
        {"on the dirt road", one, Var{-100}, Var{-100 + 10}},
        {"on the dirt road, passing it", one, Var{-8}, Var{}},
        {"already on it", Var{}, Var{}, Var{}},
    };
    for (const Case& c : cases) {
        MotionRig rig({0, 0, 100});
        ASSERT_EQ(rig.angles().x, Var{}) << c.name;
        // A turn whose target is the body's own pan leaves the body where it is and keeps running.
        rig.shared.crash_hedef = Var{};
        rig.shared.toprak_yol_ok = c.dirt;
        rig.shared.arac_gidis_pan = c.before;
        SourceMotion().collision(*rig.context, step, SourceMotion::Form::car);
        EXPECT_EQ(rig.angles().x, Var{}) << c.name;
        EXPECT_EQ(rig.shared.arac_gidis_pan, c.after) << c.name;
    }
}

TEST(SourceMotionContacts, WheelDustFollowsSpinGroundAndSpeed) {
    struct Case {
        const char* name;
        double x;
        Var spin;
        Var speed;
        unsigned vertex;
        std::int32_t dust;
        std::string_view effect;
    };
    const Case cases[] = {
        {"rolling on asphalt", 0, Var{}, num(10), 1, 0, ""},
        {"spinning rear wheel on asphalt", 0, one, num(10), 1, 1, "asfalt_duman_cik"},
        {"spinning rear wheel on dirt", 4000, one, num(10), 2, 2, "pati_toz_cik"},
        {"spinning front wheel on dirt", 4000, one, num(10), 4, 3, "toprak_toz_cik"},
        {"standing on dirt", 4000, Var{}, Var{}, 1, 0, ""},
    };
    for (const auto& c : cases) {
        MotionRig rig({c.x, 0, 21});
        SourceMotion motion;
        motion.gravity(*rig.context, step, Var{});
        rig.shared.arac_pati_aktif = c.spin;
        rig.shared.arac_ivme = c.speed;
        SourceMotion::WheelContact contact;
        EXPECT_EQ(motion.contact_height(*rig.context, c.vertex, true, contact), Var{}) << c.name;
        EXPECT_TRUE(contact.hit.hit);
        EXPECT_EQ(contact.dust, c.dust) << c.name;
        ASSERT_EQ(rig.shared.effect_request_count, c.dust == 0 ? 0u : 1u) << c.name;
        if (c.dust != 0) {
            EXPECT_EQ(rig.shared.effect_requests[0].emitter, c.effect);
        }
        SourceMotion::WheelContact quiet;
        motion.contact_height(*rig.context, c.vertex, false, quiet);
        EXPECT_EQ(quiet.dust, 0);
    }
    MotionRig rig({0, 0, 5000});
    SourceMotion motion;
    SourceMotion::WheelContact contact;
    EXPECT_EQ(motion.contact_height(*rig.context, 1, true, contact), no_contact_height);
    EXPECT_FALSE(contact.hit.hit);
}

TEST(SourceMotionContacts, GroundAnglesWaitWhileAirborneAndPlayTheLandingOnce) {
    MotionRig rig({0, 0, 40});
    SourceMotion motion;
    motion.contacts[2].dust = 3;
    rig.shared.vrel_eski_havazaman = one;
    motion.landing_air_time = num(40);
    rig.body().angles = {0, 8, 0};
    motion.ground_angles(*rig.context, step);
    EXPECT_EQ(motion.contacts[2].dust, 0);
    EXPECT_EQ(motion.contacts[2].hit.entity, physics::no_entity);
    EXPECT_EQ(rig.angles().y, num(8));
    EXPECT_FALSE(motion.consume_landing_animation());

    rig.shared.vrel_eski_havazaman = Var{};
    motion.ground_angles(*rig.context, step);
    EXPECT_EQ(motion.landing_air_time, Var{});
    EXPECT_TRUE(motion.consume_landing_animation());
    EXPECT_FALSE(motion.consume_landing_animation());
    EXPECT_LT(rig.angles().y, num(8)) << "the tilt moves toward the flat ground";
    EXPECT_TRUE(motion.contacts[0].hit.hit);
}

TEST(SourceMotionAirborne, TheImpactRampGrowsWhileAirborneUpTo1000) {
    MotionRig rig({0, 0, 5000});
    SourceMotion motion;
    rig.shared.arac_ivme = num(100);
    rig.shared.vrel_eski_havazaman = num(30);
    rig.shared.vrel_yere_carpma = num(100);
    motion.airborne_angles(*rig.context, step);
    EXPECT_EQ(rig.shared.vrel_yere_carpma, num(100) + Var{8011});
    EXPECT_EQ(motion.landing_air_time, num(30));
    rig.shared.vrel_yere_carpma = num(999);
    motion.airborne_angles(*rig.context, step);
    EXPECT_EQ(rig.shared.vrel_yere_carpma, num(1000));
}

TEST(SourceMotionShadows, TheShadowLiesOnTheGroundUnlessItIsTooSteep) {
    {
        MotionRig rig({100, 50, 300});
        rig.body().angles = {30, 5, 2};
        SourceMotion().shadows(*rig.context);
        const auto& shadow = rig.physics->body(rig.fixture.car_shadow);
        EXPECT_EQ(shadow.position, (Vec3{100, 50, 0}));
        EXPECT_EQ(shadow.angles, (Vec3{30, 0, 0}));
        EXPECT_EQ(rig.physics->body(rig.fixture.robot_shadow).position, shadow.position);
        EXPECT_EQ(rig.physics->body(rig.fixture.robot_shadow).angles, shadow.angles);
    }
    {
        MotionRig rig({10000, 0, 300});
        rig.body().angles = {30, 5, 2};
        SourceMotion().shadows(*rig.context);
        const auto& shadow = rig.physics->body(rig.fixture.car_shadow);
        EXPECT_EQ(shadow.position, (Vec3{10000, 0, -700}));
        EXPECT_EQ(shadow.angles, (Vec3{30, 5, 2}));
    }
    {
        // The 45-degree ramp: the shadow moves onto it but keeps its last angles.
        MotionRig rig({0, -3500, 1200});
        auto& shadow = rig.physics->body(rig.fixture.car_shadow);
        shadow.angles = {1, 2, 3};
        SourceMotion().shadows(*rig.context);
        EXPECT_EQ(shadow.position.z, 500);
        EXPECT_EQ(shadow.angles, (Vec3{1, 2, 3}));
    }
}

// In the air the body's tilt approaches the travel direction (travel vector plus the fall) and its roll
// approaches level: by the smaller of a proportional and a capped step, or the whole remainder once the
// capped step would cross it.
TEST(SourceMotionAirborne, TiltAndRollApproachTheTravelDirection) {
    struct Case {
        const char* name;
        Var speed, cap;
        Vec3 angles;
        Var tilt_change, roll_change;
    };
    // The travel vector (100, 0, 0) with a fall of 100.0 points 45 degrees down (1 raw less in the engine's
    // arctangent).
    const Case cases[] = {
        // q = 1: the tilt's cap of 4.0 x step, the roll's of 0.5 x step (its proportional step is 10 x 204 raw).
        {"capped at full speed", num(350), num(350), {0, 0, 10}, num(-2), num(-0.25)},
        // q = 0.5: the caps halve; the roll's proportional step does not depend on the speed.
        {"capped at half speed", num(175), num(350), {0, 0, 10}, num(-1), Var{-128}},
        // Near the direction the proportional steps are the smaller: dt x 51 raw x q and dr x 204 raw.
        {"proportional near the direction", num(350), num(350), {0, -40, 1}, Var{-254}, Var{-204}},
        // q = 25: the capped step passes the direction, so the body turns onto it exactly; the roll's
        // proportional step (a fifth of the remainder) never passes level.
        {"crossing lands on the direction", num(350), num(14), {0, 0, 20}, Var{-46079}, Var{-4080}},
    };
    for (const Case& c : cases) {
        MotionRig rig({0, 0, 5000});
        SourceMotion motion;
        rig.shared.arac_ivme = c.speed;
        rig.shared.arac_max_hiz = c.cap;
        rig.shared.arac_cekimkuvveti = {num(100), Var{}, Var{}};
        motion.vertical_step = num(-100);
        rig.body().angles = c.angles;
        const ScriptVec before = rig.angles();
        motion.airborne_angles(*rig.context, step);
        EXPECT_EQ(motion.work_vector.y, Var{-46079}) << c.name;
        const ScriptVec after = rig.angles();
        EXPECT_EQ(after.x, before.x) << c.name << ": no turn in the air";
        EXPECT_NEAR((after.y - before.y).raw(), c.tilt_change.raw(), angle_unit) << c.name;
        EXPECT_NEAR((after.z - before.z).raw(), c.roll_change.raw(), angle_unit) << c.name;
    }
}

// Without ground under a wheel pair the body tilts (or rolls) toward the side whose probe between two
// top vertices still meets something: 12 to 11 (12 to 10 for the roll) turns by +step x rate, else
// 10 to 9 (11 to 9) by -step x rate, else nothing.
TEST(SourceMotionContacts, AWheelPairWithoutGroundFallsBackOnTheTopProbes) {
    struct Case {
        const char* name;
        Vec3 at;
        double pan;
        Var tilt, roll;
    };
    // The plain wall fills y from 2500; the body floats 300 above the slab, out of its wheels' reach. A probe
    // meets the wall where it enters or leaves it.
    const Case cases[] = {
        {"nothing met", {0, 0, 300}, 0, Var{}, Var{}},
        // 12 to 11 runs along +y from y - 30 to y + 30; 11 to 9 from y + 30 back to y.
        {"12 to 11 and 11 to 9 meet the wall", {0, 2480, 300}, 0, num(1), num(-1)},
        // Turned to pan 90, 12 to 11 runs along x and misses; 10 to 9 runs from y - 60 to y + 60, and 11 to 9
        // from y to y + 60.
        {"10 to 9 and 11 to 9 meet the wall", {0, 2450, 300}, 90, num(-1), num(-1)},
        // Turned to pan -90, 12 to 10 runs from y to y + 60, before 11 to 9 is tried.
        {"10 to 9 and 12 to 10 meet the wall", {0, 2450, 300}, -90, num(-1), num(1)},
    };
    for (const Case& c : cases) {
        MotionRig rig(c.at);
        rig.body().angles = {c.pan, 0, 0};
        // The body overlaps the wall its probes meet; passable, its turn is not pushed back out of it.
        rig.body().passable = true;
        SourceMotion motion;
        motion.contact_angles(*rig.context, step, SourceMotion::Form::car, Var{}, SourceMotion::Align::rated);
        for (const auto& contact : motion.contacts) EXPECT_FALSE(contact.hit.hit) << c.name;
        EXPECT_EQ(rig.angles().y, c.tilt) << c.name;
        EXPECT_EQ(rig.angles().z, c.roll) << c.name;
    }
}

// The heading turn after a crash lands exactly on its target once a turn step would pass it. At the
// game's half tick a step is never larger than the remainder (at most 3.0, and a tenth of the remainder
// below 30 degrees), and a step long enough to pass it runs the crash time out (step x 25.0 from 0 reaches
// 100.0 at a step of 4.0) before the turn, so only the turn right after a new hit can arrive, at a step of
// more than 6.25 ticks. At the half tick the turn only approaches until the crash time ends it.
TEST(SourceMotionCollision, TheHeadingTurnLandsOnItsTargetWhenAStepWouldPassIt) {
    // A wall whose normal points to pan 110 at a standstill: the target is the wall's direction, pan 20.
    const auto hit = [](MotionRig& rig) {
        rig.shared.collision_ok = one;
        rig.shared.crash_angle = {num(110), Var{}, Var{}};
        rig.shared.crash_target = {};
        rig.shared.arac_ivme = Var{};
    };
    MotionRig rig({0, 0, 100});
    hit(rig);
    SourceMotion().collision(*rig.context, num(8), SourceMotion::Form::car);
    EXPECT_NEAR(rig.angles().x.raw(), num(20).raw(), angle_unit);
    EXPECT_EQ(rig.shared.crash_hedef, no_crash_heading);

    MotionRig slow({0, 0, 100});
    hit(slow);
    Var pan;
    for (int i = 0; i < 8; ++i) {
        SourceMotion().collision(*slow.context, step, SourceMotion::Form::car);
        EXPECT_EQ(slow.shared.crash_hedef, num(20)) << i;
        EXPECT_GT(slow.angles().x, pan) << i;
        EXPECT_LT(slow.angles().x, num(20)) << i;
        pan = slow.angles().x;
    }
    SourceMotion().collision(*slow.context, step, SourceMotion::Form::car);
    EXPECT_EQ(slow.shared.crash_hedef, no_crash_heading);
    EXPECT_EQ(slow.angles().x, pan);
}

}  // namespace
}  // namespace vrel::game
