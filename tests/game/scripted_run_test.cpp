/*
 * Runs the headless game from input scripts. One test checks that a Play at update 0 sets the
 * shared phase to 2 and the diagnostics report intro. The other plays a longer script of key
 * holds, a mouse force and Esc and F1 presses twice on one data directory and requires both
 * reports to match byte for byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/game/game_world.hpp"
#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

// A script that presses, holds and releases keys, moves the mouse and sends commands.
constexpr std::string_view script =
    "1 Play 1\n"
    "10 Up 1\n"
    "12 mouse_force_x -3.5\n"
    "40 Esc 1\n"
    "41 Esc 0\n"
    "60 F1 1\n"
    "61 F1 0\n"
    "62 Esc 1\n"
    "63 Esc 0\n"
    "90 Space 1\n"
    "90 Space 0\n"
    "500 Up 0\n";

// Builds a new game from the same data on each call, so no state carries over between runs, and
// returns the diagnostics JSON after the given number of updates.
std::string run(const std::filesystem::path& data, const std::filesystem::path& script_file, int updates) {
    test::game::HeadlessGame game(test::game::bootstrap_world(data), data);
    game.play_script(script_file);
    for (int i = 0; i < updates; ++i) game.update();
    return game.diagnostics();
}

TEST(ScriptedRun, PlayFromTheScriptReachesTheIntro) {
    test::TempDir dir("game-script");
    test::game::write_game_data(dir.path());
    test::write_file(dir / "play.input", "0 Play 1\n");
    test::game::HeadlessGame game(test::game::bootstrap_world(dir.path()), dir.path());
    game.play_script(dir / "play.input");
    game.update();
    EXPECT_EQ(game.shared().phase, 2);
    EXPECT_NE(game.diagnostics().find("\"phase\":\"intro\""), std::string::npos);
}

TEST(ScriptedRun, TwoRunsOfTwoThousandUpdatesPrintTheSameObject) {
    test::TempDir dir("game-script");
    test::game::write_game_data(dir.path());
    test::write_file(dir / "run.input", std::string(script));
    const std::string first = run(dir.path(), dir / "run.input", 2000);
    const std::string second = run(dir.path(), dir / "run.input", 2000);
    EXPECT_EQ(first, second);
    // 2000 updates must have rendered exactly 3000000 audio frames.
    EXPECT_NE(first.find("\"audio_rendered_frames\":3000000,"), std::string::npos);
}

}  // namespace
}  // namespace vrel::game
