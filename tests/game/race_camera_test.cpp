/*
 * Checks the race camera's intro pan, shake, camera modes, initial ghost loading and robot ghost
 * playback. A CameraRig pairs the camera with a runtime rig on the bootstrap world and points
 * XDG_DATA_HOME at a temporary directory, so ghosts saved or read with the local ghost path stay
 * inside the test. Each rig update advances the frame, derives seconds at 32 updates per second
 * and calls update_early, then update_late, in that order. Some tests drive RaceCamera::Impl
 * directly, calling mode or playback without a whole update. Values are fixed point, 1024 per
 * unit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/ghost_file.hpp"
#include "game/race_camera.hpp"
#include "game/race_camera_impl.hpp"
#include "runtime_rig.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// A race camera on the bootstrap world, stepped with the runtime's clock, with its own ghost directory.
struct CameraRig {
    test::TempDir data_home{"race-camera"};
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    RaceCamera camera;
    FrameTiming timing;

    // The local ghost path is read from XDG_DATA_HOME, so every ghost file of the test lands under
    // this temporary directory.
    CameraRig() { ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1); }
    void update(InputSnapshot input = {}) {
        ++timing.frame;
        timing.seconds = static_cast<double>(timing.frame) / 32.0;
        camera.update_early(context, input, timing);
        camera.update_late(context, input, timing);
    }
};

TEST(RaceCamera, TheIntroPansSixtyFourUpdatesWhileTheLoadingBarFillsThenHandsOverToTheCountdown) {
    CameraRig r;
    auto& s = r.rig.shared;
    r.camera.initialize(r.context);
    // Phase 2 is the intro the test walks through.
    s.phase = 2;
    const std::uint64_t views = s.teleport_revision;
    r.update();
    EXPECT_EQ(s.teleport_revision, views + 1);
    // The first intro update moves the view once (a teleport), puts the loading bar at 924 and
    // sets the arc to 60.0.
    EXPECT_EQ(s.loading_progress, Var{924});
    EXPECT_EQ(s.camera_arc, Var{61440});
    const Var base = s.camera_angles.x;
    // The race music plays through the pan and stops at its end.
    s.music_sound = r.context.sound("muzik_oyun_ses", Var{75 * 1024}, true);
    std::vector<Var> progress;
    for (int i = 0; i < 64; ++i) {
        r.update();
        progress.push_back(s.loading_progress);
        // The pan turns 12800 raw, 12.5 units, each update.
        EXPECT_EQ(s.camera_angles.x, base + Var{i * 12800}) << i;
        EXPECT_TRUE(s.loading_visible);
        // Music plays through the first 63 pan updates and is stopped on the 64th.
        EXPECT_EQ(r.context.audio.playing(s.music_sound), i < 63) << i;
    }
    EXPECT_EQ(progress.front(), Var{924});
    EXPECT_EQ(progress.back(), Var{1024});
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_EQ(s.oyun_oynanabilir, Var{102400});
    r.update();
    // One update after the pan the bar is hidden and the loading stage reaches 3, but the phase
    // only moves to 3 on the next one.
    EXPECT_EQ(s.phase, 2);
    EXPECT_FALSE(s.loading_visible);
    EXPECT_EQ(s.loading_stage, 3);
    r.update();
    EXPECT_EQ(s.phase, 3);
    EXPECT_EQ(s.oyunici_panel_acik, Var{1024});
    EXPECT_TRUE(s.gamma_corrected_active);
    EXPECT_EQ(s.ghost_reset_ok, Var{1024});
}

TEST(RaceCamera, AStrongerShakeRestartsAWeakerOneIsDroppedAndEachLastsSixteenUpdates) {
    CameraRig r;
    auto& s = r.rig.shared;
    r.camera.initialize(r.context);
    s.phase = 6;
    s.ghost_reset_ok = Var{0};
    const std::uint64_t draws = s.rng_calls;
    s.shake_request = Var{1024};
    s.shake_strength = Var{10 * 1024};
    r.update();
    // Starting a shake takes two random draws and consumes the request.
    EXPECT_EQ(s.rng_calls, draws + 2);
    EXPECT_EQ(s.shake_request, Var{0});
    EXPECT_EQ(s.shake_active, Var{1024});
    EXPECT_EQ(s.shake_amount, Var{10 * 1024});
    r.update();
    // One update later the amount has fallen by 640, one sixteenth of 10240.
    EXPECT_EQ(s.shake_amount, Var{9600});
    // Weaker than the running level: dropped, no draws.
    s.shake_request = Var{1024};
    s.shake_strength = Var{5 * 1024};
    r.update();
    // The weaker request is consumed without any draw.
    EXPECT_EQ(s.rng_calls, draws + 2);
    EXPECT_EQ(s.shake_request, Var{0});
    // Stronger: starts again from its full strength.
    s.shake_request = Var{1024};
    s.shake_strength = Var{20 * 1024};
    r.update();
    EXPECT_EQ(s.rng_calls, draws + 4);
    EXPECT_EQ(s.shake_amount, Var{20 * 1024});
    int running = 1;
    while (s.shake_active.raw() != 0) {
        r.update();
        ++running;
    }
    // Counting from the update that restarted it, the shake stays active for sixteen updates and
    // ends at zero.
    EXPECT_EQ(running, 16);
    EXPECT_EQ(s.shake_amount, Var{0});
}

TEST(RaceCamera, NothingAdvancesWhileTheGameIsFrozen) {
    CameraRig r;
    auto& s = r.rig.shared;
    r.camera.initialize(r.context);
    s.phase = 2;
    r.update();
    s.freeze_mode = Var{1024};
    s.shake_request = Var{1024};
    s.shake_strength = Var{10 * 1024};
    const Var pan = s.camera_angles.x;
    for (int i = 0; i < 10; ++i) r.update();
    // While frozen the pan does not move and the shake request stays pending instead of starting.
    EXPECT_EQ(s.camera_angles.x, pan);
    EXPECT_EQ(s.shake_request, Var{1024});
    EXPECT_EQ(s.shake_active, Var{0});
}

TEST(RaceCamera, CyclingTheModesShowsTheBodyTheCockpitOrNothing) {
    CameraRig r;
    RaceCamera::Impl impl;
    auto& s = r.rig.shared;
    const auto& v = r.rig.visuals;
    const auto& ids = r.rig.ids;
    struct Expected {
        int mode;
        bool cockpit;
        bool body;
        Var ghost_distance;
        bool no_particle;
    };
    // Each row lists a mode, whether the cockpit and the body show, the minimum ghost distance and
    // whether particles are off for that view.
    const std::vector<Expected> cycle{{0, false, true, Var{102400}, false},
                                      {1, false, true, Var{102400}, false},
                                      {2, true, false, Var{235520}, true},
                                      {3, false, false, Var{204800}, false},
                                      {0, false, true, Var{102400}, false}};
    std::uint64_t views = s.teleport_revision;
    for (const Expected& e : cycle) {
        impl.mode(r.context, e.mode, false);
        EXPECT_EQ(!v.at(ids.p_ic_panel).invisible, e.cockpit) << e.mode;
        EXPECT_EQ(!v.at(ids.p_arac_kaporta).invisible, e.body) << e.mode;
        EXPECT_EQ(s.min_ghost_dist, e.ghost_distance) << e.mode;
        EXPECT_EQ(s.camera_no_particle, e.no_particle) << e.mode;
        // Each real mode change moves the view exactly once.
        EXPECT_EQ(s.teleport_revision, views + 1) << e.mode;
        EXPECT_EQ(impl.chase.camera_mode, Var{e.mode * 1024});
        views = s.teleport_revision;
    }
    // The wheels, once hidden by the cockpit, stay hidden.
    EXPECT_TRUE(v.at(ids.p_arac_tekerler).invisible);
    impl.mode(r.context, 0, false);
    // Selecting the mode already in use leaves the view alone.
    EXPECT_EQ(s.teleport_revision, views);
}

TEST(RaceCamera, InitialisationSetsTheFarClippingAndLoadsTheRecordGhostQuietlyOrSaysWhy) {
    {
        CameraRig r;
        r.rig.world.profile[assets::SourceSelector::cgm] = 2;
        r.camera.initialize(r.context);
        // With cgm 2 the far clip is 280000 units.
        EXPECT_EQ(r.rig.shared.camera_clip_far, Var{280000 * 1024});
        EXPECT_EQ(r.rig.shared.record_error, "");
        // No ghost anywhere is no error: nothing is raced and nothing is reported.
        EXPECT_EQ(r.rig.shared.local_ghost_ticks, Var{0});
    }
    {
        // A corrupt per-user ghost hides even a valid one in the data directory.
        CameraRig r;
        GhostTrack track;
        track.name = "Pilot";
        track.total_time = Var{4096};
        track.samples.push_back({});
        save_local_ghost(track);
        // The valid ghost is copied into the game's data directory before the per-user file is
        // overwritten with junk.
        std::filesystem::copy_file(local_ghost_path(), r.rig.data_dir / "bhlt.rvrel");
        test::write_file(local_ghost_path(), "not a ghost");
        r.camera.initialize(r.context);
        EXPECT_NE(r.rig.shared.record_error, "");
        EXPECT_EQ(r.rig.shared.local_ghost_ticks, Var{0});
    }
    {
        // Without a per-user ghost the game's own is raced.
        CameraRig r;
        GhostTrack track;
        track.name = "Maker";
        track.total_time = Var{4096};
        track.samples.push_back({});
        save_local_ghost(track);
        // Renaming moves the file away, so only the data-directory copy remains and its 4096 ticks
        // are raced.
        std::filesystem::rename(local_ghost_path(), r.rig.data_dir / "bhlt.rvrel");
        r.camera.initialize(r.context);
        EXPECT_EQ(r.rig.shared.record_error, "");
        EXPECT_EQ(r.rig.shared.local_ghost_ticks, Var{4096});
    }
}

// A robot ghost: posed between its samples, animated with the recorded action, hidden near the car and
// shown far away, where the hidden car ghost takes the far ramp.
TEST(RaceCamera, ARobotGhostIsPosedAnimatedAndShownByDistance) {
    CameraRig r;
    auto& s = r.rig.shared;
    const auto& ids = r.rig.ids;
    // The ghost robot's model gets the robot's twelve clips.
    auto& world_model = r.rig.world.models.at(r.rig.world.entities.at(ids.p_ghost_robo).model);
    auto robot = std::make_shared<assets::Model>(*world_model.model);
    // Two frames per ghost action, named after the clip with 1 and 2.
    for (const auto clip : ghost_actions) {
        robot->groups.at(0).frames.push_back({std::string(clip) + "1", {}});
        robot->groups.at(0).frames.push_back({std::string(clip) + "2", {}});
    }
    world_model.model = robot;
    world_model.binding_model = nullptr;

    RaceCamera::Impl impl;
    GhostTrack track;
    track.name = "Robo";
    track.total_time = Var{8192};
    track.samples.push_back({Var{0}, Var{0}, Var{0}, Var{0}, Var{0}, Var{0}, Var{0}, 1, Var{0}, 1});
    // The second sample is at time 4.0, 2048 units along x, with action 3.
    track.samples.push_back({Var{4096}, Var{2048 * 1024}, Var{0}, Var{0}, Var{0}, Var{0}, Var{0}, 3, Var{51200}, 1});
    impl.record_ghost = track;
    s.ghost_active = true;
    s.min_ghost_dist = Var{102400};
    const auto& robot_visual = r.rig.visuals.at(ids.p_ghost_robo);
    const auto& car_visual = r.rig.visuals.at(ids.p_ghost_arac);
    auto& car_body = r.rig.physics->body(ids.p_camera_target);

    // Halfway between the samples, 1024 units along x; the car sits on it.
    s.t_oyun_zaman = Var{2048};
    car_body.position = {1024.0, 0.0, 0.0};
    const std::uint64_t poses = robot_visual.pose_revision;
    impl.playback(r.context);
    // Time 2048 is halfway from 0 to 4096, so x lands halfway from 0 to 2048: 1024.
    EXPECT_EQ(r.rig.physics->body(ids.p_ghost_robo).position, (physics::Vec3{1024.0, 0.0, 0.0}));
    EXPECT_TRUE(r.rig.physics->body(ids.p_ghost_robo).passable);
    // Sitting on the car, within the 100-unit minimum distance, the robot ghost is hidden.
    EXPECT_TRUE(robot_visual.invisible);
    EXPECT_TRUE(car_visual.invisible);
    EXPECT_GT(robot_visual.pose_revision, poses);

    // 4000 units away: the robot shows; the hidden car ghost is opaque on the far ramp.
    car_body.position = {1024.0, 4000.0, 0.0};
    impl.playback(r.context);
    EXPECT_FALSE(robot_visual.invisible);
    EXPECT_TRUE(car_visual.invisible);
    // Alpha 102400 is 100.0, fully opaque, and the car ghost is not translucent.
    EXPECT_EQ(car_visual.alpha, Var{102400});
    EXPECT_FALSE(car_visual.translucent);

    // Outside the record's time nothing is shown; an action outside the twelve is refused.
    s.t_oyun_zaman = Var{9000};
    impl.playback(r.context);
    EXPECT_TRUE(robot_visual.invisible);
    impl.record_ghost->samples[0].action = 12;
    s.t_oyun_zaman = Var{0};
    // Action 12 is past the twelve ghost actions, 0 to 11, and playback throws instead of
    // animating.
    EXPECT_THROW(impl.playback(r.context), std::out_of_range);
}

}  // namespace
}  // namespace vrel::game
