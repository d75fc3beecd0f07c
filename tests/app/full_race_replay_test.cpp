// A whole race through the program: the build records the autopilot's race of
// the synthetic game as a scripted input file beside the game, and the
// windowed runtime, on its 32 Hz clock, replays it from the menu to the
// results, as the README shows. The game's motion depends only on the inputs,
// so the replay reaches the results only if the program drives the game in the
// same order as the headless game does.
#include "program_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FullRaceReplay, TheProgramReplaysTheBuiltRaceToTheResults) {
    vrel::test::TempDir dir("full-race-replay");
    const fs::path output = VREL_SYNTHETIC_OUTPUT_DIR;
    const std::string milestones = vrel::test::read_file(output / "full-race.json");
    std::smatch results;
    ASSERT_TRUE(std::regex_search(milestones, results, std::regex("\"results\":([0-9]+)"))) << milestones;

    // The program ends on the frame after the update its --source-frames names: one second after the results.
    const fs::path report = dir / "race.json";
    const vrel::test::ProgramResult r = vrel::test::run_program(
        {"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--input-script", (output / "full-race.input").string(),
         "--source-frames", std::to_string(std::stoull(results[1].str()) + 32), "--diagnostics-json", report.string(),
         "--width", "320", "--height", "240"},
        {{"XDG_DATA_HOME", (dir / "replay-data").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = vrel::test::read_file(report);
    EXPECT_NE(json.find("\"phase\":\"results\""), std::string::npos) << json;
}

}  // namespace
