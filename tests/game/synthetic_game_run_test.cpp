#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

const std::filesystem::path synthetic_game = VREL_SYNTHETIC_GAME_DIR;

std::unique_ptr<test::game::HeadlessGame> synthetic_run() {
    return std::make_unique<test::game::HeadlessGame>(synthetic_game, assets::SourceProfile{});
}

TEST(SyntheticGameRun, BootstrapsAndPlayReachesTheIntro) {
    test::TempDir dir("game-synthetic");
    test::write_file(dir / "play.input", "0 Play 1\n");
    auto game = synthetic_run();
    const std::string menu = game->diagnostics();
    EXPECT_NE(menu.find("\"phase\":\"menu\""), std::string::npos);
    EXPECT_NE(menu.find("\"bound_paths\":23,"), std::string::npos);
    game->play_script(dir / "play.input");
    game->update();
    EXPECT_EQ(game->shared().phase, 2);
    EXPECT_NE(game->diagnostics().find("\"phase\":\"intro\""), std::string::npos);
}

TEST(SyntheticGameRun, TwoScriptedRunsOfTwoThousandUpdatesAreIdentical) {
    test::TempDir dir("game-synthetic");
    test::write_file(dir / "run.input",
                     "0 Play 1\n10 Up 1\n12 mouse_force_x 2.25\n40 Esc 1\n41 Esc 0\n60 F1 1\n61 F1 0\n"
                     "62 Esc 1\n63 Esc 0\n90 Space 1\n90 Space 0\n900 Up 0\n");
    const auto run = [&] {
        auto game = synthetic_run();
        game->play_script(dir / "run.input");
        for (int i = 0; i < 2000; ++i) game->update();
        return game->diagnostics();
    };
    const std::string first = run();
    EXPECT_EQ(first, run());
    EXPECT_NE(first.find("\"source_frames\":1999,"), std::string::npos);
}

}  // namespace
}  // namespace vrel::game
