/*
 * Tests the vehicle controller's driving through a CarRig: the steering ramp, the speed laws, the
 * throttle bands, reversing, drift, nitro, the steering limit, the robot handover, resting still
 * and airborne updates. Most tests build a fresh CarRig, preset speed or shared state, call update
 * with an InputSnapshot (holding presses one key, no argument presses none) and check speed,
 * shared fields, visuals or audio. Values are fixed-point Var at 1024 raw per unit, so num(100) is
 * 102400 raw.
 */
#include <gtest/gtest.h>

#include <vector>

#include "car_rig.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// The rig's update step; each expected figure below is a per-tick rate times it, which halves that
// rate.
constexpr Var step = car_step;
constexpr Var one{1024};

TEST(SteeringRamp, RisesToFullOnTheTwentiethUpdateAndFallsFromWhereItWas) {
    VehicleController::SteeringRamp ramp;
    const Var ms = num(600);
    std::vector<Var> values;
    for (int i = 0; i < 20; ++i) {
        // Both duration arguments are 600, so a release step at 28 takes off the same 5336 raw
        // that each press step adds.
        ramp.update(true, step, ms, ms);
        values.push_back(ramp.value);
    }
    // 6.25 / 0.6 per tick with 0.6 as 614 raw: 5336 raw each half tick.
    EXPECT_EQ(values[0], Var{5336});
    EXPECT_LT(values[18], num(100));
    // Nineteen steps reach 19 x 5336 = 101384 raw, just short of 102400; the twentieth is clamped
    // at 100.
    EXPECT_EQ(values[19], num(100));
    ramp.update(false, step, ms, ms);
    EXPECT_EQ(ramp.value, num(100) - Var{5336});
    ramp.update(true, step, ms, ms);
    EXPECT_EQ(ramp.value, num(100) - Var{5336} + Var{5336}) << "a new press starts from where the release left it";

    VehicleController::SteeringRamp zero;
    try {
        // Zero durations reach a Var division, which throws domain_error instead of producing a
        // ramp value.
        zero.update(true, step, Var{}, Var{});
        FAIL();
    } catch (const std::domain_error& error) {
        EXPECT_STREQ(error.what(), "Original var division by zero");
    }
}

TEST(VehicleDriving, SpeedLawsFromTheirStatedNumbers) {
    struct Case {
        const char* name;
        Var start;
        bool InputSnapshot::*key;
        Var after;
    };
    // Braking at 1 raw lands on exactly zero rather than passing into reverse, and drifting
    // subtracts two separate amounts from the speed.
    const Case cases[] = {
        // K = 819 raw with no turbo and no steering: 3918 raw x step x K.
        {"throttle from rest", Var{}, &InputSnapshot::up, Var{1566}},
        {"coasting at 250.0", num(250), nullptr, num(250) - Var{1040}},
        {"coasting at 40.0", num(40), nullptr, num(40) - Var{737}},
        {"braking at 100.0", num(100), &InputSnapshot::down, num(100) - Var{3215}},
        {"braking at 1 raw", Var{1}, &InputSnapshot::down, Var{}},
        {"drifting at 100.0", num(100), &InputSnapshot::space, num(100) - Var{911} - Var{2437}},
    };
    for (const auto& c : cases) {
        CarRig car;
        car.speed() = c.start;
        // A null member pointer means no key is held, which is how the coasting cases are run.
        car.update(c.key ? holding(c.key) : InputSnapshot{});
        EXPECT_EQ(car.speed(), c.after) << c.name;
    }
}

TEST(VehicleDriving, ThrottleBandsAndTheSteeringDrag) {
    struct Case {
        Var start;
        Var steering;
        Var after;
    };
    // Full rate below a band's knee, falling toward 0.4 of it at the band's top; the cap is 350.0.
    const Case cases[] = {
        {Var{51200}, Var{}, Var{52318}},
        {Var{102400}, Var{}, Var{103307}},
        {Var{153600}, Var{}, Var{154279}},
        {Var{256000}, Var{}, Var{256341}},
        {Var{307200}, Var{}, Var{307563}},
        {Var{358297}, Var{}, Var{358400}},
        // Full left at 200.0: the drag 47.5 cuts K from 819 raw to 429 raw.
        {Var{204800}, num(100), Var{204944}},
    };
    for (const auto& c : cases) {
        CarRig car;
        car.speed() = c.start;
        // Presetting the ramp at full and holding Left only when it is nonzero keeps the steering
        // at the case's value during the update.
        car.car.left_ramp.value = c.steering;
        InputSnapshot input;
        input.up = true;
        input.left = c.steering.raw() != 0;
        car.update(input);
        EXPECT_EQ(car.rig.shared.vrel_leftright_yon, c.steering);
        EXPECT_EQ(car.speed(), c.after) << c.start.raw();
    }
}

TEST(VehicleDriving, BeforeTheStartTheSpeedStaysWhateverTheKeys) {
    CarRig car;
    // A zero start flag means the race has not begun, so no key moves the speed.
    car.rig.shared.ghost_yaris_start = Var{};
    car.speed() = num(20);
    for (auto key : {&InputSnapshot::up, &InputSnapshot::down, &InputSnapshot::space}) {
        car.update(holding(key));
        EXPECT_EQ(car.speed(), num(20));
    }
}

TEST(VehicleDriving, ReversingWaitsEightUpdatesThenBacksOffToItsLimit) {
    CarRig car;
    const auto& lamp = car.rig.visuals[car.rig.ids.p_arac_arkafar];
    const auto& glow = car.rig.visuals[car.rig.ids.p_arac_arkaglow];
    for (int i = 0; i < 8; ++i) {
        car.update(holding(&InputSnapshot::down));
        EXPECT_EQ(car.speed(), Var{}) << i;
        EXPECT_TRUE(lamp.invisible);
        EXPECT_TRUE(glow.invisible);
    }
    // The ninth update with Down held starts reversing: the rear lamp shows skin 2, the glow stays
    // hidden and the gear reads 7.
    car.update(holding(&InputSnapshot::down));
    EXPECT_EQ(car.speed(), num(-1.5));
    EXPECT_EQ(lamp.skin, 2u);
    EXPECT_FALSE(lamp.invisible);
    EXPECT_TRUE(glow.invisible);
    EXPECT_EQ(car.rig.shared.arac_vites_no, num(7));
    for (int i = 0; i < 100; ++i) car.update(holding(&InputSnapshot::down));
    EXPECT_EQ(car.speed(), num(-107));

    // Rolling back to a stop, a forward launch then waits for its delay to climb back.
    for (int i = 0; i < 200 && car.speed() != Var{}; ++i) car.update();
    ASSERT_EQ(car.speed(), Var{});
    for (int i = 0; i < 8; ++i) {
        car.update(holding(&InputSnapshot::up));
        EXPECT_EQ(car.speed(), Var{}) << i;
    }
    car.update(holding(&InputSnapshot::up));
    EXPECT_EQ(car.speed(), Var{1566});
}

TEST(VehicleDriving, TheDriftBuildsInFourUpdates) {
    CarRig car;
    car.speed() = num(100);
    for (int i = 0; i < 3; ++i) car.update(holding(&InputSnapshot::space));
    EXPECT_LT(car.car.drift, num(100));
    car.update(holding(&InputSnapshot::space));
    // Drift is checked only while Space is held at 100.0; the fourth update is the first that
    // reaches the full 100.
    EXPECT_EQ(car.car.drift, num(100));
}

TEST(VehicleDriving, NitroRaisesTheCapAndItFallsBackAfterwards) {
    CarRig car;
    car.rig.shared.turbo_ekle_miktar = one;
    car.speed() = num(100);
    InputSnapshot nitro;
    // Nitro needs Up and S together, and it spends the stored turbo amount, which drops to zero on
    // the first update.
    nitro.up = nitro.s = true;
    car.update(nitro);
    EXPECT_EQ(car.rig.shared.arac_turbo, num(5));
    EXPECT_EQ(car.rig.shared.arac_max_hiz, num(350) + Var{8011});
    EXPECT_EQ(car.rig.shared.turbo_ekle_miktar, Var{});
    EXPECT_EQ(car.car.nitro_on, one);
    EXPECT_TRUE(car.rig.audio.playing(car.rig.shared.nitro_loop_sound));
    car.update(nitro);
    EXPECT_EQ(car.rig.shared.arac_turbo, one);
    EXPECT_EQ(car.rig.shared.arac_max_hiz, num(350)) << "15.647 a tick back, never below 350.0";
    EXPECT_FALSE(car.rig.audio.playing(car.rig.shared.nitro_loop_sound));
}

TEST(VehiclePose, TheSteeringLimitShrinksWithSpeed) {
    struct Case {
        Var speed;
        Var limit;
    };
    // The limit is 40 - v / 340 x 16, giving 24 at 340 and 40 at rest.
    for (const Case c : {Case{num(340), num(24)}, Case{Var{}, num(40)}}) {
        CarRig car;
        // Holding the race before its start keeps the speed fixed through all sixty updates.
        car.rig.shared.ghost_yaris_start = Var{};
        car.speed() = c.speed;
        for (int i = 0; i < 60; ++i) car.update(holding(&InputSnapshot::left));
        EXPECT_EQ(car.car.wheel_turn, c.limit);
        for (int i = 0; i < 60; ++i) car.update();
        EXPECT_EQ(car.car.wheel_turn, Var{}) << "released wheels stop exactly straight";
    }
}

TEST(VehicleHandover, DTurnsTheCarIntoTheRobotOnlyWhenReady) {
    CarRig car;
    car.car.initialize(car.context);
    // The first update after initialize only gets the handover ready, so D is pressed twice.
    car.update(holding(&InputSnapshot::d));
    EXPECT_EQ(car.rig.shared.phase_request, 0) << "the update after initialize only gets ready";
    car.update(holding(&InputSnapshot::d));
    EXPECT_EQ(car.rig.shared.phase_request, 1);
    EXPECT_EQ(car.rig.shared.arac_durum_tip, one);
    // The handover hides the car body and shows the robot body in the same update.
    EXPECT_TRUE(car.rig.visuals[car.rig.ids.p_arac_kaporta].invisible);
    EXPECT_FALSE(car.rig.visuals[car.rig.ids.p_robot_kaporta].invisible);
}

TEST(VehicleDriving, TheCarRestsStillOnFlatGroundWithoutInput) {
    CarRig car;
    // With no input on flat ground, the position must not drift by even one raw over a hundred
    // updates.
    const auto rest = car.position();
    for (int i = 0; i < 100; ++i) {
        car.update();
        ASSERT_EQ(car.position(), rest) << i;
    }
    EXPECT_EQ(car.speed(), Var{});
}

// While airborne (previous air time of 1.0 or more) the steering keys still move the ramps, but the body
// does not turn, the keys do not change the speed and the drift fades by 62.744 a tick; on the ground the
// car is on the ground and the same keys turn it, speed it up and build the drift.
TEST(VehicleDriving, InTheAirTheDriftFadesAndNeitherTheHeadingNorTheSpeedChanges) {
    struct Case {
        const char* name;
        Var air_time;
        bool airborne;
    };
    for (const Case c : {Case{"airborne at 1.0", one, true}, Case{"on the ground", Var{}, false}}) {
        CarRig car;
        auto& shared = car.rig.shared;
        auto& body = car.rig.physics->body(car.rig.ids.p_aracgovde);
        // The previous air time decides airborne: 1.0 counts as in the air, zero as on the ground.
        shared.vrel_eski_havazaman = c.air_time;
        car.car.drift = num(50);
        car.speed() = num(100);
        const double pan = body.angles.x;
        InputSnapshot input;
        input.up = input.left = input.space = true;
        car.update(input);
        EXPECT_GT(shared.vrel_leftright_yon, Var{}) << c.name;
        if (c.airborne) {
            // 62.744 per tick times the half step is 31.372, which is 32125 raw taken from the
            // drift.
            EXPECT_EQ(car.car.drift, num(50) - Var{32125}) << c.name;
            EXPECT_EQ(car.speed(), num(100)) << c.name;
            EXPECT_EQ(body.angles.x, pan) << c.name;
        } else {
            EXPECT_GT(car.car.drift, num(50)) << c.name;
            EXPECT_NE(car.speed(), num(100)) << c.name;
            EXPECT_NE(body.angles.x, pan) << c.name;
        }
    }
}

}  // namespace
}  // namespace vrel::game
