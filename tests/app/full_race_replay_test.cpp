// A whole race through the program: the autopilot records the key changes of a
// race in-process, and the windowed runtime, on its 32 Hz clock, replays them
// from the menu to the results. The game's motion depends only on the inputs,
// so the replay reaches the results only if the program drives the game in the
// same order as the headless game does.
#include "program_run.hpp"
#include "support/game/race_autopilot.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FullRaceReplay, TheProgramReplaysARecordedRaceToTheResults) {
    vrel::test::TempDir dir("full-race-replay");
    const fs::path script = dir / "full-race.input";

    // Record with a ghost store of its own, so the recorded race cannot meet a saved ghost.
    const std::string data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (dir / "record-data").c_str(), 1);
    vrel::test::game::AutopilotRun run;
    {
        vrel::test::game::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, vrel::assets::SourceProfile{});
        run = vrel::test::game::drive_race(game);
    }
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    vrel::test::write_file(script, run.script);
    ASSERT_GT(run.milestones.results, run.milestones.finish);

    const fs::path report = dir / "race.json";
    const std::uint64_t target = run.milestones.results + 32;
    const vrel::test::ProgramResult r = vrel::test::run_program(
        {"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--input-script", script.string(), "--source-frames",
         std::to_string(target), "--diagnostics-json", report.string(), "--width", "320", "--height", "240"},
        {{"XDG_DATA_HOME", (dir / "replay-data").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = vrel::test::read_file(report);
    EXPECT_NE(json.find("\"phase\":\"results\""), std::string::npos) << json;
}

}  // namespace
