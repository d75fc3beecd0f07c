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

}  // namespace
}  // namespace vrel::game
