/*
 * Exercises chase_camera on the bootstrap world through ChaseRig, which fixes the car body and
 * camera target at known places and advances timing.frame after each call. RecordingModes stands
 * in for the race camera: it logs every mode the chase camera applies and writes that mode back
 * into the ChaseCamera, so the next update sees it as current. The first update after construction
 * is the set-up frame; a stored mode is applied only on the update after it. Expected values are
 * built with the same Var arithmetic as the code, so they compare exactly.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/chase_camera.hpp"
#include "runtime_rig.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;

// Records the modes the chase camera applies and keeps the mode number as the
// race camera does.
struct RecordingModes final : CameraModes {
    // The stored reference must outlive this object; ChaseRig declares the ChaseCamera before it
    // for that reason.
    explicit RecordingModes(ChaseCamera& chase) : chase(chase) {}
    void mode(GameContext&, int m, bool hide_exterior) override {
        calls.emplace_back(m, hide_exterior);
        // Mode m is written as m * 1024, e.g. mode 3 as raw 3072.
        chase.camera_mode = Var(m * 1024);
    }
    ChaseCamera& chase;
    std::vector<std::pair<int, bool>> calls;
};

// The chase camera on the bootstrap world, with the car and its camera
// target standing at a known place.
struct ChaseRig {
    // Declaration order matters: context and shared bind to rig, and modes binds to chase, so both
    // must already be built.
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    SharedState& shared = rig.shared;
    ChaseCamera chase;
    RecordingModes modes{chase};
    FrameTiming timing;

    ChaseRig() {
        // The target stands 10 above the body, so the pose maths below uses two distinct heights.
        place(rig.ids.p_aracgovde, {100, 200, 50}, {0, 0, 0});
        place(rig.ids.p_camera_target, {100, 200, 60}, {0, 0, 0});
    }
    void place(std::uint32_t entity, physics::Vec3 position, physics::Vec3 angles) {
        rig.physics->body(entity).position = position;
        rig.physics->body(entity).angles = angles;
    }
    void update(const InputSnapshot& input = {}) {
        chase_camera(chase, modes, context, input, timing);
        // timing.frame therefore counts completed updates.
        ++timing.frame;
    }
    // The set-up and the update of the set-up frame, which does nothing more.
    void start() { update(); }
    VisualState& visual(std::uint32_t entity) { return rig.visuals.at(entity); }
};

// Only the camera key is pressed; every other input keeps its default.
InputSnapshot key_c() {
    InputSnapshot input;
    input.c = true;
    return input;
}

// Each row gives current, target, rate, step, angle, snap and the expected raw result; step 512 is
// 0.5 throughout.
TEST(ChaseCamera, SmoothStepsTowardTheTargetWithoutPassingIt) {
    struct Case {
        std::int32_t current, target, rate;
        bool angle, snap;
        std::int32_t result;
    };
    const Case cases[] = {
        {0, 10240, 307, false, false, 1535},    // 0 + 1.0 x ((0.3 x 10) x 0.5)
        {0, 10240, 307, false, true, 10240},    // snap
        {0, 10240, 4096, false, false, 10240},  // would overshoot: the target
        {0, -10240, 307, false, false, -1535},  //
        {5000, 5000, 307, false, false, 5000},  // already there
        {0, 1024, 2048, false, false, 1024},    // lands exactly: the target
    };
    // The current value is printed with the target to identify a failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(smooth(Var(c.current), Var(c.target), Var(c.rate), Var(512), c.angle, c.snap).raw(), c.result)
            << c.current << " -> " << c.target;
    }
    // Angles turn the short way and the sum is not normalised.
    const Var across = smooth(Var(179 * 1024), Var(-179 * 1024), Var(1024), Var(512), true, false);
    // From 179 to -179 the raw difference -358 is wrapped by var_ang to about +2, times rate 1.0
    // and step 0.5 gives +1, so the result is 180 rather than being wrapped to -180.
    EXPECT_EQ(across, Var(179 * 1024) + physics::var_ang(Var(-358 * 1024)) * Var(512));
    EXPECT_NEAR(across.to_double(), 180.0, 0.01);
}

TEST(ChaseCamera, SetUpPlacesTheCameraAndTheNextUpdateAppliesTheStoredMode) {
    ChaseRig r;
    r.shared.camera_tipno = Var(3072);
    r.shared.r_kayma_fark = Var(5000);
    const std::uint64_t revision = r.shared.teleport_revision;
    // The set-up frame marks the camera ready, bumps teleport_revision once, sets the arc to 61440
    // (60.0), clears r_kayma_fark and leaves mode -1 so no mode is applied yet.
    r.update();
    EXPECT_TRUE(r.chase.camera_ready);
    EXPECT_EQ(r.chase.setup_frame, 0u);
    EXPECT_EQ(r.shared.teleport_revision, revision + 1);
    EXPECT_EQ(r.shared.camera_arc.raw(), 61440);
    EXPECT_EQ(r.shared.r_kayma_fark.raw(), 0);
    EXPECT_EQ(r.chase.camera_mode.raw(), -1024);
    EXPECT_TRUE(r.modes.calls.empty());
    // 232.96 from the car body along pan 0 and tilt 12.69, looking 40 above it.
    const Var tilt(12994);
    const Var dx = (physics::var_cos(Var(0)) * Var(238551)) * physics::var_cos(tilt);
    const Var dz = physics::var_sin(tilt) * Var(238551);
    EXPECT_EQ(r.shared.camera_position, (ScriptVec{Var(100 * 1024) + dx, Var(200 * 1024), Var(50 * 1024) + dz}));
    EXPECT_NEAR(dx.to_double(), 232.96 * 0.9756, 0.5);
    EXPECT_EQ(r.shared.camera_angles, physics::var_vec_to_angle({-dx, Var(0), Var(40960) - dz}, ScriptVec{}));
    EXPECT_NEAR(r.shared.camera_angles.x.to_double(), 180.0, 0.01);

    // A stored mode 3 passes through mode 2 first so the exterior is hidden.
    r.update();
    EXPECT_EQ(r.modes.calls, (std::vector<std::pair<int, bool>>{{2, false}, {3, false}}));
    // Raw -184320 is -180.0, the orbit pan after the stored mode is applied.
    EXPECT_EQ(r.chase.orbit_pan.raw(), -184320);
}

TEST(ChaseCamera, BeforeTheGreenLightEverythingSnapsToItsTarget) {
    ChaseRig r;
    // The target is given pan 30 and tilt 5 before the set-up frame; no race start is set, so
    // nothing smooths.
    r.place(r.rig.ids.p_camera_target, {100, 200, 60}, {30, 5, 0});
    r.start();
    r.update();
    // 358400 is 350.0; the pan is the target's pan 30 turned by 180, and the tilt is the base
    // 12994 less the target's 5 degrees.
    EXPECT_EQ(r.chase.speed_follow.raw(), 358400);
    EXPECT_EQ(r.chase.orbit_pan.raw(), (30 - 180) * 1024);
    EXPECT_EQ(r.chase.smoothed_tilt.raw(), 12994 - 5 * 1024);

    // The chase pose of modes 0 and 1, worked step by step.
    const Var pan = r.chase.orbit_pan;
    const Var elev = Var(-1443) + r.chase.smoothed_tilt;
    // Distance and height each add a Var product to a base, computed as the camera does so the
    // comparison is exact.
    const Var dist = Var(226839) + Var(1024) * Var(8192);
    const Var height = Var(238551) + Var(1024) * Var(4096);
    const Var cx = (physics::var_cos(pan) * dist) * physics::var_cos(elev);
    const Var cy = (physics::var_sin(pan) * dist) * physics::var_cos(elev);
    const Var cz = physics::var_sin(elev) * height;
    EXPECT_EQ(r.shared.camera_position, (ScriptVec{Var(100 * 1024) + cx, Var(200 * 1024) + cy, Var(60 * 1024) + cz}));
    EXPECT_EQ(r.shared.camera_angles.z.raw(), 0);
    EXPECT_EQ(r.shared.camera_arc.raw(), 61440);
}

TEST(ChaseCamera, SpeedFollowerFarBlendAndPullBackMoveAtTheirRates) {
    ChaseRig r;
    r.start();
    r.shared.ghost_yaris_start = Var(1024);
    // Setting ghost_yaris_start starts the race, so values now smooth instead of snapping.
    r.shared.arac_ivme = Var(100 * 1024);
    r.shared.camera_tipno = Var(1024);
    r.update();
    // speed_follow + (d x 0.2) x step, d = 100.0.
    EXPECT_EQ(r.chase.speed_follow.raw(), 10200);
    EXPECT_GT(r.chase.speed_lag.raw(), 0);
    EXPECT_EQ(r.chase.far_blend.raw(), 6400);
    for (int i = 0; i < 20; ++i) r.update();
    // far_blend has reached 102400, 100.0, within the 20 further updates.
    EXPECT_EQ(r.chase.far_blend.raw(), 102400);
    EXPECT_LE(r.chase.speed_lag.raw(), 102400);

    // camera_tip_no is taken at the end of an update; the next update draws back.
    EXPECT_EQ(r.chase.zoom.raw(), 0);
    r.shared.camera_tip_no = Var(1024);
    r.update();
    EXPECT_TRUE(r.chase.pull_back);
    const Var tilt = r.chase.orbit_tilt;
    r.update();
    // One update after pull_back turns on, zoom, tilt, look height and arc widening each move by
    // these raw steps.
    EXPECT_EQ(r.chase.zoom.raw(), 16180);
    EXPECT_EQ((r.chase.orbit_tilt - tilt).raw(), 2792);
    EXPECT_EQ(r.chase.look_height.raw(), 45148 + 5840);
    EXPECT_EQ(r.chase.arc_widen.raw(), 734);
    for (int i = 0; i < 40; ++i) r.update();
    // After 40 more updates zoom is 220.0 and arc_widen 10.0.
    EXPECT_EQ(r.chase.zoom.raw(), 225280);
    EXPECT_EQ(r.chase.orbit_tilt.raw(), 51894);
    EXPECT_EQ(r.chase.look_height.raw(), 126431);
    EXPECT_EQ(r.chase.arc_widen.raw(), 10240);
    r.shared.camera_tip_no = Var(0);
    for (int i = 0; i < 60; ++i) r.update();
    // Released for 60 updates, zoom returns to 0 and the tilt to the base 12994.
    EXPECT_EQ(r.chase.zoom.raw(), 0);
    EXPECT_EQ(r.chase.orbit_tilt.raw(), 12994);
}

TEST(ChaseCamera, TheCameraKeySwitchesOncePerPressAndNotAsTheRobot) {
    ChaseRig r;
    r.start();
    r.update();
    r.modes.calls.clear();
    // Holding the key for three updates switches once, from mode 0 to mode 1.
    for (int i = 0; i < 3; ++i) r.update(key_c());
    EXPECT_EQ(r.shared.camera_tipno.raw(), 1024);
    r.update();
    // An empty update releases the key between presses, stepping through modes 2, 3 and back to 0.
    for (int expected : {2, 3, 0}) {
        r.update(key_c());
        r.update();
        EXPECT_EQ(r.shared.camera_tipno.raw(), expected * 1024);
    }
    EXPECT_EQ(r.modes.calls, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}, {0, false}}));

    // The robot taken in mode 2 keeps the mode and shows the chase view.
    r.update(key_c());
    r.update();
    r.update(key_c());
    r.update();
    ASSERT_EQ(r.shared.camera_tipno.raw(), 2048);
    r.shared.model_robot_ok = Var(1024);
    r.visual(r.rig.ids.p_arac_golge).invisible = true;
    r.modes.calls.clear();
    // With the robot taken, a press goes straight to mode 0 without calling the modes object,
    // stores 2 in camrec_regno, shows the shadow, hides the panel and sets min_ghost_dist to
    // 100.0.
    r.update(key_c());
    r.update();
    r.update(key_c());
    EXPECT_EQ(r.shared.camera_tipno.raw(), 0);
    EXPECT_EQ(r.shared.camrec_regno.raw(), 2048);
    EXPECT_EQ(r.chase.camera_mode.raw(), 0);
    EXPECT_FALSE(r.visual(r.rig.ids.p_arac_golge).invisible);
    EXPECT_TRUE(r.visual(r.rig.ids.p_ic_panel).invisible);
    EXPECT_EQ(r.shared.min_ghost_dist.raw(), 102400);
    EXPECT_TRUE(r.modes.calls.empty());

    // Back in the car, mode 2 returns with its exterior hidden.
    r.shared.model_robot_ok = Var(0);
    // Once the robot flag clears, the stored mode 2 is reapplied with the exterior hidden.
    r.update();
    EXPECT_EQ(r.shared.camera_tipno.raw(), 2048);
    EXPECT_EQ(r.shared.camrec_regno.raw(), 0);
    EXPECT_EQ(r.modes.calls, (std::vector<std::pair<int, bool>>{{2, true}}));
}

TEST(ChaseCamera, CockpitInstrumentsShowTheSpeed) {
    struct Case {
        double speed;
        std::uint32_t hundreds, tens, units;
    };
    // Each digit's skin is checked at 128, 125, -128 and 0; -128 shows the same skins as 128.
    for (const Case c : {Case{128.0, 2, 1, 3}, Case{125.0, 1, 10, 10}, Case{-128.0, 2, 1, 3}, Case{0.0, 1, 1, 1}}) {
        ChaseRig r;
        r.shared.camera_tipno = Var(2048);
        r.start();
        r.shared.arac_ivme = Var(static_cast<std::int32_t>(c.speed * 1024));
        r.update();
        const ComponentIds& ids = r.rig.ids;
        EXPECT_EQ(r.visual(ids.p_ic_rakam2).skin, c.hundreds) << c.speed;
        EXPECT_EQ(r.visual(ids.p_ic_rakam1).skin, c.tens) << c.speed;
        EXPECT_EQ(r.visual(ids.p_ic_rakam0).skin, c.units) << c.speed;
        // Mode 2 keeps the 60.0 arc.
        EXPECT_EQ(r.shared.camera_arc.raw(), 61440);
    }
}

TEST(ChaseCamera, BumperViewSitsOnTheCarAndShakesFromTheTable) {
    ChaseRig r;
    r.place(r.rig.ids.p_aracgovde, {100, 200, 50}, {0, 0, 0});
    r.shared.camera_tipno = Var(3072);
    r.start();
    r.shared.shake_active = Var(1024);
    r.shared.shake_amount = Var(10 * 1024);
    r.update();
    // The bumper camera sits 70 ahead of the body and 22 above it.
    EXPECT_EQ(r.shared.camera_position, (ScriptVec{Var(170 * 1024), Var(200 * 1024), Var(72 * 1024)}));
    // Table entries 11 and 12: (11 - 50) x 10 / 10 and (12 - 50) x 10 / 10 degrees.
    EXPECT_EQ(r.shared.camera_angles, (ScriptVec{Var(-39 * 1024), Var(-38 * 1024), Var(0)}));
    // Two shake table entries are read, so the index advances by raw 2048.
    EXPECT_EQ(r.chase.shake_index.raw(), 2048);
    // Raw 71680 is a 70.0 arc in this view.
    EXPECT_EQ(r.shared.camera_arc.raw(), 71680);
}

TEST(ChaseCamera, SpeedJitterReadsTheTableOnlyInTheChaseModesAboveSeventySeven) {
    // Mode 0 at 78 reads one table entry, at 77 none, and mode 3 reads none even at 150.
    for (const auto& [mode, speed, reads] : {std::tuple{0, 78.0, 1}, std::tuple{0, 77.0, 0}, std::tuple{3, 150.0, 0}}) {
        ChaseRig r;
        r.shared.camera_tipno = Var(mode * 1024);
        r.start();
        r.shared.arac_ivme = Var(static_cast<std::int32_t>(speed * 1024));
        r.update();
        EXPECT_EQ(r.chase.shake_index.raw(), reads * 1024) << mode << " at " << speed;
    }
}

TEST(ChaseCamera, MouseLookSteersAndReturnsToTheCentre) {
    ChaseRig r;
    r.start();
    InputSnapshot held;
    held.mouse_right = true;
    // Raw 1536 is a force of 1.5.
    held.mouse_force_x = Var(1536);
    r.update(held);
    // The sum is normalised through the engine's 16-bit angle: 15 degrees read back as raw 15356.
    EXPECT_EQ(r.chase.mouse_look, physics::var_ang(Var(15360)));
    EXPECT_EQ(r.chase.mouse_look.raw(), 15356);
    r.update();
    // Released, the next update takes raw 1529 off.
    EXPECT_EQ(r.chase.mouse_look.raw(), 15356 - 1529);
    // Released, it decays toward the centre and rests a few raw units short of it.
    for (int i = 0; i < 400; ++i) r.update();
    EXPECT_GE(r.chase.mouse_look.raw(), 0);
    EXPECT_LE(r.chase.mouse_look.raw(), 10);
}

TEST(ChaseCamera, DuringARestartThePoseWaits) {
    ChaseRig r;
    r.start();
    r.update();
    const ScriptVec before = r.shared.camera_position;
    // A pending restart together with a running race holds the pose, though the target moves to x
    // 500.
    r.shared.level_restart_no = Var(1024);
    r.shared.ghost_yaris_start = Var(1024);
    r.shared.arac_ivme = Var(10 * 1024);
    r.place(r.rig.ids.p_camera_target, {500, 200, 60}, {0, 0, 0});
    r.update();
    EXPECT_EQ(r.shared.camera_position, before);
    // The speed follower keeps smoothing: 350.0 plus (10.0 - 350.0) times raw 204 times step 0.5.
    EXPECT_EQ(r.chase.speed_follow.raw(), 358400 + ((Var(10240 - 358400) * Var(204)) * Var(512)).raw());
}

TEST(ChaseCamera, AfterTheFinishTheCameraStopsInTheChaseView) {
    ChaseRig r;
    r.shared.camera_tipno = Var(2048);
    r.start();
    r.update();
    const ComponentIds& ids = r.rig.ids;
    // Game over moves the camera from mode 2 to the chase view directly, storing 2 in camrec_regno
    // and hiding wheels and wheel interior.
    r.shared.game_over_ok = Var(1024);
    r.update();
    EXPECT_TRUE(r.chase.camera_frozen);
    EXPECT_EQ(r.shared.camera_tipno.raw(), 0);
    EXPECT_EQ(r.shared.camrec_regno.raw(), 2048);
    EXPECT_EQ(r.chase.camera_mode.raw(), 0);
    EXPECT_TRUE(r.visual(ids.p_arac_tekerler).invisible);
    EXPECT_TRUE(r.visual(ids.p_ic_simit).invisible);
    EXPECT_FALSE(r.visual(ids.p_arac_kaporta).invisible);
    EXPECT_EQ(r.shared.camera_arc.raw(), 61440);
    // Behind the target, not inside the car.
    EXPECT_LT(r.shared.camera_position.x.raw(), 0);

    const ScriptVec stopped = r.shared.camera_position;
    r.place(r.rig.ids.p_camera_target, {900, 200, 60}, {90, 0, 0});
    // Once frozen, moving and turning the target leaves the camera where it stopped.
    r.update();
    EXPECT_EQ(r.shared.camera_position, stopped);
}

}  // namespace
}  // namespace vrel::game
