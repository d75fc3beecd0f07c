#include <gtest/gtest.h>

#include <vector>

#include "robot_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;
using physics::Vec3;

TEST(RobotHanging, DismountBandsAreClosed) {
    const struct {
        Var y;
        bool allowed;
    } cases[] = {
        {Var{20254719}, true},          {num(19780.0), false},
        {num(20880.0), false},          {Var{21381121}, true},
        {num(4715.0), false},           {num(5830.0), false},
        {num(-3190.0), false},          {num(-3190.0) + Var{1}, true},
        {num(-4370.0), false},          {num(-12435.0), false},
        {num(-12435.0) + Var{1}, true}, {num(-13900.0), false},
        {num(-13900.0) - Var{1}, true}, {Var{}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(RobotController::hanging_dismount_allowed(c.y), c.allowed) << c.y.raw();
}

TEST(RobotPath, AnglesBetweenTakeTheShortWayRound) {
    const ScriptVec a{num(135.0), num(10.0), Var{}};
    const ScriptVec b{num(-135.0), num(-80.0), num(90.0)};
    EXPECT_EQ(angles_between(a, b, num(1.0), num(2.0)), (ScriptVec{num(180.0), num(-35.0), num(45.0)}));
    EXPECT_EQ(angles_between(a, b, Var{}, num(2.0)), a);
    EXPECT_EQ(test::message_of([&] { angles_between(a, b, num(1.0), Var{}); }), "Original var division by zero");
}

// Moves every jump path but `slot` far out of reach and puts `slot`'s path at `origin`; its
// point runs from origin + (90, 45, -20) 1000 along +x.
void isolate_path(RobotRig& r, std::uint32_t slot, Vec3 origin) {
    for (std::uint32_t n = 1; n < path_slot_count; ++n)
        r.context.physics.body(r.rig.ids.paths[n]).position = n == slot ? origin : Vec3{0.0, 0.0, -100000.0};
}

Vec3 body_at(RobotRig& r) {
    return r.body().position;
}

// The robot in its first steady run facing `pan`, at `speed`, with S about to be pressed.
void ready_to_jump(RobotRig& r, double pan, Var speed) {
    r.face(pan);
    r.become_robot();
    ASSERT_EQ(r.robot.phase, Phase::Run);
    r.shared.arac_ivme = speed;
}

std::vector<Phase> phases_until_run(RobotRig& r, int limit) {
    std::vector<Phase> seen{r.robot.phase};
    for (int i = 0; i < limit && r.robot.phase != Phase::Run; ++i) {
        r.update();
        if (seen.back() != r.robot.phase) seen.push_back(r.robot.phase);
    }
    return seen;
}

TEST(RobotJump, WithNoPathInReachSJumpsFreelyAndLandsRunning) {
    RobotRig r;
    // The paths lie along +x, beside a robot facing nearly +y.
    ready_to_jump(r, 80.0, num(60.0));
    r.update(holding(&InputSnapshot::s));
    EXPECT_EQ(r.robot.phase, Phase::FreeJump);
    EXPECT_EQ(r.robot.path_slot, 0);
    EXPECT_EQ(r.robot.percent, Var{3200});
    int updates = 1;
    while (r.robot.phase == Phase::FreeJump && updates < 100) {
        r.update();
        ++updates;
    }
    // 6.25 a tick: the update after the percent passes 100 lands.
    EXPECT_EQ(updates, 34);
    EXPECT_EQ(r.robot.phase, Phase::Run);
    EXPECT_EQ(r.robot.entry_mode, 6);
    EXPECT_EQ(r.shared.cam_path_ivme, num(1.0));
    EXPECT_GT(r.shared.robot_jump_cooldown, num(90.0));
}

TEST(RobotJump, RidesARailAlongItsDirectionAndLandsBesideIt) {
    RobotRig r;
    const Vec3 start = body_at(r);
    isolate_path(r, 5, start + Vec3{200.0, 0.0, 30.0});
    ready_to_jump(r, 0.0, num(150.0));
    r.update(holding(&InputSnapshot::s));
    ASSERT_EQ(r.robot.phase, Phase::RailMount);
    EXPECT_EQ(r.robot.path_slot, 5);
    EXPECT_EQ(r.robot.path_direction, 1);
    EXPECT_EQ(r.shared.selected_path_entity, r.rig.ids.paths[5]);
    EXPECT_EQ(r.robot.path_length, Var{704362});
    EXPECT_EQ(r.shared.crash_hedef, no_crash_heading);
    EXPECT_EQ(r.shared.path_top_no[0], num(5.0));

    const auto seen = phases_until_run(r, 2000);
    EXPECT_EQ(seen, (std::vector<Phase>{Phase::RailMount, Phase::RailSlide, Phase::RailDismount, Phase::RailLanding,
                                        Phase::Run}));
    EXPECT_EQ(r.robot.entry_mode, 6);
    EXPECT_EQ(r.shared.cam_path_ivme, num(1.0));
    // Down on the ground 260 to the rail's left, past where it was mounted.
    EXPECT_GT(r.body().position.x, start.x + 400.0);
    EXPECT_NEAR(r.body().position.y, start.y + 45.0 + 260.0, 30.0);
}

TEST(RobotJump, HoldingSLeavesTheRailAtOnceAndAgainstTheRailLandsOnTheSecondFoot) {
    RobotRig r;
    const Vec3 start = body_at(r);
    // The robot faces -x beyond the path's end, so it rides against the path.
    isolate_path(r, 7, start + Vec3{-1400.0, 0.0, 30.0});
    ready_to_jump(r, 180.0, num(150.0));
    const InputSnapshot s = holding(&InputSnapshot::s);
    r.update(s);
    ASSERT_EQ(r.robot.phase, Phase::RailMount);
    EXPECT_EQ(r.robot.path_direction, -1);
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::RailMount; }, s, 100));
    // S held: the slide ends in the update it starts.
    EXPECT_EQ(r.robot.phase, Phase::RailDismount);
    ASSERT_TRUE(r.run_until([&] { return r.robot.phase == Phase::Run; }, {}, 200));
    EXPECT_EQ(r.robot.entry_mode, 5);
    EXPECT_TRUE(r.robot.landing_gait);
    EXPECT_EQ(r.robot.step_count, 2);
}

TEST(RobotJump, AHangingPathIsTakenOnlyAboveItsLeastY) {
    struct Case {
        double y;
        Phase expected;
    };
    // Path 19 may be taken from y greater than -12658.
    for (const auto& c : {Case{-12000.0, Phase::HangMount}, Case{-12658.0, Phase::FreeJump}}) {
        RobotRig r;
        ready_to_jump(r, 0.0, Var{});
        r.robot.enter(r.context, Phase::Idle, 0, Var{});
        ASSERT_TRUE(r.run_until([&] { return r.robot.entered; }, {}, 40));
        // Over open air, where the robot only falls.
        Vec3 at = body_at(r);
        at.y = c.y;
        r.body().position = at;
        isolate_path(r, 19, at + Vec3{200.0, -45.0, 0.0});
        r.update(holding(&InputSnapshot::s));
        EXPECT_EQ(r.robot.phase, c.expected) << c.y;
        if (c.expected != Phase::HangMount) continue;
        EXPECT_EQ(r.robot.path_direction, 1);
        EXPECT_EQ(r.context.physics.body(r.rig.ids.paths[19]).position.x, -4143.0);

        // With S held the leap ends as soon as it passes half way; with no ground below it keeps hanging.
        int updates = 1;
        while (r.robot.phase == Phase::HangMount && updates < 100) {
            r.update(holding(&InputSnapshot::s));
            ++updates;
        }
        EXPECT_EQ(updates, 21);
        for (int i = 0; i < 50; ++i) r.update(holding(&InputSnapshot::s));
        EXPECT_EQ(r.robot.phase, Phase::Hang);
        EXPECT_NEAR(r.context.physics.body(r.rig.ids.p_camera_target).position.x, -4143.0 + 90.0, 1000.0);
    }
}

// A second slab of the bootstrap's ground under the x the hanging paths are
// moved to (-4143 and -4119), from y -18300 to -6300; the robot's own ground
// stays where it was.
void ground_under_hanging_paths(assets::WorldScene& world) {
    assets::WorldEntity ground = world.entities.at(test::game::ground_entity);
    ground.index = static_cast<std::uint32_t>(world.entities.size());
    ground.origin = {-3500.0f, -12300.0f, 0.0f};
    world.entities.push_back(ground);
}

TEST(RobotJump, FromAHangingPathTheRobotDropsOntoGroundWhereDroppingIsAllowed) {
    struct Case {
        double y;
        bool drops;
    };
    // -12600 lies in the closed band [-13900, -12435] where the robot may not let go.
    for (const auto& c : {Case{-12000.0, true}, Case{-12600.0, false}}) {
        SCOPED_TRACE(c.y);
        RobotRig r(ground_under_hanging_paths);
        ready_to_jump(r, 0.0, Var{});
        r.robot.enter(r.context, Phase::Idle, 0, Var{});
        ASSERT_TRUE(r.run_until([&] { return r.robot.entered; }, {}, 40));
        Vec3 at = body_at(r);
        at.y = c.y;
        r.body().position = at;
        isolate_path(r, 19, at + Vec3{200.0, -45.0, 0.0});
        const InputSnapshot s = holding(&InputSnapshot::s);
        r.update(s);
        ASSERT_EQ(r.robot.phase, Phase::HangMount);
        ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::HangMount; }, s, 100));
        // S held: the leap itself ends in the same call, and the drop is tried there too.
        if (!c.drops) {
            for (int i = 0; i < 60; ++i) {
                r.update(s);
                ASSERT_EQ(r.robot.phase, Phase::Hang) << i;
            }
            continue;
        }
        ASSERT_TRUE(r.run_until([&] { return r.robot.phase != Phase::Hang; }, s, 10));
        ASSERT_EQ(r.robot.phase, Phase::HangLanding);
        // The probe puts the body's box (its lowest point 20 below the body) one unit above the slab's top at z -100.
        EXPECT_EQ(r.position().z, num(-79.0));
        EXPECT_NEAR(r.body().position.x, -4143.0 + 90.0, 1000.0);
        EXPECT_NEAR(r.body().position.y, c.y, 1.0);

        // 15.6475 a tick at step 0.5: raw 8011 an update, past 100.0 after 13 updates (the first ran
        // in the drop's own call); the next one lands.
        int updates = 0;
        while (r.robot.phase == Phase::HangLanding && updates < 100) {
            r.update();
            ++updates;
        }
        EXPECT_EQ(updates, 13);
        EXPECT_EQ(r.robot.phase, Phase::Run);
        EXPECT_EQ(r.robot.entry_mode, 6);
        EXPECT_EQ(r.shared.cam_path_ivme, num(1.0));
        EXPECT_EQ(r.shared.cam_path_dist, Var{});
        EXPECT_GT(r.shared.robot_jump_cooldown, num(90.0));
        // Standing on the slab: nothing pulls it further down.
        const Var landed = r.position().z;
        for (int i = 0; i < 20; ++i) r.update();
        EXPECT_NEAR(r.position().z.to_double(), landed.to_double(), 2.0);
        EXPECT_GT(r.position().z, num(-110.0));
    }
}

}  // namespace
}  // namespace vrel::game
