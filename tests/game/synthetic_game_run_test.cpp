#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

// The phase name the diagnostics object reports, read from its first "phase" member.
std::string reported_phase(const test::game::HeadlessGame& game) {
    const std::string json = game.diagnostics();
    const std::string key = "\"phase\":\"";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return "<none>";
    const std::size_t begin = at + key.size();
    return json.substr(begin, json.find('"', begin) - begin);
}

struct PhaseChange {
    std::uint64_t update;  // index of the update after which the new phase was reported
    std::string phase;
    bool help_visible;

    friend bool operator==(const PhaseChange&, const PhaseChange&) = default;
};

std::ostream& operator<<(std::ostream& out, const PhaseChange& c) {
    return out << c.update << ':' << c.phase << (c.help_visible ? "+help" : "");
}

TEST(SyntheticGameRun, PlayGoesThroughIntroCountdownAndRaceThenPauseHelpAndMenuShowInThePhase) {
    test::TempDir dir("game-synthetic");
    // Once racing: Escape pauses and Resume goes back; F1 opens help and an Escape press and
    // release closes it; Escape pauses again and Menu leaves the race.
    test::write_file(dir / "walk.input",
                     "0 Play 1\n"
                     "420 Esc 1\n421 Esc 0\n"
                     "430 Resume 1\n"
                     "440 F1 1\n441 F1 0\n"
                     "450 Esc 1\n451 Esc 0\n"
                     "460 Esc 1\n461 Esc 0\n"
                     "470 Menu 1\n");
    auto game = synthetic_run();
    ASSERT_EQ(reported_phase(*game), "menu");
    game->play_script(dir / "walk.input");

    std::vector<PhaseChange> changes;
    std::string last = "menu";
    for (std::uint64_t update = 0; update < 480; ++update) {
        game->update();
        const std::string now = reported_phase(*game);
        if (now == last) continue;
        changes.push_back({update, now, game->shared().help_visible});
        last = now;
    }
    // The intro and the countdown are the race camera's own timing; the rest follows the script.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0], (PhaseChange{0, "intro", false}));
    EXPECT_EQ(changes[1], (PhaseChange{66, "countdown", false}));
    EXPECT_EQ(changes[2].phase, "race");
    EXPECT_LT(changes[2].update, 420u);
    const std::vector<PhaseChange> scripted(changes.begin() + 3, changes.end());
    const std::vector<PhaseChange> expected{
        {420, "paused", false}, {430, "race", false},   {440, "paused", true},
        {451, "race", false},   {460, "paused", false}, {470, "menu", false},
    };
    EXPECT_EQ(scripted, expected);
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
