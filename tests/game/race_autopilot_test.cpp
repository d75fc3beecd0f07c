#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "game/game_context.hpp"
#include "game/input_scenario.hpp"
#include "game/source_motion.hpp"
#include "support/game/race_autopilot.hpp"
#include "support/synthetic/synthetic_world.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

const std::filesystem::path synthetic_game = VREL_SYNTHETIC_GAME_DIR;
// The race the build records with the autopilot, and its milestones.
const std::filesystem::path built_race = std::filesystem::path(VREL_SYNTHETIC_OUTPUT_DIR) / "full-race.input";
const std::filesystem::path built_milestones = std::filesystem::path(VREL_SYNTHETIC_OUTPUT_DIR) / "full-race.json";

// Points the local ghost store at `dir` for one run, so a run's saved ghost never reaches the next run.
class GhostStore {
public:
    explicit GhostStore(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        // A store that cannot be made stays missing: the game's saves then fail, as one test wants.
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~GhostStore() {
        if (old_)
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    GhostStore(const GhostStore&) = delete;
    GhostStore& operator=(const GhostStore&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(RaceAutopilot, RecordsAWholeRaceThatAFreshGameReplaysToTheSameFinishAndResults) {
    test::TempDir dir("race-autopilot");
    const auto script = dir / "full-race.input";

    test::game::AutopilotRun run;
    {
        GhostStore store(dir / "record-data");
        test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
        const auto start = std::chrono::steady_clock::now();
        run = test::game::drive_race(game);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "autopilot: green light after " << run.milestones.race << ", finish after "
                  << run.milestones.finish << ", results after " << run.milestones.results << " updates in " << took
                  << " s\n";
    }
    test::write_file(script, run.script);

    const auto& m = run.milestones;
    ASSERT_GT(m.race, 0u);
    ASSERT_GT(m.finish, m.race);
    // The results wait three seconds of race clock after the finish, then the panel and the fade.
    EXPECT_GT(m.results, m.finish + 3 * 32);
    EXPECT_GT(m.finish_ticks, 0);
    EXPECT_EQ(run.script.rfind("0 Play 1\n", 0), 0u);
    const auto parsed = InputScenario::load(script);
    // The last change lets the keys go on the first update after the finish.
    EXPECT_EQ(parsed.last_event_frame(), m.finish);

    GhostStore store(dir / "replay-data");
    test::game::HeadlessGame replay(synthetic_game, assets::SourceProfile{});
    EXPECT_EQ(test::game::replay_race(replay, script), m);
    EXPECT_EQ(replay.shared().phase, static_cast<std::int32_t>(GamePhase::results));

    // The build records the same race beside the game, with the update of its results.
    EXPECT_EQ(test::read_file(built_race), run.script);
    EXPECT_NE(test::read_file(built_milestones).find("\"results\":" + std::to_string(m.results) + "}"),
              std::string::npos)
        << test::read_file(built_milestones);
}

// What the car meets on the recorded race's course, update by update.
struct CourseWatch {
    std::uint64_t airborne = 0;          // updates in a row with the previous air time at 1.0 or more
    std::uint64_t longest_airborne = 0;  // the longest such run
    Var highest_air_time;                // the largest current air time
    Var landing_air_time;                // the previous air time of the last update before the latest landing
    std::uint64_t landings = 0;          // landings loud enough for the landing sound
    std::uint64_t edge_updates = 0;      // updates on the incline with a wheel pair out of ground's reach
    double road_height = test::synthetic::synthetic_world().ground_z;

    void observe(test::game::HeadlessGame& game) {
        auto& context = game.runtime().context();
        const auto& shared = context.shared;
        if (shared.phase != static_cast<std::int32_t>(GamePhase::race)) return;
        highest_air_time = std::max(highest_air_time, shared.vrel_guncel_havazaman);
        const Var previous = shared.vrel_eski_havazaman;
        if (previous >= Var{1024}) {
            landing_air_time = previous;
            longest_airborne = std::max(longest_airborne, ++airborne);
            return;
        }
        if (airborne != 0 && landing_air_time > Var{33 * 1024}) ++landings;
        airborne = 0;
        // The wheel probes of the ground alignment, under vertices 4, 3, 2 and 1.
        SourceMotion probe;
        std::array<bool, 4> ground{};
        for (unsigned k = 0; k < 4; ++k)
            ground[k] = probe.contact_height(context, 4 - k, false, probe.contacts[k]) != no_contact_height;
        const bool front = ground[0] || ground[1], back = ground[2] || ground[3];
        const bool left = ground[0] || ground[2], right = ground[1] || ground[3];
        // Only where the course was built for it: high on the incline, far above the road.
        const double height = context.physics.body(context.components.p_aracgovde).position.z - road_height;
        if ((!front || !back || !left || !right) && height > 100.0) ++edge_updates;
    }
};

// Over the drop on the course the car flies for more than half a second and lands with the landing sound; at
// the incline's slots and edge a wheel pair loses the ground while the body still rests on it, so the ground
// alignment falls back to its probes past the body's vertices.
TEST(RaceAutopilot, TheRecordedRaceFliesOffTheDropLandsAndMeetsAGroundEdge) {
    test::TempDir dir("race-autopilot-air");
    GhostStore store(dir / "replay-data");
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    CourseWatch watch;
    const auto m = test::game::replay_race(game, built_race, test::game::autopilot_update_limit,
                                           [&](test::game::HeadlessGame& g) { watch.observe(g); });
    ASSERT_GT(m.results, 0u) << "the built race does not reach the results";
    EXPECT_GT(watch.highest_air_time, Var{});
    EXPECT_GE(watch.longest_airborne, 16u);
    // Two laps, at least one flight each.
    EXPECT_GE(watch.landings, 2u);
    EXPECT_GT(watch.edge_updates, 0u);
}

// The recorded race replayed twice in fresh games, each with its own empty ghost store: the same
// diagnostics object after 2,000 updates (racing with car, robot, actors and effects) and at the results.
TEST(RaceAutopilot, TwoReplaysOfARecordedRaceGiveTheSameDiagnostics) {
    test::TempDir dir("race-autopilot-twice");
    {
        GhostStore store(dir / "record-data");
        test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
        test::write_file(dir / "race.input", test::game::drive_race(game).script);
    }
    const auto replay = [&](const std::string& store_name) {
        GhostStore store(dir / store_name);
        test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
        game.play_script(dir / "race.input");
        for (int i = 0; i < 2000; ++i) game.update();
        std::pair<std::string, std::string> seen{game.diagnostics(), ""};
        while (game.shared().phase != static_cast<std::int32_t>(GamePhase::results) &&
               game.updates() < test::game::autopilot_update_limit)
            game.update();
        seen.second = game.diagnostics();
        return seen;
    };
    const auto first = replay("first-data");
    const auto second = replay("second-data");
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
    EXPECT_NE(first.first.find("\"phase\":\"race\""), std::string::npos);
    EXPECT_NE(first.second.find("\"phase\":\"results\""), std::string::npos);
}

TEST(RaceAutopilot, ARestartAfterARaceWhoseGhostCouldNotBeSavedSaysWhyAndRacesAgain) {
    test::TempDir dir("race-autopilot-unsaved");
    // The ghost store lies under a regular file, so every save fails, whoever runs the test.
    test::write_file(dir / "blocker", "not a directory");
    GhostStore store(dir / "blocker" / "data");
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    test::game::drive_race(game);
    auto& shared = game.shared();
    ASSERT_EQ(shared.phase, static_cast<std::int32_t>(GamePhase::results));
    const std::string separator = "; native recording archive: ";
    const std::size_t at = shared.record_error.find(separator);
    ASSERT_NE(at, std::string::npos) << shared.record_error;
    const std::string archive_error = shared.record_error.substr(at + separator.size());
    EXPECT_FALSE(archive_error.empty());
    // The pending run is named by its player and its time, as the clock showed it at the finish.
    const std::string waiting = "Run of " + shared.player_name + " (" + shared.time_text.substr(6) +
                                ") still waits for native-recording.rvrel: " + archive_error;

    InputSnapshot restart;
    restart.command = UiCommand::Restart;
    game.update(restart);
    // The restart runs on the next update: the pending archive fails again and says so, and the
    // race starts over from the countdown instead of staying on the results.
    game.update();
    EXPECT_EQ(shared.record_error, waiting);
    EXPECT_EQ(shared.phase, static_cast<std::int32_t>(GamePhase::countdown));
    EXPECT_EQ(shared.results_ready, false);
    for (int i = 0; i < 600 && shared.phase != static_cast<std::int32_t>(GamePhase::race); ++i) game.update();
    EXPECT_EQ(shared.phase, static_cast<std::int32_t>(GamePhase::race));
    EXPECT_EQ(shared.record_error, waiting);
}

TEST(RaceAutopilot, FailsWhenTheResultsDoNotComeWithinTheLimit) {
    test::TempDir dir("race-autopilot-limit");
    GhostStore store(dir / "data");
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    EXPECT_THROW(test::game::drive_race(game, 400), std::runtime_error);
    EXPECT_EQ(game.updates(), 400u);
}

}  // namespace
}  // namespace vrel::game
