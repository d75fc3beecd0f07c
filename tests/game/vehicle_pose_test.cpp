#include <gtest/gtest.h>

#include <string_view>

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
