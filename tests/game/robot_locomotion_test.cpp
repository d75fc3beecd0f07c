#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/robot_body.hpp"
#include "robot_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::Var;

TEST(RobotTurnPose, TransitionPercentSnapsToItsThreeBands) {
    const struct {
        Var in;
        Var out;
    } cases[] = {
        {Var{}, Var{}},
        {num(25.0), Var{}},
        {num(-25.0), Var{}},
        {num(25.0) + Var{1}, num(50.0)},
        {num(-25.0) - Var{1}, num(-50.0)},
        {num(75.0) - Var{1}, num(50.0)},
        {num(75.0), num(100.0)},
        {num(-75.0), num(-100.0)},
        {num(100.0), num(100.0)},
        {num(-100.0), num(-100.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(transition_percent(c.in), c.out) << c.in.raw();
    for (const Var bad : {num(100.0) + Var{1}, num(-100.0) - Var{1}})
        EXPECT_EQ(test::message_of([&] { transition_percent(bad); }), "steering percent must be in [-100,100]");
}

TEST(RobotRates, EachRateIsTheQuotientOfItsDivisor) {
    using namespace robot_body;
    const struct {
        Var rate;
        std::int32_t divisor;
    } rates[] = {{rate_409, 409}, {rate_614, 614}, {rate_307, 307},  {rate_102, 102},
                 {rate_51, 51},   {rate_204, 204}, {rate_2048, 2048}};
    for (const auto& r : rates) EXPECT_EQ(r.rate, num(6.25) / Var{r.divisor}) << r.divisor;
}

// The robot running in its steady gait at `speed`, past its start cycle.
void run_steadily(RobotRig& r, Var speed, InputSnapshot input) {
    r.become_robot();
    ASSERT_EQ(r.robot.phase, Phase::Run);
    r.shared.arac_ivme = speed;
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase == Phase::Run && !r.robot.start_gait; }, input, 200));
    ASSERT_EQ(r.robot.phase, Phase::Run);
}

TEST(RobotRun, DownWaitsForTheCycleToEndThenBrakes) {
    RobotRig r;
    run_steadily(r, num(150.0), holding(&InputSnapshot::up));
    // Start just after a cycle began, so the whole cycle passes in Run.
    ASSERT_TRUE(r.run_until([&] { return r.robot.percent < num(10.0); }, holding(&InputSnapshot::up), 100));
    int updates = 0;
    Var last = r.robot.percent;
    while (r.robot.phase == Phase::Run && updates < 100) {
        last = r.robot.percent;
        r.update(holding(&InputSnapshot::down));
        ++updates;
    }
    EXPECT_GT(updates, 10);
    EXPECT_GT(last, num(80.0));
    EXPECT_EQ(r.robot.phase, Phase::Brake);
    EXPECT_EQ(r.robot.entry_mode, 1);
    EXPECT_EQ(r.shared.r_kayma_fark, Var{});
}

TEST(RobotRun, UpAndDownTogetherKeepRunningWithoutAccelerating) {
    RobotRig r;
    const InputSnapshot both = keys({&InputSnapshot::up, &InputSnapshot::down});
    run_steadily(r, num(150.0), both);
    const Var speed = r.shared.arac_ivme;
    for (int i = 0; i < 60; ++i) {
        r.update(both);
        ASSERT_EQ(r.robot.phase, Phase::Run) << i;
        ASSERT_EQ(r.shared.arac_ivme, speed) << i;
    }
    // Up alone accelerates.
    r.update(holding(&InputSnapshot::up));
    EXPECT_EQ(r.shared.arac_ivme, speed + Var{589});
}

TEST(RobotRun, ATransformEndingAtTopSpeedGlidesAtOnce) {
    RobotRig r;
    r.update(holding(&InputSnapshot::d));
    ASSERT_TRUE(r.run_until([&] { return r.robot.percent > num(100.0); }));
    r.shared.arac_ivme = num(300.0);
    r.update();
    EXPECT_EQ(r.robot.phase, Phase::FastGlide);
    EXPECT_EQ(r.robot.entry_mode, 1);
    EXPECT_TRUE(r.robot.intro);
    // Its entry "hiz_kosma" runs forward at 31.3721 a tick.
    EXPECT_EQ(r.robot.percent, Var{16062});
}

TEST(RobotGlide, SlowGlideThresholds) {
    struct Case {
        const char* name;
        std::int32_t mode;
        Var speed;
        bool skip_intro;
        InputSnapshot input;
        Phase expected;
    };
    const Case cases[] = {
        {"glides at exactly 40", 2, num(40.0), false, {}, Phase::SlowGlide},
        {"brakes just below 40", 2, num(40.0) - Var{1}, false, {}, Phase::Brake},
        {"from a fast glide brakes with its turn", 1, num(40.0) - Var{1}, false, {}, Phase::Brake},
        {"240 already counts as fast", 3, num(240.0), true, holding(&InputSnapshot::up), Phase::FastGlide},
        {"below 240 straightens first", 3, num(240.0) - Var{1}, true, holding(&InputSnapshot::up), Phase::SlowGlide},
    };
    for (const auto& c : cases) {
        RobotRig r;
        r.become_robot();
        r.shared.arac_ivme = c.speed;
        r.robot.enter(r.context, Phase::SlowGlide, c.mode, num(30.0));
        if (c.skip_intro) r.robot.percent = num(101.0);
        r.robot.locomotion(r.context, c.input, car_step);
        EXPECT_EQ(r.robot.phase, c.expected) << c.name;
        if (c.expected == Phase::Brake) EXPECT_EQ(r.robot.entry_mode, c.mode == 1 ? 2 : 1) << c.name;
    }
}

TEST(RobotBrake, StopsIntoIdleAndUpStartsRunningInTheSameUpdate) {
    RobotRig r;
    r.become_robot();
    r.shared.arac_ivme = Var{};
    r.robot.enter(r.context, Phase::Brake, 1, Var{});
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::Brake; }, {}, 40));
    EXPECT_EQ(r.robot.phase, Phase::Idle);
    ASSERT_TRUE(r.run_until([&] { return r.robot.entered; }, {}, 40));
    r.update(holding(&InputSnapshot::up));
    EXPECT_EQ(r.robot.phase, Phase::Run);
    EXPECT_EQ(r.robot.entry_mode, 4);
    EXPECT_EQ(r.robot.percent, Var{10673});
}

TEST(RobotIdle, DuringTheEntryAnimationSIsIgnoredAndDWaitsForTheFirstUpdate) {
    RobotRig r;
    r.become_robot();
    r.robot.enter(r.context, Phase::Idle, 0, Var{});
    const InputSnapshot d_and_s = keys({&InputSnapshot::d, &InputSnapshot::s});
    r.update(d_and_s);
    EXPECT_EQ(r.robot.phase, Phase::Idle);
    EXPECT_TRUE(r.robot.transform_request);
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::Idle; }, {}, 40));
    EXPECT_EQ(r.robot.phase, Phase::BrakeToCar);
    EXPECT_EQ(r.robot.entry_mode, 1);
}

TEST(RobotRun, ALandingPlaysTheSecondFootstepAndHoldsTheNextJumpBack) {
    RobotRig r;
    r.become_robot();
    r.shared.arac_ivme = num(100.0);
    r.robot.enter(r.context, Phase::Run, 5, Var{});
    EXPECT_EQ(r.shared.robot_jump_cooldown, num(100.0));
    const InputSnapshot jump = holding(&InputSnapshot::s);
    r.robot.locomotion(r.context, jump, car_step);
    EXPECT_EQ(r.robot.step_count, 2);
    EXPECT_TRUE(r.robot.landing_gait);
    // 15.6475 a tick counts the cooldown down: the jump check of the 14th update finds it spent.
    EXPECT_EQ(r.shared.robot_jump_cooldown, num(100.0) - Var{8011});
    for (int i = 2; i <= 13; ++i) {
        r.update(jump);
        ASSERT_LT(r.robot.phase, Phase::FreeJump) << i;
    }
    r.update(jump);
    EXPECT_GE(r.robot.phase, Phase::FreeJump);
}

TEST(RobotMove, MovesAlongItsPanAndAskedOffsetAtItsSpeed) {
    RobotRig r;
    r.face(0.0);
    r.become_robot();
    r.robot.enter(r.context, Phase::Idle, 0, Var{});
    r.shared.arac_ivme = num(100.0);
    const auto before = r.position();
    r.robot.move(r.context, car_step, Var{}, {Var{}, num(2.0), Var{}}, RobotController::Heading::body,
                 RobotController::GroundAlign::skip);
    // 100 x 0.6885 x 0.5 forward along pan 0, and the asked 2.0 to the side.
    EXPECT_NEAR(r.shared.arac_cekimkuvveti.x.to_double(), 34.42, 0.05);
    EXPECT_NEAR((r.position().x - before.x).to_double(), 34.42, 0.05);
    EXPECT_NEAR((r.position().y - before.y).to_double(), 2.0, 0.05);
    EXPECT_GT(r.shared.body_skill2, num(34.0));
}

// The voices the offline mixer starts while `act` runs, oldest first: handles
// are handed out in order, so they follow a marker voice started just before.
std::vector<audio::VoiceState> voices_started_by(RobotRig& r, const std::function<void()>& act) {
    r.rig.audio.stop_all();
    const std::uint64_t marker = r.rig.audio.play(r.context.clip("robot_adim_1_wav"), 1.0f, 0.0f, false);
    r.rig.audio.stop(marker);
    act();
    std::vector<audio::VoiceState> started;
    for (std::uint64_t h = marker + 1; r.rig.audio.state(h).playing; ++h) started.push_back(r.rig.audio.state(h));
    return started;
}

TEST(RobotSounds, FootstepsPlayAtFullVolumeWithAPitchSetByTheRunningSpeed) {
    // Frequency percent 140.0 / period for the first step and 150.0 / period for the second,
    // period = 1.3994 - min(speed, 280) / 280 x 0.5: raw 1433 at a standstill, 1177 at 140.0, 921 from 280.0.
    const struct {
        Var speed;
        std::int32_t first;
        std::int32_t second;
    } cases[] = {
        {Var{}, 102442, 109760},  // 100.04 % at a standstill
        {num(140.0), 124724, 133633},
        {num(280.0), 159392, 170777},
        {num(350.0), 159392, 170777},
    };
    RobotRig r;
    r.become_robot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed.raw());
        r.shared.arac_ivme = c.speed;
        r.robot.step_count = 0;
        // Past 47.3672 both steps of the cycle play in one call.
        const auto steps = voices_started_by(r, [&] { r.robot.footsteps(r.context, num(50.0)); });
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(r.robot.step_count, 2);
        EXPECT_EQ(steps[0].frequency, static_cast<float>(c.first) / 1024.0f);
        EXPECT_EQ(steps[1].frequency, static_cast<float>(c.second) / 1024.0f);
        for (const auto& step : steps) {
            EXPECT_EQ(step.volume, 100.0f);
            EXPECT_FALSE(step.loop);
        }
        // Before 47.3672 only the first step plays; a cycle's steps play once.
        r.robot.step_count = 0;
        EXPECT_EQ(voices_started_by(r, [&] { r.robot.footsteps(r.context, Var{48503}); }).size(), 1u);
        EXPECT_EQ(voices_started_by(r, [&] { r.robot.footsteps(r.context, Var{48504}); }).size(), 1u);
        EXPECT_EQ(voices_started_by(r, [&] { r.robot.footsteps(r.context, num(99.0)); }).size(), 0u);
    }
    r.robot.step_count = 0;
    EXPECT_EQ(voices_started_by(r, [&] { r.robot.footsteps(r.context, Var{-1}); }).size(), 0u);
    EXPECT_EQ(r.robot.step_count, 0);
}

TEST(RobotSounds, TheSkidLoopFollowsTheSpeedOnMetalAndOnAsphalt) {
    using Surface = RobotController::SkidSurface;
    // u = min(speed, 280) / 280; metal: volume u x 30 + 70, frequency 100 / (1433 raw - u x 409 raw);
    // asphalt: volume u x 80 + 20, frequency 100 / (1433 raw - u x 716 raw).
    const struct {
        Surface surface;
        Var speed;
        float volume;
        std::int32_t frequency;
    } cases[] = {
        {Surface::metal, Var{}, 70.0f, 73173},          {Surface::metal, num(140.0), 85.0f, 85319},
        {Surface::metal, num(280.0), 100.0f, 102400},   {Surface::metal, num(350.0), 100.0f, 102400},
        {Surface::asphalt, Var{}, 20.0f, 73173},        {Surface::asphalt, num(140.0), 60.0f, 97541},
        {Surface::asphalt, num(280.0), 100.0f, 146244}, {Surface::asphalt, num(350.0), 100.0f, 146244},
    };
    RobotRig r;
    r.become_robot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed.raw());
        r.robot.stop_skid(r.context);
        r.shared.arac_ivme = c.speed;
        const auto started = voices_started_by(r, [&] { r.robot.skid(r.context, c.surface); });
        ASSERT_EQ(started.size(), 1u);
        const audio::VoiceState loop = r.rig.audio.state(r.robot.skid_sound);
        EXPECT_TRUE(loop.playing);
        EXPECT_TRUE(loop.loop);
        EXPECT_EQ(loop.volume, c.volume);
        EXPECT_EQ(loop.frequency, static_cast<float>(c.frequency) / 1024.0f);
    }
    // A playing loop is retuned to the surface asked for, not started again; stop_skid ends it.
    r.robot.stop_skid(r.context);
    r.shared.arac_ivme = num(140.0);
    r.robot.skid(r.context, Surface::asphalt);
    const std::uint64_t again = r.robot.skid_sound;
    r.shared.arac_ivme = num(280.0);
    r.robot.skid(r.context, Surface::metal);
    EXPECT_EQ(r.robot.skid_sound, again);
    EXPECT_EQ(r.rig.audio.state(again).volume, 100.0f);
    EXPECT_EQ(r.rig.audio.state(again).frequency, 100.0f);
    r.robot.stop_skid(r.context);
    EXPECT_FALSE(r.rig.audio.playing(again));
}

// A turning glide sways its side pose: the sway runs by 125.4893 x step, bounces off 10.0 and 0 and lessens
// the pose's amount A - ((A x sway) / 200 + sway / 2) / 2 of the turn A.
TEST(RobotGlide, ATurningGlideSwaysItsSidePose) {
    struct Case {
        const char* name;
        Phase phase;
        Var turn;
        // Sway and direction after the update, and the side clip at its amount.
        Var sway;
        std::int32_t direction;
        const char* clip;
        Var amount;
    };
    // 0 + 62.744 passes 10.0 and comes back to 10 - 2.744; the next update passes 0 and bounces to 5.488.
    const Case cases[] = {
        {"fast glide turning left", Phase::FastGlide, num(60), Var{7430}, -1, "hiz_sol", Var{58468}},
        {"slow glide turning right", Phase::SlowGlide, num(-60), Var{7430}, -1, "yavas_sag", Var{58468}},
    };
    for (const Case& c : cases) {
        RobotRig r;
        r.become_robot();
        r.shared.arac_ivme = num(200);
        r.robot.enter(r.context, c.phase, 1, Var{});
        // Past the entry animation and the first update of the phase.
        r.robot.intro = false;
        r.robot.entered = true;
        r.robot.turn_percent = c.turn;
        r.robot.sway = Var{};
        r.robot.sway_direction = 1;
        r.robot.straighten_ramp = Var{};
        r.robot.locomotion(r.context, {}, car_step);
        ASSERT_EQ(r.robot.phase, c.phase) << c.name;
        EXPECT_EQ(r.robot.turn_percent, c.turn) << c.name << ": a ramp at 0 does not straighten yet";
        EXPECT_EQ(r.robot.sway, c.sway) << c.name;
        EXPECT_EQ(r.robot.sway_direction, c.direction) << c.name;
        const unsigned part = r.rig.ids.p_robot_kaporta;
        const auto want =
            assets::animation_sample(r.context.group(part, 0), c.clip, physics::var_to_single(c.amount), false);
        EXPECT_EQ(r.rig.visuals[part].sample.frame, want.frame) << c.name;
        EXPECT_EQ(r.rig.visuals[part].sample.blend, want.blend) << c.name;

        r.robot.locomotion(r.context, {}, car_step);
        EXPECT_EQ(r.robot.sway, Var{5620}) << c.name;
        EXPECT_EQ(r.robot.sway_direction, 1) << c.name;
    }
}

// A glide's turn pose returns to straight by 10.4229 x step scaled by its release ramp, or, while the glide
// straightens (Up held below top speed), by the double 20.8467 x step at once and whatever the steering.
TEST(RobotGlide, StraighteningReturnsTheTurnAtTheDoubleRate) {
    struct Case {
        const char* name;
        bool straighten;
        Var ramp;
        InputSnapshot input;
        Var turn_after;
        Var ramp_after;
    };
    const Case cases[] = {
        {"straightening", true, Var{}, {}, num(30) - Var{10673}, num(100)},
        {"straightening while steering", true, Var{}, holding(&InputSnapshot::left), num(30) - Var{10673}, num(100)},
        {"released at a full ramp", false, num(100), {}, num(30) - Var{5336}, num(100)},
        {"released at a ramp of 0", false, Var{}, {}, num(30), Var{16062}},
    };
    for (const Case& c : cases) {
        RobotRig r;
        r.become_robot();
        r.shared.arac_ivme = num(200);
        r.robot.enter(r.context, Phase::FastGlide, 1, Var{});
        r.robot.intro = false;
        r.robot.entered = true;
        r.robot.turn_percent = num(30);
        r.robot.straighten = c.straighten;
        r.robot.straighten_ramp = c.ramp;
        r.robot.locomotion(r.context, c.input, car_step);
        EXPECT_EQ(r.robot.turn_percent, c.turn_after) << c.name;
        EXPECT_EQ(r.robot.straighten_ramp, c.ramp_after) << c.name;
        EXPECT_EQ(r.robot.turn_ramp, Var{}) << c.name;
    }
}

}  // namespace
}  // namespace vrel::game
