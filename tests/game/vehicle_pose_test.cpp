#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "assets/animation.hpp"
#include "car_rig.hpp"

namespace vrel::game {
namespace {

using physics::Var;
using Animation = VehicleController::BodyAnimation;

constexpr Var step = car_step;
constexpr Var one{1024};

std::uint64_t count_effects(const SharedState& shared, std::string_view name) {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < shared.effect_request_count; ++i) n += shared.effect_requests[i].emitter == name;
    return n;
}

// Expects `part` posed by `clip` at `percent`, sampled the way the game context samples it.
void expect_pose(CarRig& car, unsigned part, std::string_view clip, Var percent, bool loop, const std::string& at) {
    const auto want = assets::animation_sample(car.context.group(part, 0), clip, physics::var_to_single(percent), loop);
    const auto& got = car.rig.visuals.at(part).sample;
    EXPECT_EQ(got.frame, want.frame) << at << ": " << clip << " at " << percent.raw();
    EXPECT_EQ(got.next_frame, want.next_frame) << at << ": " << clip << " at " << percent.raw();
    EXPECT_EQ(got.blend, want.blend) << at << ": " << clip << " at " << percent.raw();
}

TEST(VehicleAnimation, TheSettleRaisesDustOnceOnTheDirtRoadAndEnds) {
    struct Case {
        const char* name;
        Var dirt;
        Var air_time;
        std::uint64_t dust;
    };
    const Case cases[] = {{"dirt road", one, Var{}, 1}, {"asphalt", Var{}, Var{}, 0}, {"in the air", one, one, 0}};
    for (const auto& c : cases) {
        CarRig car;
        auto& shared = car.rig.shared;
        shared.effect_request_count = 0;
        shared.toprak_yol_ok = c.dirt;
        shared.vrel_eski_havazaman = c.air_time;
        car.car.start_settling(car.context, Var{27927}, one);
        EXPECT_EQ(shared.model_robot_ok, num(2)) << c.name;
        // Started past 27.0, the first step raises the dust; each step adds 6111 raw.
        EXPECT_EQ(car.car.animation_percent, Var{27927 + 6111});
        int steps = 0;
        while (car.car.body_animation == Animation::settle && steps < 100) {
            car.car.update_animation(car.context, step);
            ++steps;
        }
        EXPECT_EQ(steps, 14) << c.name;
        EXPECT_GT(car.car.animation_percent, num(110));
        EXPECT_EQ(shared.model_robot_ok, Var{});
        EXPECT_EQ(count_effects(shared, "daire_toz_cik"), c.dust) << c.name;
    }
}

TEST(VehicleAnimation, AGearShiftDuringTheLandingWobbleIsDropped) {
    CarRig car;
    car.car.begin_animation(car.context, Animation::landing, Var{}, Var{});
    EXPECT_EQ(car.car.body_animation, Animation::landing);
    car.car.gear_animation(car.context);
    EXPECT_EQ(car.car.body_animation, Animation::landing);

    // The wobble's swings pass 100, 200, 300 and 400 and it ends past 450.
    Var last = car.car.animation_percent;
    int steps = 0;
    while (car.car.body_animation == Animation::landing && steps < 1000) {
        car.car.update_animation(car.context, step);
        if (car.car.body_animation == Animation::landing) {
            EXPECT_GT(car.car.animation_percent, last);
        }
        last = car.car.animation_percent;
        ++steps;
    }
    EXPECT_GT(last, num(450));

    car.car.gear_animation(car.context);
    EXPECT_EQ(car.car.body_animation, Animation::gear_shift);
    EXPECT_EQ(car.car.animation_delay, Var{1632});
    for (int i = 0; i < 3; ++i) car.car.update_animation(car.context, step);
    EXPECT_EQ(car.car.animation_percent, Var{}) << "the delay holds it for three updates";
    car.car.update_animation(car.context, step);
    EXPECT_EQ(car.car.animation_percent, Var{9153});
}

// The settle poses the ten parts at "inis" (at most 100) and the seat at p / 1126 raw; its end puts every
// part but the steering column at "inis" 100.
TEST(VehicleAnimation, TheSettlePosesThePartsAndTheSeatAndEndsAtOneHundred) {
    CarRig car;
    const auto& ids = car.rig.ids;
    car.car.body_animation = Animation::none;
    car.car.start_settling(car.context, num(60), one);
    expect_pose(car, ids.p_arac_kaporta, "inis", num(60), false, "at 60");
    expect_pose(car, ids.p_arac_direx, "inis", num(60), false, "at 60");
    // 61440 x 1024 / 1126 = 55874.7.
    expect_pose(car, ids.p_arac_koltuk, "inis", Var{55874}, false, "at 60");
    EXPECT_EQ(car.car.animation_percent, Var{61440 + 6111});

    car.car.animation_percent = num(105);
    car.car.update_animation(car.context, step);
    expect_pose(car, ids.p_arac_kaporta, "inis", num(100), false, "at 105");
    // 107520 x 1024 / 1126 = 97780.2.
    expect_pose(car, ids.p_arac_koltuk, "inis", Var{97780}, false, "at 105");

    car.context.animate(ids.p_arac_direx, "dondur", num(30), false);
    car.car.animation_percent = num(111);
    car.car.update_animation(car.context, step);
    EXPECT_EQ(car.car.body_animation, Animation::none);
    EXPECT_EQ(car.rig.shared.model_robot_ok, Var{});
    expect_pose(car, ids.p_arac_kaporta, "inis", num(100), false, "the end");
    expect_pose(car, ids.p_arac_koltuk, "inis", num(100), false, "the end");
    expect_pose(car, ids.p_arac_direx, "dondur", num(30), false, "the end leaves the steering column");
}

// The wobble swings "sagasola_yat" up and back by hundreds: q = p mod 100 in the first, third and fifth band,
// 100 - (p mod 100) in the second and fourth; each step adds (6.25 / ((p - 50) x 153 raw / 400 + 51 raw)) x step.
// Past 450, or on a reset, it ends at 50.
TEST(VehicleAnimation, TheLandingWobbleMirrorsEverySecondBandAndEndsAtFifty) {
    struct Case {
        const char* name;
        Var percent;
        bool resetting;
        Var pose;
        Var next;  // Var{} when the wobble ends
    };
    const Case cases[] = {
        {"first band", num(80), false, num(80), Var{81920 + 52851}},
        {"second band mirrored", num(130), false, num(70), Var{133120 + 40454}},
        {"third band", num(260), false, num(60), Var{266240 + 25013}},
        {"fourth band mirrored", num(345), false, num(55), Var{353280 + 20103}},
        {"fifth band", num(420), false, num(20), Var{430080 + 17066}},
        {"past 450", num(451), false, num(50), Var{}},
        {"a reset", num(130), true, num(50), Var{}},
    };
    for (const Case& c : cases) {
        CarRig car;
        car.car.body_animation = Animation::landing;
        car.car.animation_delay = Var{};
        car.car.animation_percent = c.percent;
        car.rig.shared.ghost_reset_ok = c.resetting ? one : Var{};
        car.car.update_animation(car.context, step);
        expect_pose(car, car.rig.ids.p_arac_kaporta, "sagasola_yat", c.pose, false, c.name);
        expect_pose(car, car.rig.ids.p_arac_direx, "sagasola_yat", c.pose, false, c.name);
        if (c.next == Var{}) {
            EXPECT_EQ(car.car.body_animation, Animation::none) << c.name;
        } else {
            EXPECT_EQ(car.car.body_animation, Animation::landing) << c.name;
            EXPECT_EQ(car.car.animation_percent, c.next) << c.name;
        }
    }
}

// The steering angle w by the keys, the speed and the game's end: (10 - v x 5 / 340) x step a tick toward the
// held side, doubled against w, limited to 40 - v / 340 x 16; released (or over), back by 8 x step to 0.
TEST(VehiclePose, TheSteeringAngleRampsDoublesWhenCounterSteeringAndReturns) {
    struct Case {
        const char* name;
        Var speed;
        bool left, right, over;
        Var before, after;
    };
    const Case cases[] = {
        // 10 - 1505 raw = 8735 raw, half of it a tick.
        {"into a turn from straight", num(100), true, false, false, Var{}, Var{4367}},
        {"further into the turn", num(100), true, false, false, num(5), Var{5120 + 4367}},
        {"counter-steering doubles the step", num(100), false, true, false, num(5), Var{5120 - 8734}},
        // Reversing at 250: the step is (10 + 3764 raw) / 2 and the limit 40 + 12032 raw.
        {"reversing, the limit past 40", num(-250), false, true, false, num(-50), Var{-52992}},
        {"released, back by 4", num(100), false, false, false, num(10), num(6)},
        {"released, stops at 0", num(100), false, false, false, Var{3000}, Var{}},
        {"the game over returns it with a key held", num(100), true, false, true, num(10), num(6)},
    };
    for (const Case& c : cases) {
        CarRig car;
        car.rig.shared.arac_ivme = c.speed;
        car.rig.shared.game_over_ok = c.over ? one : Var{};
        car.car.wheel_turn = c.before;
        InputSnapshot input;
        input.left = c.left;
        input.right = c.right;
        car.car.publish_pose(car.context, input, step);
        EXPECT_EQ(car.car.wheel_turn, c.after) << c.name;
    }
}

// One pose of the car, every number worked out by hand in the cases: the steering column and wheel "dondur",
// the body lean from speed and lr, the wheel and rear spin, and the wheels at vertices 4, 3, 2, 1 of the body.
TEST(VehiclePose, TheColumnLeanSpinAndWheelsFollowFromTheirStatedNumbers) {
    struct Case {
        const char* name;
        Var speed, lr;
        bool left, right;
        Var turn_before, distance, spin_before, rear_before;
        bool wheel_slip;
        // Expected.
        Var turn, column, wheel, lean, spin, rear;
    };
    const Case cases[] = {
        // w = 4367; column 50 - 4367 x 1.25 = 51200 - 5458; wheel (20 + 100) / 2; lean: a = 100, lr x 100 = 2000,
        // / 70 = 29257 raw, x 50 = 1462850 raw, / 150 = 9752 raw, (9752 + 102400) / 2; spin: x = 10 x 65 / 81.053
        // = 8211 raw, 95 + x wraps to 3091 raw; rear 98 + 3.125 wraps to 1152 raw.
        {"forward, turning left, the rear spinning", num(100), num(20), true, false, Var{}, num(10), num(95), num(98),
         true, Var{4367}, Var{51200 - 5458}, num(60), Var{56076}, Var{3091}, Var{1152}},
        // Reversing at 125 against w = 10: w = 10240 - 2 x 6061 = -1882 raw; column 51200 + 2352; wheel
        // (80 + 100) / 2; lean: a = |v| = 125, lr x 100 clamped to 7000, 100 x 75 / 150 = 50, (50 + 100) / 2;
        // spin: x = 5 x 65 / 81.053 = 4105 raw backward, 2 - x wraps to 100343 raw; no slip, no rear spin.
        {"reversing, counter-steering right, the lean clamped", num(-125), num(80), false, true, num(10), num(5),
         num(2), num(40), false, Var{-1882}, Var{51200 + 2352}, num(90), num(75), Var{100343}, Var{}},
    };
    for (const Case& c : cases) {
        CarRig car;
        auto& shared = car.rig.shared;
        const auto& ids = car.rig.ids;
        car.car.body_animation = Animation::none;
        shared.arac_ivme = c.speed;
        shared.vrel_leftright_yon = c.lr;
        shared.body_skill2 = c.distance;
        shared.arac_pati_aktif = c.wheel_slip ? one : Var{};
        car.car.wheel_turn = c.turn_before;
        car.car.wheel_spin = c.spin_before;
        car.car.rear_spin = c.rear_before;
        // The body at (100, 200, 300) turned to pan 90: a vertex (x, y, z) lies at (100 - y, 200 + x, 300 + z).
        auto& body = car.rig.physics->body(ids.p_aracgovde);
        body.position = {100.0, 200.0, 300.0};
        body.angles = {90.0, 0.0, 0.0};
        InputSnapshot input;
        input.left = c.left;
        input.right = c.right;
        car.car.publish_pose(car.context, input, step);

        EXPECT_EQ(car.car.wheel_turn, c.turn) << c.name;
        expect_pose(car, ids.p_arac_direx, "dondur", c.column, false, c.name);
        expect_pose(car, ids.p_ic_simit, "dondur", c.wheel, false, c.name);
        expect_pose(car, ids.p_arac_kaporta, "sagasola_yat", c.lean, false, c.name);
        expect_pose(car, ids.p_arac_koltuk, "sagasola_yat", c.lean, false, c.name);
        EXPECT_EQ(car.car.wheel_spin, c.spin) << c.name;
        EXPECT_EQ(car.car.rear_spin, c.rear) << c.name;

        struct Wheel {
            unsigned part;
            physics::Vec3 at;  // the body's vertex 4, 3, 2, 1 at the rest pose, placed as above
            bool front;
        };
        const Wheel wheels[] = {{ids.p_fsolteker, {55, 290, 280}, true},
                                {ids.p_fsagteker, {145, 290, 280}, true},
                                {ids.p_bsolteker, {55, 110, 280}, false},
                                {ids.p_bsagteker, {145, 110, 280}, false}};
        for (const Wheel& w : wheels) {
            const auto& wheel = car.rig.physics->body(w.part);
            EXPECT_NEAR(wheel.position.x, w.at.x, 1.0 / 512) << c.name << ", wheel " << w.part;
            EXPECT_NEAR(wheel.position.y, w.at.y, 1.0 / 512) << c.name << ", wheel " << w.part;
            EXPECT_NEAR(wheel.position.z, w.at.z, 1.0 / 512) << c.name << ", wheel " << w.part;
            const double pan = 90.0 + (w.front ? c.turn.to_double() : 0.0);
            EXPECT_DOUBLE_EQ(wheel.angles.x, pan) << c.name << ", wheel " << w.part;
            const Var frame = w.front ? c.spin : physics::var_modulo(c.rear + c.spin, num(100));
            expect_pose(car, w.part, "frame", frame, true, c.name);
        }
    }
}

TEST(VehicleGears, StandingStillWithoutKeysShowsTheBrakeLightsInNeutral) {
    CarRig car;
    car.update();
    EXPECT_EQ(car.rig.shared.arac_vites_no, Var{});
    const auto& lamp = car.rig.visuals[car.rig.ids.p_arac_arkafar];
    EXPECT_EQ(lamp.skin, 1u);
    EXPECT_FALSE(lamp.invisible);
    EXPECT_FALSE(car.rig.visuals[car.rig.ids.p_arac_arkaglow].invisible);
    EXPECT_EQ(car.rig.shared.motor_ses_ivme, num(50));
}

TEST(VehicleGears, RevvingBeforeTheStartClimbsThenLoopsAndRunsBackAfter) {
    CarRig car;
    auto& shared = car.rig.shared;
    shared.ghost_yaris_start = Var{};
    car.update(holding(&InputSnapshot::up));
    // From neutral: 6.25 / 51 raw per tick.
    EXPECT_EQ(shared.vrel_vites1_time, Var{64250});
    for (int i = 0; i < 20; ++i) car.update(holding(&InputSnapshot::up));
    EXPECT_EQ(shared.vrel_vites1_time, Var{103608});
    EXPECT_EQ(car.car.start_percent, num(100));
    const Var loop = car.car.start_loop;
    car.update(holding(&InputSnapshot::up));
    EXPECT_EQ(car.car.start_loop, physics::var_modulo(loop + num(38), num(100)));

    shared.ghost_yaris_start = one;
    shared.arac_ivme = Var{};
    car.update();
    EXPECT_EQ(car.car.start_percent, num(100) - Var{914}) << "1828 raw a tick back to rest";
}

// The engine values a gear hands the motor sounds: pitch (s x amplitude x 2), sound (s x 100 x 2 + 100)
// with s the engine sine of u x 30 degrees; u and the volume are the numbers each case states.
struct EngineValues {
    Var pitch;
    Var sound;
};

EngineValues engine_values(Var u, Var amplitude, Var sound_amplitude) {
    const Var s = physics::var_sin(u * num(30));
    return {(s * amplitude) * num(2), (s * sound_amplitude) * num(2) + num(100)};
}

TEST(VehicleGears, GearBandsClutchReverseAndVolumeFromTheirStatedNumbers) {
    struct Keys {
        bool up = false;
        bool down = false;
    };
    struct Case {
        const char* name;
        bool race;
        Keys keys;
        Var speed, gear, t1, t7;
        // Expected after one update of the gears.
        Var gear_after, t1_after, t7_after;
        Var u;  // raw, worked out by hand from the case's numbers
        Var amplitude;
        Var volume;
    };
    const Var cap{103608};
    const Case cases[] = {
        // Below T1 x 0.8496 the first gear revs on the clutch time at amplitude 100.
        {"first gear on the clutch",
         true,
         {true, false},
         num(40),
         num(1),
         cap,
         Var{},
         num(1),
         cap,
         Var{},
         Var{1024},
         num(100),
         Var{47627}},
        {"first gear past the clutch",
         true,
         {true, false},
         num(40),
         num(1),
         Var{},
         Var{},
         num(1),
         Var{5336},
         Var{},
         Var{476},
         num(85),
         Var{47627}},
        // Second gear holds on down to 64.0 while Up is held; its volume band starts at 86.0.
        {"second gear holds back",
         true,
         {true, false},
         num(70),
         num(2),
         Var{},
         Var{},
         num(2),
         Var{5336},
         Var{},
         Var{527},
         num(85),
         Var{}},
        {"third gear holds back",
         true,
         {true, false},
         num(120),
         num(3),
         Var{},
         Var{},
         num(3),
         Var{5336},
         Var{},
         Var{614},
         num(85),
         Var{}},
        {"first gear up to 86.0",
         true,
         {true, false},
         num(70),
         num(1),
         Var{},
         Var{},
         num(1),
         Var{5336},
         Var{},
         Var{833},
         num(85),
         Var{83348}},
        {"third gear half through its band",
         true,
         {true, false},
         num(168),
         num(2),
         Var{},
         Var{},
         num(3),
         Var{5336},
         Var{},
         Var{860},
         num(85),
         num(50)},
        {"fifth gear above 273.0",
         true,
         {true, false},
         num(300),
         num(4),
         Var{},
         Var{},
         num(5),
         Var{5336},
         Var{},
         Var{877},
         num(85),
         Var{35906}},
        // Released, the gear falls to the band of the speed and the clutch time runs back.
        {"released at 50.0 falls to second",
         true,
         {},
         num(50),
         num(4),
         Var{20000},
         Var{},
         num(2),
         Var{20000 - 16062},
         Var{},
         Var{376},
         num(85),
         Var{}},
        // Reverse: the reverse time rises while Down is held and u is max(|v|, T7) / 107.
        {"reverse from a standstill",
         true,
         {false, true},
         Var{},
         Var{},
         Var{},
         Var{},
         num(7),
         Var{},
         Var{2668},
         Var{24},
         num(85),
         Var{}},
        {"reversing at 50.0",
         true,
         {false, true},
         num(-50),
         num(7),
         Var{},
         num(10),
         num(7),
         Var{},
         num(10) + Var{2668},
         Var{478},
         num(85),
         Var{47850}},
        {"rolling back released",
         true,
         {},
         num(-20),
         num(7),
         Var{},
         num(50),
         num(7),
         Var{},
         num(50) - Var{16062},
         Var{328},
         num(85),
         Var{19140}},
        // Neutral before the start revs on the clutch time: pitch at amplitude 100, sound at 80.
        {"revving in neutral before the start",
         false,
         {true, false},
         Var{},
         Var{},
         Var{},
         Var{},
         Var{},
         Var{64250},
         Var{},
         Var{635},
         num(100),
         Var{63500}},
    };
    for (const Case& c : cases) {
        CarRig car;
        auto& shared = car.rig.shared;
        shared.ghost_yaris_start = c.race ? one : Var{};
        shared.arac_ivme = c.speed;
        shared.arac_vites_no = c.gear;
        shared.vrel_vites1_time = c.t1;
        shared.vrel_vites7_time = c.t7;
        shared.arac_vites_ivme = Var{};
        InputSnapshot input;
        input.up = c.keys.up;
        input.down = c.keys.down;
        car.car.gears(car.context, input, step);

        EXPECT_EQ(shared.arac_vites_no, c.gear_after) << c.name;
        EXPECT_EQ(shared.vrel_vites1_time, c.t1_after) << c.name;
        EXPECT_EQ(shared.vrel_vites7_time, c.t7_after) << c.name;
        const EngineValues want = engine_values(c.u, c.amplitude, c.gear_after.raw() == 0 ? num(80) : num(100));
        EXPECT_EQ(shared.arac_vites_ivme, want.pitch) << c.name;
        EXPECT_EQ(shared.motor_ses_ivme, want.sound) << c.name;
        EXPECT_EQ(shared.motor_ses_volume, c.volume) << c.name;
    }
}

TEST(VehicleGears, TheRearLightsBeforeTheStartShowExactlyWhileTheEngineRests) {
    CarRig car;
    auto& shared = car.rig.shared;
    auto& lamp = car.rig.visuals[car.rig.ids.p_arac_arkafar];
    auto& glow = car.rig.visuals[car.rig.ids.p_arac_arkaglow];
    shared.ghost_yaris_start = Var{};
    shared.arac_ivme = Var{};

    // Revving hides them.
    car.car.gears(car.context, holding(&InputSnapshot::up), step);
    EXPECT_NE(shared.vrel_vites1_time, Var{});
    EXPECT_TRUE(lamp.invisible);
    EXPECT_TRUE(glow.invisible);

    // Down held at rest does not rev (no reversing before the start): with u back at 0 they show again,
    // although the brake-light rule for a car without keys does not apply.
    shared.vrel_vites1_time = Var{};
    shared.arac_vites_no = Var{};
    car.car.gears(car.context, holding(&InputSnapshot::down), step);
    EXPECT_EQ(shared.arac_vites_no, Var{});
    EXPECT_FALSE(lamp.invisible);
    EXPECT_FALSE(glow.invisible);
}

}  // namespace
}  // namespace vrel::game
