#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/ghost_file.hpp"
#include "game/ghost_sampling.hpp"
#include "game/race_camera.hpp"
#include "game/race_camera_impl.hpp"
#include "game/race_gates.hpp"
#include "runtime_rig.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// An in-process race driver: one race camera on the bootstrap world, stepped with the runtime's
// clock (game seconds are updates / 32), that moves the car across the fixed gates itself.
struct RaceDriver {
    test::TempDir data_home{"race-ghosts"};
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    RaceCamera camera;
    FrameTiming timing;
    // Where the car waits between gates: in no gate's zone.
    physics::Vec3 parking{0.0, 0.0, 0.0};

    RaceDriver() {
        ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
        rig.shared.player_name = "Pilot";
        rig.shared.selected_ghost = Var{1024};
        camera.initialize(context);
    }

    void update(InputSnapshot input = {}) {
        ++timing.frame;
        timing.seconds = static_cast<double>(timing.frame) / 32.0;
        camera.update_early(context, input, timing);
        camera.update_late(context, input, timing);
    }
    // A restart from wherever the game is, run until the green light.
    void start() {
        if (rig.shared.phase < 2) rig.shared.phase = 2;
        camera.reset(context);
        park();
        while (rig.shared.phase != 4) update();
    }
    void park() { place_body(parking, 0.0); }
    void place_body(physics::Vec3 at, double pan) {
        auto& body = rig.physics->body(rig.ids.p_camera_target);
        body.position = at;
        body.angles = {pan, 0.0, 0.0};
    }
    // The car `across` units beside the middle of gate line `line`, turned along it.
    void beside_gate(int line, double across) {
        const auto& l = race_gate_lines.at(static_cast<std::size_t>(line));
        const double x1 = l[0] / 1024.0, y1 = l[1] / 1024.0, x2 = l[2] / 1024.0, y2 = l[3] / 1024.0;
        const double length = std::hypot(x2 - x1, y2 - y1);
        const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
        place_body({(x1 + x2) / 2 - uy * across, (y1 + y2) / 2 + ux * across, 0.0}, std::atan2(uy, ux) * 180.0 / M_PI);
    }
    // Crosses gate g (one update on each side), then waits `wait` updates parked.
    void cross(int g, int wait) {
        beside_gate(g % 5, 100.0);
        update();
        beside_gate(g % 5, -100.0);
        update();
        park();
        for (int i = 0; i < wait; ++i) update();
    }
    // A whole race from the green light: all ten gates, `wait` updates apart, then the results.
    void race(int wait) {
        for (int i = 0; i < wait; ++i) update();
        for (int g = 0; g < 10; ++g) cross(g, wait);
        while (rig.shared.phase != 6 && timing.frame < 100000) update();
    }
    std::filesystem::path ghost_dir() const { return data_home.path() / "dorsac-kestavo"; }
};

TEST(RaceFlow, AFullRaceRecordsItsSplitsSavesItsGhostAndTheNextRaceRacesIt) {
    RaceDriver d;
    auto& s = d.rig.shared;
    d.start();
    // The clock has run for the update of the green light.
    EXPECT_EQ(s.time_text, "ZAMAN 00:00.031");
    EXPECT_EQ(s.record_text, "REKOR --:--.---");
    EXPECT_FALSE(s.ghost_active);

    // The first race: no record, so no split texts, but every checkpoint time and serial.
    d.race(40);
    EXPECT_EQ(s.checkpoint_serial, 9u);
    EXPECT_EQ(s.split_checkpoint, 9);
    // Without a ghost the split is measured against zero record times and not shown.
    EXPECT_EQ(s.checkpoint_delta_ticks, s.t_point_zaman.at(8));
    EXPECT_EQ(s.split_text, " ");
    EXPECT_EQ(s.lap_text, "TUR   2/2");
    EXPECT_EQ(s.race_lap, Var{2048});
    // The clock runs from the update of the green light; checkpoint n is crossed 1 + 42n updates in.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(s.t_point_zaman.at(n - 1), Var{(1 + 42 * n) * 512}) << n;
    const Var first_total{(1 + 42 * 10) * 512};
    EXPECT_EQ(s.t_oyun_zaman, first_total);
    EXPECT_EQ(s.time_text, "ZAMAN 00:13.156");
    EXPECT_TRUE(s.results_ready);
    EXPECT_EQ(s.black_alpha, Var{102400});
    EXPECT_EQ(s.mouse_mode, Var{2048});
    EXPECT_EQ(s.record_error, "");
    EXPECT_EQ(s.local_ghost_ticks, first_total);

    // The saved ghost is the run: the name, the times, a sample every eighth update and one at the finish.
    const auto saved = load_ghost(d.ghost_dir() / "bhlt.rvrel");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Pilot");
    EXPECT_EQ(saved->total_time, first_total);
    EXPECT_EQ(saved->checkpoints, s.t_point_zaman);
    ASSERT_GE(saved->samples.size(), 2u);
    EXPECT_EQ(saved->samples[0].time, Var{0});
    EXPECT_EQ(saved->samples[1].time, Var{4096});
    EXPECT_EQ(saved->samples.back().time, first_total);
    EXPECT_EQ(std::filesystem::status(d.ghost_dir() / "bhlt.rvrel").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The second race, half a second slower at every gate, races the first as its ghost.
    d.start();
    EXPECT_TRUE(s.ghost_active);
    EXPECT_EQ(s.race_text, "Pilot");
    EXPECT_EQ(s.record_text, "REKOR 00:13.156");
    EXPECT_EQ(s.ghost_point_time, saved->checkpoints);
    for (int i = 0; i < 56; ++i) d.update();
    d.cross(0, 56);
    EXPECT_EQ(s.split_text, "1. KONTROL NOKTASI: +00:00.500");
    EXPECT_EQ(s.checkpoint_delta_ticks, Var{8192});
    d.cross(1, 56);
    d.cross(2, 56);
    EXPECT_EQ(s.split_text, "3. KONTROL NOKTASI: +00:01.500");
    for (int g = 3; g < 10; ++g) d.cross(g, 56);
    while (s.phase != 6) d.update();
    // Slower than the record: nothing is saved and the record stays.
    EXPECT_EQ(s.local_ghost_ticks, first_total);
    EXPECT_EQ(load_ghost(d.ghost_dir() / "bhlt.rvrel"), saved);

    // The third race is faster: it is ahead at the checkpoints and replaces the record.
    d.start();
    d.race(30);
    EXPECT_EQ(s.split_text, "9. KONTROL NOKTASI: -00:02.813");
    EXPECT_EQ(s.local_ghost_ticks, Var{(1 + 32 * 10) * 512});
    EXPECT_EQ(load_ghost(d.ghost_dir() / "bhlt.rvrel")->total_time, Var{(1 + 32 * 10) * 512});

    // With the web ghost or none chosen the local record is not raced.
    for (const Var choice : {Var{2048}, Var{0}}) {
        s.selected_ghost = choice;
        d.start();
        EXPECT_FALSE(s.ghost_active);
        EXPECT_EQ(s.record_text, "REKOR --:--.---");
    }

    // A new race camera loads the saved record.
    s.local_ghost_ticks = Var{0};
    RaceCamera again;
    again.initialize(d.context);
    EXPECT_EQ(s.local_ghost_ticks, Var{(1 + 32 * 10) * 512});
}

TEST(RaceFlow, TheGhostIsHiddenNearTheCarAndTranslucentFurtherAway) {
    RaceDriver d;
    auto& s = d.rig.shared;
    d.start();
    d.race(40);
    d.start();
    s.min_ghost_dist = Var{102400};
    const auto& ghost = d.rig.visuals.at(d.rig.ids.p_ghost_arac);
    // During the countdown the ghost is not shown.
    EXPECT_TRUE(ghost.invisible);
    // Parked where the record was parked: closer than the minimum distance.
    for (int i = 0; i < 20; ++i) d.update();
    EXPECT_TRUE(ghost.invisible);
    EXPECT_EQ(ghost.alpha, Var{51200});
    // 500 units away: shown, translucent, faded by distance.
    d.parking = {0.0, 500.0, 0.0};
    d.park();
    d.update();
    EXPECT_FALSE(ghost.invisible);
    EXPECT_TRUE(ghost.translucent);
    EXPECT_EQ(ghost.alpha, ghost_alpha(Var{500000}, Var{102400}));
    EXPECT_TRUE(d.rig.physics->body(d.rig.ids.p_ghost_arac).passable);
    EXPECT_EQ(d.rig.physics->body(d.rig.ids.p_ghost_arac).position, (physics::Vec3{0.0, 0.0, 0.0}));
}

TEST(RaceFlow, TheResultsComeThirtyFiveUpdatesAfterTheGameOverPanel) {
    RaceDriver d;
    auto& s = d.rig.shared;
    d.start();
    for (int g = 0; g < 10; ++g) d.cross(g, 4);
    ASSERT_EQ(s.game_over_ok, Var{1024});
    while (s.gameover_panel_acik.raw() == 0) d.update();
    const std::uint64_t panel = d.timing.frame;
    std::vector<Var> alphas;
    while (s.phase != 6) {
        d.update();
        if (s.fade_active) alphas.push_back(s.black_alpha);
    }
    EXPECT_EQ(d.timing.frame - panel, 35u);
    ASSERT_EQ(alphas.size(), 34u);
    for (std::size_t i = 1; i < alphas.size(); ++i) EXPECT_EQ(alphas[i], Var{3200 * static_cast<int>(i - 1)});
    EXPECT_FALSE(s.race_camera_flag);
}

TEST(RaceFlow, ANameTheGhostTextCannotHoldFailsBothSavesAndTheNextRaceStillStarts) {
    RaceDriver d;
    auto& s = d.rig.shared;
    s.player_name = "Pilot Two";
    d.start();
    d.race(4);
    const std::string message = "Ghost name is not original-codec representable";
    EXPECT_EQ(s.record_error, message + "; native recording archive: " + message);
    EXPECT_FALSE(std::filesystem::exists(d.ghost_dir() / "bhlt.rvrel"));
    // The restart keeps the run pending, names it with the reason, and starts the countdown.
    // The run is named by its player and its time, as the clock showed it at the finish.
    ASSERT_EQ(s.time_text.rfind("ZAMAN ", 0), 0u);
    const std::string waiting =
        "Run of Pilot Two (" + s.time_text.substr(6) + ") still waits for native-recording.rvrel: " + message;
    EXPECT_NO_THROW(d.camera.reset(d.context));
    EXPECT_EQ(s.record_error, waiting);
    EXPECT_EQ(s.phase, 3);
    // The next finish tries the pending run again; this run's own name is fine and it is saved,
    // but the pending run still cannot be and stays named.
    s.player_name = "Pilot";
    d.park();
    while (s.phase != 4) d.update();
    d.race(4);
    EXPECT_EQ(s.record_error, waiting);
    EXPECT_TRUE(load_ghost(d.ghost_dir() / "bhlt.rvrel"));
}

// A run of `samples` samples 4 raw apart, with the name and total time given.
GhostTrack run(std::size_t samples, int total, const std::string& name = "Pilot") {
    GhostTrack track;
    track.name = name;
    track.total_time = Var{total};
    for (std::size_t i = 0; i < samples; ++i) track.samples.push_back({Var{static_cast<int>(i) * 4}});
    return track;
}

// The save decision at the finish, by the run's samples and time against the record.
TEST(RaceFlow, TheFinishSavesAFasterRunLocallyAndALongOneToTheArchive) {
    test::TempDir home("race-save");
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    const std::string archive_message =
        "Record retained in native-recording.rvrel; original ghost format allows only 4998 samples";
    struct Case {
        std::size_t samples;
        bool dropped;
        int total;
        bool with_record;
        const char* message;
        bool local_saved;
        bool archived;
    };
    const std::vector<Case> cases{
        {4998, false, 30000, false, "", true, false},
        {4998, false, 30000, true, "", true, false},
        {10, false, 40000, true, "", false, false},
        {10, false, 40000 - 1, true, "", true, false},
        {4999, false, 30000, false, archive_message.c_str(), false, true},
        {10, true, 30000, true, archive_message.c_str(), false, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.path() / "dorsac-kestavo");
        RaceCamera::Impl impl;
        if (c.with_record) impl.record_ghost = run(2, 40000);
        impl.recording = run(c.samples, c.total);
        impl.recording_full = c.dropped;
        rig.shared.record_error = "old";
        rig.shared.local_ghost_ticks = Var{0};
        impl.save_run(context);
        const std::string at = std::to_string(c.samples) + " samples, total " + std::to_string(c.total);
        EXPECT_EQ(rig.shared.record_error, c.with_record && !c.local_saved && !c.archived ? "old" : c.message) << at;
        EXPECT_EQ(std::filesystem::exists(home.path() / "dorsac-kestavo" / "bhlt.rvrel"), c.local_saved) << at;
        EXPECT_EQ(std::filesystem::exists(home.path() / "dorsac-kestavo" / "native-recording.rvrel"), c.archived) << at;
        EXPECT_EQ(rig.shared.local_ghost_ticks, c.local_saved ? Var{c.total} : Var{0}) << at;
        if (c.local_saved) {
            EXPECT_EQ(impl.record_ghost, impl.recording) << at;
        }
        EXPECT_FALSE(impl.archive_pending) << at;
    }
}

// One pending slot: an older run that cannot reach the archive stays named while it waits, and is
// named again when a newer run takes its place (the newer failed too, or the archive now holds it).
TEST(RaceFlow, ARunWaitingForTheArchiveStaysNamedAndIsNamedWhenANewerRunTakesItsPlace) {
    test::TempDir home("race-pending");
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    const std::string bad = "Ghost name is not original-codec representable";
    // 41.25 s: 16 ticks of 1024 raw a second.
    const std::string older = "Run of Pilot Two (00:41.250)";
    const std::string waits = older + " still waits for native-recording.rvrel: " + bad;
    const std::string dropped = older + " not kept for native-recording.rvrel: " + bad;
    const std::string long_run =
        "Record retained in native-recording.rvrel; original ghost format allows only 4998 samples";
    struct Case {
        const char* what;
        const char* older_name;
        GhostTrack recording;
        bool with_record;
        std::string message;
        const char* pending;  // the name the pending slot holds after the finish, or none
        bool archived;
    };
    const std::vector<Case> cases{
        {"a newer run saved locally", "Pilot Two", run(10, 30000), false, waits, "Pilot Two", false},
        {"a newer run slower than the record", "Pilot Two", run(10, 50000), true, waits, "Pilot Two", false},
        {"a newer run that fails too", "Pilot Two", run(10, 30000, "Pilot Three"), false,
         bad + "; native recording archive: " + bad + "; " + dropped, "Pilot Three", false},
        {"a newer run archived", "Pilot Two", run(4999, 30000), false, long_run + "; " + dropped, nullptr, true},
        // The older run reaches the archive at last, and no earlier report stays behind.
        {"the older run archived at last", "PilotTwo", run(10, 50000), true, "", nullptr, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.path() / "dorsac-kestavo");
        RaceCamera::Impl impl;
        if (c.with_record) impl.record_ghost = run(2, 40000);
        impl.archive_pending = true;
        impl.pending_archive = run(10, 675840, c.older_name);
        impl.recording = c.recording;
        rig.shared.record_error = "old";
        impl.save_run(context);
        EXPECT_EQ(rig.shared.record_error, c.message) << c.what;
        EXPECT_EQ(impl.archive_pending, c.pending != nullptr) << c.what;
        EXPECT_EQ(impl.pending_archive ? impl.pending_archive->name : "", c.pending ? c.pending : "") << c.what;
        const auto archive = home.path() / "dorsac-kestavo" / "native-recording.rvrel";
        EXPECT_EQ(std::filesystem::exists(archive), c.archived) << c.what;
    }
}

// Two updates after the game-over panel the finish puts the HUD away once (a new HUD generation) and stops
// the nitro loop that still plays; the race music is left to the menu and the restart.
TEST(RaceFlow, TheFinishStopsTheNitroLoopAndStartsOneNewHudGeneration) {
    RaceDriver d;
    auto& s = d.rig.shared;
    d.start();
    for (int g = 0; g < 10; ++g) d.cross(g, 4);
    while (s.gameover_panel_acik.raw() == 0) d.update();
    const std::uint64_t panel = d.timing.frame;
    s.nitro_loop_sound = d.context.sound("nitro_loop_wav", Var{80 * 1024}, true);
    s.music_sound = d.context.sound("muzik_oyun_ses", Var{75 * 1024}, true);
    const std::uint64_t nitro = s.nitro_loop_sound;
    const std::uint64_t generation = s.hud_generation;
    std::vector<std::uint64_t> new_generations;
    while (s.phase != 6 && d.timing.frame < panel + 100) {
        const bool playing = d.rig.audio.playing(nitro);
        d.update();
        if (s.hud_generation != generation) new_generations.push_back(d.timing.frame);
        if (playing && !d.rig.audio.playing(nitro)) {
            EXPECT_EQ(d.timing.frame, panel + 2) << "the nitro stops with the HUD";
        }
    }
    EXPECT_EQ(s.hud_generation, generation + 1);
    ASSERT_FALSE(new_generations.empty());
    EXPECT_EQ(new_generations.front(), panel + 2);
    EXPECT_FALSE(d.rig.audio.playing(nitro));
    EXPECT_TRUE(d.rig.audio.playing(s.music_sound));
}

}  // namespace
}  // namespace vrel::game
