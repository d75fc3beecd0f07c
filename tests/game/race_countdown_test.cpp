/*
 * Tests for the race countdown and the turbo pickups, each building a fresh CountdownRig and
 * stepping it with reset and then update, at 32 updates a second. They read the shared game state,
 * the countdown's own fields and the visuals after each step. The countdown tests cover the hold
 * after a reset, the fade, the light timing, the car paint, the start boost and how it drains, and
 * the gantry raise that resizes the sharks. The pickup tests cover the touch box, the payout and
 * its cap, the return after ten seconds, behaviour outside a race, and facing the camera.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "race_rig.hpp"
#include "support/exception_message.hpp"
#include "support/game/game_world.hpp"

namespace vrel::game {
namespace {

using physics::Var;

TEST(RaceCountdown, HoldsTheCarSevenUpdatesAfterTheIntroAndFiveAfterARestart) {
    // Each case builds its own rig, so no state carries over; the map visits the restart case
    // (false, 5) before the intro case (true, 7).
    for (const auto& [after_intro, hold] : std::map<bool, int>{{true, 7}, {false, 5}}) {
        CountdownRig r;
        r.countdown.reset(r.context, after_intro);
        EXPECT_EQ(r.rig.shared.phase, 3);
        EXPECT_TRUE(r.rig.shared.fade_active);
        EXPECT_EQ(r.rig.shared.black_alpha, full_percent);
        for (int i = 1; i < hold; ++i) {
            r.update();
            ASSERT_EQ(r.rig.shared.ghost_reset_ok, Var{1024}) << "update " << i;
        }
        r.update();
        EXPECT_EQ(r.rig.shared.ghost_reset_ok, Var{0});
        EXPECT_EQ(r.countdown.stage, 2);
    }
}

TEST(RaceCountdown, FadesInThenShowsFourRedLightsOneSecondApartAndTheGreen) {
    CountdownRig r;
    r.countdown.reset(r.context, true);
    std::vector<Var> alphas;
    std::map<std::uint32_t, std::uint64_t> skin_frames;
    std::uint64_t music_frame = 0;
    // The 1000-frame cap ends the loop if stage 11 is never reached.
    while (r.countdown.stage != 11 && r.timing.frame < 1000) {
        r.update();
        if (r.countdown.stage <= 4 && r.rig.shared.fade_active) alphas.push_back(r.rig.shared.black_alpha);
        if (music_frame == 0 && r.rig.shared.music_sound != 0) music_frame = r.timing.frame;
        // try_emplace keeps the first frame at which each skin appears, so later updates that show
        // the same skin do not move it.
        skin_frames.try_emplace(r.gantry_skin(), r.timing.frame);
    }
    // The fade runs 100 % down to 0 in steps of 3.125 %.
    ASSERT_GE(alphas.size(), 33u);
    // The last 33 samples run from 102400 down to 0 in steps of 3200, since 32 steps of 3200 make
    // 102400 and both ends are counted.
    const std::vector<Var> fade(alphas.end() - 33, alphas.end());
    for (std::size_t i = 0; i < fade.size(); ++i) EXPECT_EQ(fade[i], Var{102400 - 3200 * static_cast<int>(i)});
    EXPECT_FALSE(r.rig.shared.fade_active);
    EXPECT_NE(music_frame, 0u);

    // Red lights are skins 2 to 5, a second (32 updates) apart; the green (skin 6) comes half a second
    // after the last red and five window steps of 51/512 s, each rounded up to four updates.
    EXPECT_EQ(skin_frames.at(3) - skin_frames.at(2), 32u);
    EXPECT_EQ(skin_frames.at(4) - skin_frames.at(3), 32u);
    EXPECT_EQ(skin_frames.at(5) - skin_frames.at(4), 32u);
    // 16 updates for the half second plus 5 steps of 4 updates give 36 updates from the last red
    // light to the green.
    EXPECT_EQ(skin_frames.at(6) - skin_frames.at(5), 16u + 5 * 4);
    EXPECT_EQ(r.gantry_skin(), 6u);
    EXPECT_EQ(r.rig.shared.phase, 4);
    EXPECT_EQ(r.rig.shared.ghost_yaris_start, Var{1024});
    EXPECT_EQ(r.rig.shared.smart_menu_islem, Var{0});
}

TEST(RaceCountdown, PaintsTheCarByTheMenuColour) {
    const std::map<std::int32_t, std::pair<std::string_view, std::string_view>> cases{
        {8192, {"Mtl_siyah_car", "Mtl_siyah_robot"}}, {4096, {"Mtl_siyah_car", "Mtl_siyah_robot"}},
        {2048, {"Mtl_kul_car", "Mtl_kul_robot"}},     {0, {"Mtl_car3", "Mtl_robot_kaporta"}},
        {1024, {"Mtl_car3", "Mtl_robot_kaporta"}},
    };
    for (const auto& [colour, materials] : cases) {
        CountdownRig r;
        r.rig.shared.car_color = Var{colour};
        r.countdown.reset(r.context, false);
        while (r.countdown.stage < 3) r.update();
        EXPECT_EQ(r.rig.visuals.at(r.rig.ids.p_arac_kaporta).material, materials.first) << colour;
        EXPECT_EQ(r.rig.visuals.at(r.rig.ids.p_robot_kaporta).material, materials.second) << colour;
    }
}

// The boost the throttle wins, by the update (counted from the last red light) at which Up goes down
// and stays down. The window steps fire 20, 24, 28 and 32 updates after the last red light, the green 36.
TEST(RaceCountdown, StartBoostDependsOnWhenTheThrottleIsPressed) {
    // A press before the first window step (at 0 or 19) wins 20 units, and each step already
    // passed adds 20. A press at or after the last step, or none at all (-1), wins the full boost.
    const std::vector<std::pair<int, Var>> cases{{0, Var{20 * 1024}},  {19, Var{20 * 1024}}, {20, Var{40 * 1024}},
                                                 {24, Var{60 * 1024}}, {28, Var{80 * 1024}}, {31, Var{80 * 1024}},
                                                 {32, full_percent},   {-1, full_percent}};
    for (const auto& [press_at, boost] : cases) {
        CountdownRig r;
        r.countdown.reset(r.context, true);
        while (r.countdown.red_lights != 5) r.update();
        int since = 0;
        while (r.countdown.stage != 11) {
            InputSnapshot input;
            // Once Up goes down it stays down for every later update.
            input.up = press_at >= 0 && since >= press_at;
            r.update(input);
            ++since;
        }
        EXPECT_EQ(since, 36) << press_at;
        // The start boost has already drained once in the update of the green light.
        EXPECT_EQ(r.countdown.boost, boost - Var{6400}) << press_at;
    }
}

TEST(RaceCountdown, FullBoostHeldGivesTwelveThenElevenAndAQuarterAndReleaseEndsIt) {
    CountdownRig r;
    r.countdown.reset(r.context, true);
    while (r.countdown.green_steps < 4) r.update();
    InputSnapshot up;
    up.up = true;
    // Up pressed after the last window step: the full boost, handed over in the update of the green itself.
    while (r.countdown.stage != 11) r.update(up);
    EXPECT_EQ(r.rig.shared.start_turbo, Var{12 * 1024});
    EXPECT_TRUE(r.countdown.nitro_played);
    r.update(up);
    // One more held update takes 768 raw off the turbo: 12288 - 768 = 11520, which is 11.25 units.
    EXPECT_EQ(r.rig.shared.start_turbo, Var{11 * 1024 + 256});
    r.update();
    EXPECT_EQ(r.countdown.boost, Var{-6400});
    EXPECT_EQ(r.rig.shared.start_turbo, Var{0});
    r.update(up);
    EXPECT_EQ(r.rig.shared.start_turbo, Var{0});
}

TEST(RaceCountdown, AnUnusedBoostDrainsInSixteenUpdates) {
    CountdownRig r;
    r.countdown.reset(r.context, true);
    r.run_to_green();
    for (int i = 0; i < 14; ++i) r.update();
    EXPECT_EQ(r.countdown.boost, Var{6400});
    r.update();
    EXPECT_EQ(r.countdown.boost, Var{0});
    InputSnapshot up;
    up.up = true;
    r.update(up);
    EXPECT_EQ(r.rig.shared.start_turbo, Var{0});
    EXPECT_FALSE(r.countdown.nitro_played);
}

TEST(RaceCountdown, TheGantryRisesAfterTheGreenAndOnlyThenResizesTheSharks) {
    CountdownRig r;
    // A reference, so the later comparison sees the scale as it stands then.
    const auto& shark = r.rig.physics->body(test::game::first_shark_entity);
    const physics::Vec3 start_scale = shark.scale;
    // rng_calls counts random draws; each resize draws once per shark.
    const std::uint64_t draws = r.rig.shared.rng_calls;
    r.countdown.reset(r.context, true);
    r.run_to_green();
    // A new countdown starts with the raise done: the first countdown leaves the sharks alone.
    EXPECT_EQ(r.rig.shared.rng_calls, draws);
    EXPECT_EQ(shark.scale, start_scale);
    int lights_off = 0;
    while (r.gantry_skin() != 1) {
        r.update();
        ++lights_off;
    }
    // The lights stay on for 17 updates after the green before the gantry shows skin 1.
    EXPECT_EQ(lights_off, 17);
    while (!r.countdown.retract_done) r.update();
    // Six draws, one for each of the six sharks checked below.
    EXPECT_EQ(r.rig.shared.rng_calls, draws + 6);
    for (unsigned i = 0; i < 6; ++i) {
        const auto s = r.rig.physics->body(test::game::first_shark_entity + i).scale;
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.y, s.z);
        // Each shark's scale is uniform and lies in [7, 18.2).
        EXPECT_GE(s.x, 7.0);
        EXPECT_LT(s.x, 18.2);
    }
}

TEST(RaceCountdown, ARestartBeforeTheRaiseFinishedResizesTheSharksAtOnce) {
    CountdownRig r;
    r.countdown.reset(r.context, true);
    r.run_to_green();
    r.update();
    ASSERT_FALSE(r.countdown.retract_done);
    const std::uint64_t draws = r.rig.shared.rng_calls;
    // A restart while the raise is still unfinished; a single update must then finish it and
    // resize the sharks.
    r.countdown.reset(r.context, false);
    r.update();
    EXPECT_TRUE(r.countdown.retract_done);
    EXPECT_EQ(r.rig.shared.rng_calls, draws + 6);
}

TEST(RaceCountdown, AMissingSharkStopsInitialisation) {
    CountdownRig r;
    // Giving one shark another action makes initialize throw with the message below.
    r.rig.world.entities.at(test::game::first_shark_entity + 4).action = "fish_m_other";
    CountdownPickups countdown;
    EXPECT_EQ(test::message_of([&] { countdown.initialize(r.context); }),
              "Race lifecycle: original shark action is missing");
}

TEST(TurboPickups, TouchBoxIsWholeUnitsInTheCarsAxes) {
    struct Case {
        physics::Vec3 car_angles;
        physics::Vec3 offset;
        bool touches;
    };
    const physics::Vec3 car{1000.0, -2000.0, 50.0};
    // The offsets are rounded to whole units: 101.4 still touches but 101.5 does not. The box
    // reaches 101 along the car's forward axis and 60 across it, and an offset of 300 up misses.
    // With a pan of 90 the two horizontal axes swap, so 101 along y touches.
    const std::vector<Case> cases{
        {{}, {101, 60, 0}, true},        {{}, {102, 0, 0}, false},         {{}, {101.4, 0, 0}, true},
        {{}, {101.5, 0, 0}, false},      {{}, {-101, -60, 60}, true},      {{}, {0, 61, 0}, false},
        {{90, 0, 0}, {0, 101, 0}, true}, {{90, 0, 0}, {101, 0, 0}, false}, {{}, {0, 0, 300}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(turbo_pickup_contains(car, c.car_angles, car + c.offset), c.touches)
            << c.offset.x << ' ' << c.offset.y << ' ' << c.offset.z << " pan " << c.car_angles.x;
    }
    EXPECT_EQ(test::message_of([&] {
                  // A coordinate of 3e6 cannot be held as signed Q10, so the call throws instead
                  // of answering.
                  turbo_pickup_contains({3e6, 0, 0}, {}, {});
              }),
              "Original Q10 property exceeds supported signed range");
}

TEST(TurboPickups, ACollectedPickupPaysOnceAndReturnsAfterTenSeconds) {
    CountdownRig r;
    r.countdown.reset(r.context, true);
    r.run_to_green();
    const unsigned pickup = test::game::first_pickup_entity;
    // A skill of 10 pays 250 units here. In the next test a skill of 1 paid twice gives 50, which
    // is 25 per skill unit.
    r.rig.world.entities.at(pickup).skills[0] = 10.0f;
    r.rig.physics->body(r.rig.ids.p_aracgovde).position = r.rig.physics->body(pickup).position;
    r.rig.physics->body(r.rig.ids.p_aracgovde).angles = {};
    r.update();
    EXPECT_EQ(r.rig.shared.turbo_ekle_miktar, Var{250 * 1024});
    EXPECT_TRUE(r.rig.visuals.at(pickup).invisible);
    const std::uint64_t touched = r.timing.frame;
    while (r.rig.visuals.at(pickup).invisible) r.update();
    // 320 updates is ten seconds at 32 updates a second.
    EXPECT_EQ(r.timing.frame - touched, 320u);
    EXPECT_EQ(r.rig.shared.turbo_ekle_miktar, Var{250 * 1024});
    // Back in place it pays again, but the reserve stops at 300.
    r.update();
    // A second payout would reach 500, but the reserve is capped at 300.
    EXPECT_EQ(r.rig.shared.turbo_ekle_miktar, Var{300 * 1024});
}

TEST(TurboPickups, OutsideARaceATouchedPickupStaysAndPaysEveryUpdate) {
    CountdownRig r;
    const unsigned pickup = test::game::first_pickup_entity;
    r.rig.world.entities.at(pickup).skills[0] = 1.0f;
    r.rig.physics->body(r.rig.ids.p_aracgovde).position = r.rig.physics->body(pickup).position;
    // Without a reset no race is running, so each call pays again and the pickup stays visible.
    r.countdown.pickups(r.context, r.timing);
    r.countdown.pickups(r.context, r.timing);
    EXPECT_EQ(r.rig.shared.turbo_ekle_miktar, Var{50 * 1024});
    EXPECT_FALSE(r.rig.visuals.at(pickup).invisible);
}

TEST(TurboPickups, PickupsFaceTheCameraAndLoopTheirFrames) {
    CountdownRig r;
    const unsigned pickup = test::game::first_pickup_entity + 1;
    const auto at = physics::body_source(r.rig.physics->body(pickup).position);
    // The camera is 500 units along +y from the pickup, so facing it takes a pan of 90.
    r.rig.shared.camera_position = {at.x, at.y + Var{500 * 1024}, at.z};
    // After 33 calls the frame percentage is back at 3200 instead of growing past the end.
    for (int i = 0; i < 33; ++i) r.countdown.pickups(r.context, r.timing);
    EXPECT_EQ(r.rig.physics->body(pickup).angles.x, 90.0);
    EXPECT_EQ(r.countdown.turbo_pickups.at(1).frame_percent, Var{3200});
}

}  // namespace
}  // namespace vrel::game
