/*
 * Checks the robot controller through RobotRig, which steps the shadows, the car and the robot in
 * the runtime's order and carries out the phase_request handovers between them. Tests press D to
 * run the transform from car to robot and back, or call enter, reverse, begin_shadow,
 * update_auxiliary and camera_offsets directly on a robot made with become_robot. Fixed-point
 * values are compared raw, where 1024 is 1.0, as num(1.0) and the in-file comments bear out. The
 * expected step sizes are the commented rates traced to raw units, so a change to any rate or
 * threshold shows up as an exact mismatch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "robot_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::Var;

TEST(RobotHandover, DTurnsTheCarIntoTheRobotAndTheTransformRunsItsTwoRates) {
    RobotRig r;
    // A single D press in the car starts the transform in that same update. The form, model and
    // camera values switch to the robot's, and the rig has already consumed the request.
    r.update(holding(&InputSnapshot::d));
    EXPECT_EQ(r.robot.phase, Phase::TransformIn);
    EXPECT_EQ(r.shared.arac_durum_tip, num(1.0));
    EXPECT_EQ(r.shared.model_robot_ok, num(1.0));
    EXPECT_EQ(r.shared.camera_tip_no, num(1.0));
    EXPECT_EQ(r.shared.phase_request, 0);
    for (const auto part : {r.rig.ids.p_robot_kaporta, r.rig.ids.p_robot_mekanik})
        EXPECT_FALSE(r.context.visuals.at(part).invisible);

    // "donus" advances by 4.469 a step until 86.665, then by 3.379; the step after it passes
    // 100 already runs the ground phase.
    std::vector<Var> percents{r.robot.percent};
    // Collects each percent seen while still in TransformIn, including the starting one, so the
    // first value seen in the next phase is never recorded.
    while (r.robot.phase == Phase::TransformIn) {
        r.update();
        if (r.robot.phase == Phase::TransformIn) percents.push_back(r.robot.percent);
    }
    // 4576 raw is the 4.469 first step, already taken in the D update.
    EXPECT_EQ(percents.front(), Var{4576});
    for (std::size_t i = 1; i < percents.size(); ++i)
        EXPECT_EQ(percents[i] - percents[i - 1], percents[i - 1] >= Var{88745} ? Var{3460} : Var{4576}) << i;
    // The last TransformIn value has already passed 100 and the one before has not, so the phase
    // changes only on the update after the crossing.
    EXPECT_GT(percents.back(), num(100.0));
    EXPECT_LE(percents[percents.size() - 2], num(100.0));
    EXPECT_EQ(r.robot.phase, Phase::Run);
    EXPECT_TRUE(r.robot.entered);
    // Entering Run leaves the jump cooldown at zero.
    EXPECT_EQ(r.shared.robot_jump_cooldown, Var{});
}

TEST(RobotHandover, StandingRobotFoldsBackIntoTheCarWhichDrivesInTheSameUpdate) {
    RobotRig r;
    r.become_robot();
    // Waits for a robot standing in Idle with its entry done, so that the D below starts from
    // rest.
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase == Phase::Idle && r.robot.entered; }));

    r.update(holding(&InputSnapshot::d));
    EXPECT_EQ(r.robot.phase, Phase::BrakeToCar);
    // Entry mode 1 brakes first instead of folding at once.
    EXPECT_EQ(r.robot.entry_mode, 1);
    // The brake blends toward the car's shape and hands over to the fold at exactly 16.699.
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::BrakeToCar; }));
    EXPECT_EQ(r.robot.phase, Phase::FoldToCar);
    // 17100 raw is the 16.699 handover value.
    EXPECT_EQ(r.robot.reverse_start, Var{17100});
    EXPECT_TRUE(r.robot.shadow_fading);
    EXPECT_FALSE(r.robot.shadow_to_robot);
    // From 17100 the fold runs at its full rate at once: 6.25 x 0.5 x 3.5 x 1.0.
    EXPECT_EQ(r.robot.percent, Var{17100} + Var{11200});

    // last_fold keeps the final FoldToCar percent, whose overshoot past 100 sets where the unfold
    // begins.
    Var last_fold;
    ASSERT_TRUE(r.run_until([&] {
        if (r.robot.phase == Phase::FoldToCar) last_fold = r.robot.percent;
        return r.robot.phase != Phase::FoldToCar;
    }));
    // The unfold starts at 60 less the fold's overshoot past 100 over 2.5.
    const Var unfold_start = num(60.0) - (last_fold - num(100.0)) / num(2.5);
    EXPECT_EQ(r.robot.phase, Phase::UnfoldReverse);
    // ... and runs its first step in the same update: (6.25 / 2.5) x 0.5 x 3.5.
    EXPECT_EQ(r.robot.percent, unfold_start - Var{4480});
    // During the unfold the form value is already zero and the car body is still hidden.
    EXPECT_EQ(r.shared.arac_durum_tip, Var{});
    EXPECT_TRUE(r.context.visuals.at(r.rig.ids.p_arac_kaporta).invisible);

    ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::UnfoldReverse; }));
    // CarSettle swaps the visuals: the car body and p_arac_tekerler show and the robot body hides.
    EXPECT_EQ(r.robot.phase, Phase::CarSettle);
    EXPECT_FALSE(r.context.visuals.at(r.rig.ids.p_arac_kaporta).invisible);
    EXPECT_FALSE(r.context.visuals.at(r.rig.ids.p_arac_tekerler).invisible);
    EXPECT_TRUE(r.context.visuals.at(r.rig.ids.p_robot_kaporta).invisible);

    // The rig sees phase_request 2, passes settle_percent and settle_step to the car and runs the
    // car again in that update.
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase == Phase::Car; }));
    EXPECT_GT(r.shared.settle_percent, Var{27926});
    EXPECT_EQ(r.shared.settle_step, num(1.0));
    EXPECT_EQ(r.shared.phase_request, 0);
    // The robot leaves its cap at 280; the car's update in the same step lifts it to its own floor.
    EXPECT_EQ(r.shared.arac_max_hiz, num(350.0));
    // Once the car has taken over, p_arac_tekerler hides again and p_fsolteker shows.
    EXPECT_TRUE(r.context.visuals.at(r.rig.ids.p_arac_tekerler).invisible);
    EXPECT_FALSE(r.context.visuals.at(r.rig.ids.p_fsolteker).invisible);
    // The car has taken the body back and runs its settle animation on from where the robot left it.
    EXPECT_EQ(r.car.body_animation, VehicleController::BodyAnimation::settle);
    EXPECT_EQ(r.shared.model_robot_ok, num(2.0));
    // Holding Up on the next update must give the car speed, so the car drives after the handover.
    r.update(holding(&InputSnapshot::up));
    EXPECT_GT(r.shared.arac_ivme, Var{});
}

// Each case starts from a fresh standing robot with side offset 3 and speed 110. FoldToCar is kept
// for modes 0 and 4 but becomes BrakeToCar for mode 2, and BrakeToCar is kept for mode 3 but
// becomes FoldToCar for mode 0.
TEST(RobotHandover, EnterChoosesBetweenBrakingFirstAndFoldingAtOnce) {
    struct Case {
        Phase asked;
        std::int32_t mode;
        Phase expected;
    };
    const Case cases[] = {
        {Phase::FoldToCar, 0, Phase::FoldToCar},  {Phase::FoldToCar, 4, Phase::FoldToCar},
        {Phase::FoldToCar, 2, Phase::BrakeToCar}, {Phase::BrakeToCar, 3, Phase::BrakeToCar},
        {Phase::BrakeToCar, 0, Phase::FoldToCar},
    };
    for (const auto& c : cases) {
        RobotRig r;
        r.become_robot();
        r.shared.r_kayma_fark = num(3.0);
        r.shared.arac_ivme = num(110.0);
        // With the fade cleared first, only the cases that fold at once turn shadow_fading back
        // on.
        r.robot.shadow_fading = false;
        // Whatever phase it picks, enter zeroes percent and copies the side offset into
        // reverse_slide.
        r.robot.enter(r.context, c.asked, c.mode, Var{});
        EXPECT_EQ(r.robot.phase, c.expected) << c.mode;
        EXPECT_EQ(r.robot.percent, Var{});
        EXPECT_EQ(r.robot.reverse_slide, num(3.0));
        // Half of 220 gives half the extra tenth: 1 + 0.5 x 0.0996.
        EXPECT_EQ(r.robot.reverse_speed, Var{1024 + 51});
        EXPECT_EQ(r.robot.shadow_fading, c.expected == Phase::FoldToCar);
    }
}

TEST(RobotHandover, FoldingAtOnceUsesTheSlowRateUntilTheCarShapeAndShrinksTheSideOffset) {
    RobotRig r;
    r.become_robot();
    // Zero speed makes the speed factor (0 + 1), leaving only the slow rate.
    r.shared.arac_ivme = Var{};
    r.shared.r_kayma_fark = num(8.0);
    r.robot.enter(r.context, Phase::FoldToCar, 0, Var{});
    r.robot.reverse(r.context, car_step);
    // (6.25 x 0.5) x 2.6992 x (0 + 1): the slow rate before 16.664.
    EXPECT_EQ(r.robot.percent, Var{8637});
    // The first reverse step leaves the side offset alone. The second scales it by what the
    // previous percent lacks to reach 100: (100 - 8.434) x 8 / 100.
    EXPECT_EQ(r.shared.r_kayma_fark, num(8.0));
    r.robot.reverse(r.context, car_step);
    EXPECT_EQ(r.shared.r_kayma_fark, ((num(100.0) - Var{8637}) * num(8.0)) / num(100.0));
}

// For each direction, the fade adds 4576 raw (4.469) to the incoming shadow's alpha on each update
// and takes the same from the outgoing one. The fade is still running after 22 updates, and the
// 23rd ends it.
TEST(RobotShadows, CrossFadesTakeTwentyThreeUpdatesAndEndOnTheNewForm) {
    for (const auto target : {RobotController::ShadowTarget::robot, RobotController::ShadowTarget::car}) {
        RobotRig r;
        const bool to_robot = target == RobotController::ShadowTarget::robot;
        r.robot.step = car_step;
        r.robot.begin_shadow(r.context, target);
        auto& car_shadow = r.context.visuals.at(r.rig.ids.p_arac_golge);
        auto& robot_shadow = r.context.visuals.at(r.rig.ids.p_robot_golge);
        for (int i = 1; i <= 22; ++i) {
            r.robot.update_auxiliary(r.context, r.timing);
            ASSERT_TRUE(r.robot.shadow_fading) << i;
            const Var in = Var{4576 * i};
            EXPECT_EQ(robot_shadow.alpha, to_robot ? in : num(100.0) - in) << i;
            EXPECT_EQ(car_shadow.alpha, to_robot ? num(100.0) - in : in) << i;
        }
        // A pause holds the fade where it is.
        r.shared.freeze_mode = num(1.0);
        r.robot.update_auxiliary(r.context, r.timing);
        EXPECT_TRUE(r.robot.shadow_fading);
        r.shared.freeze_mode = Var{};
        r.robot.update_auxiliary(r.context, r.timing);
        EXPECT_FALSE(r.robot.shadow_fading);
        // At the end the car shadow is opaque at full alpha and shown only for the car, while the
        // robot shadow stays translucent when it is the one shown.
        EXPECT_FALSE(car_shadow.translucent);
        EXPECT_EQ(car_shadow.invisible, to_robot);
        EXPECT_EQ(car_shadow.alpha, num(100.0));
        EXPECT_EQ(robot_shadow.invisible, !to_robot);
        EXPECT_EQ(robot_shadow.translucent, to_robot);
        // Checked only when fading to the car, where the robot shadow's alpha ends at zero.
        if (!to_robot) EXPECT_EQ(robot_shadow.alpha, Var{});
    }
}

TEST(RobotShadows, AResetLeavesARunningCrossFadeToFinish) {
    RobotRig r;
    r.update(holding(&InputSnapshot::d));
    ASSERT_TRUE(r.robot.shadow_fading);
    // A reset returns the robot to Car without cutting the fade started by the D press, which
    // still ends within 23 more updates.
    r.robot.reset(r.context);
    EXPECT_EQ(r.robot.phase, Phase::Car);
    EXPECT_TRUE(r.robot.shadow_fading);
    ASSERT_TRUE(r.run_until([&] { return !r.robot.shadow_fading; }, {}, 23));
}

TEST(RobotPhases, NothingMovesWhilePausedOrWhileTheRaceResets) {
    RobotRig r;
    r.become_robot();
    const Var percent = r.robot.percent;
    const auto position = r.position();
    // freeze_mode and ghost_reset_ok are each set through a member pointer and cleared before the
    // next one, so each is checked alone.
    for (const auto slot : {&SharedState::freeze_mode, &SharedState::ghost_reset_ok}) {
        r.shared.*slot = num(1.0);
        // Calls robot.update directly, so the car and the rig's handover play no part.
        r.robot.update(r.context, holding(&InputSnapshot::up), r.timing);
        r.shared.*slot = Var{};
        EXPECT_EQ(r.robot.percent, percent);
        EXPECT_EQ(r.position(), position);
    }
}

TEST(RobotCamera, PathOffsetsRunFromNothingToTheirFullValues) {
    RobotRig r;
    using CameraPath = RobotController::CameraPath;
    r.robot.path_direction = -1;
    // With a first argument of zero, every offset is zero and cam_path_ivme is 1. With 50 and 50,
    // each path gives its own raw offsets and cam_path_ivme 0.
    r.robot.camera_offsets(r.context, Var{}, num(50.0), CameraPath::rail);
    EXPECT_EQ(r.shared.cam_path_pan, Var{});
    EXPECT_EQ(r.shared.cam_path_up, Var{});
    EXPECT_EQ(r.shared.cam_path_ivme, num(1.0));

    struct Case {
        CameraPath path;
        Var pan, tilt, up, xy, dist;
    };
    const Case cases[] = {
        {CameraPath::rail, Var{18109}, Var{629}, Var{4047}, Var{76062}, Var{}},
        {CameraPath::hanging, Var{-13778}, Var{-7635}, Var{73214}, Var{-78688}, Var{69509}},
    };
    for (const auto& c : cases) {
        r.robot.camera_offsets(r.context, num(50.0), num(50.0), c.path);
        EXPECT_EQ(r.shared.cam_path_pan, c.pan);
        EXPECT_EQ(r.shared.cam_path_tilt, c.tilt);
        EXPECT_EQ(r.shared.cam_path_up, c.up);
        EXPECT_EQ(r.shared.cam_path_xy, c.xy);
        EXPECT_EQ(r.shared.cam_path_dist, c.dist);
        EXPECT_EQ(r.shared.cam_path_ivme, Var{});
    }
    // Zero for both arguments reaches a division by zero, which throws.
    EXPECT_EQ(test::message_of([&] { r.robot.camera_offsets(r.context, Var{}, Var{}, CameraPath::rail); }),
              "Original var division by zero");
    // clear_camera zeroes the distance and sets cam_path_ivme back to 1.
    RobotController::clear_camera(r.context);
    EXPECT_EQ(r.shared.cam_path_dist, Var{});
    EXPECT_EQ(r.shared.cam_path_ivme, num(1.0));
}

}  // namespace
}  // namespace vrel::game
