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

std::uint32_t entity_with(const GameContext& context, std::string_view action) {
    const auto& entities = context.world.entities;
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (entities[i].action == action) return static_cast<std::uint32_t>(i);
    return unset_entity;
}

TEST(SyntheticGameRun, TheHelicopterHoversAtItsPathStartAndTheAmbienceLoopsPlay) {
    test::TempDir dir("game-synthetic");
    test::write_file(dir / "play.input", "0 Play 1\n");
    auto game = synthetic_run();
    game->play_script(dir / "play.input");
    for (int i = 0; i < 40; ++i) game->update();
    auto& context = game->runtime().context();
    const auto body = entity_with(context, "GMA_heli_govde");
    const auto path = entity_with(context, "GMA_heli_path");
    ASSERT_NE(body, unset_entity);
    const physics::Vec3 hover = context.physics.body(body).position;
    // Before the race the helicopter stays on marker 3 of its path at 0 %.
    EXPECT_EQ(hover, context.physics.vec_for_vertex(path, 3, context.visuals[path].sample, 0));
    for (int i = 0; i < 40; ++i) game->update();
    ASSERT_NE(game->shared().ghost_yaris_start, physics::Var{1024});
    EXPECT_EQ(context.physics.body(body).position, hover);
    const std::string json = game->diagnostics();
    EXPECT_NE(json.find("\"helicopters\":1,\"active_helicopters\":1,"), std::string::npos);
    // The original settings have no particles: only the shark trio of row 2 swims, the other fish are gated.
    EXPECT_NE(json.find("\"trios\":4,\"active_trios\":1,\"schools\":2,\"active_schools\":0,\"gated_entities\":23,"),
              std::string::npos);

    // The race flow opens the in-game panel once the intro is over; the ambience loops then play.
    int updates = 0;
    while (!game->mixer().playing(game->shared().street_sound) && updates < 600) {
        game->update();
        ++updates;
    }
    EXPECT_EQ(game->shared().oyunici_panel_acik, physics::Var{1024});
    EXPECT_TRUE(game->mixer().playing(game->shared().street_sound));
    EXPECT_TRUE(game->mixer().playing(game->shared().helicopter_sound));
    // By then every tree has created its leaves and each leaf has settled.
    EXPECT_NE(game->diagnostics().find("\"trees\":9,\"prepared\":81,\"pending_trees\":0,\"born\":81,"
                                       "\"initialized\":81,\"pending_callbacks\":0}"),
              std::string::npos);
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
