#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

const std::filesystem::path synthetic_game = VREL_SYNTHETIC_GAME_DIR;

// Play, then the camera key pressed four times during the race, then a drive.
constexpr std::string_view script =
    "0 Play 1\n"
    "500 C 1\n501 C 0\n"
    "520 C 1\n521 C 0\n"
    "540 C 1\n541 C 0\n"
    "560 C 1\n561 C 0\n"
    "580 Up 1\n";

struct CarView {
    bool cockpit;
    bool body;
};

TEST(RaceScriptedRun, TheSyntheticGameGoesFromTheIntroThroughTheCountdownIntoTheRaceInEveryCameraMode) {
    test::TempDir dir("race-script");
    test::write_file(dir / "race.input", std::string(script));
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    game.play_script(dir / "race.input");
    const auto& ids = game.runtime().context().components;
    const auto& visuals = game.runtime().context().visuals;

    std::map<int, std::uint64_t> first_update;
    std::map<std::int32_t, CarView> views;
    for (int i = 0; i < 700; ++i) {
        game.update();
        first_update.try_emplace(game.shared().phase, game.updates());
        if (i > 480 && i < 580) {
            views[game.shared().camera_tipno.raw() / 1024] = {!visuals.at(ids.p_ic_panel).invisible,
                                                              !visuals.at(ids.p_arac_kaporta).invisible};
        }
    }
    // The intro pans 64 updates after its set-up and closes in two more; the countdown then runs to the green.
    EXPECT_EQ(first_update.at(2), 1u);
    EXPECT_EQ(first_update.at(3), 1u + 66u);
    ASSERT_TRUE(first_update.contains(4));
    EXPECT_LT(first_update.at(4), 500u);
    EXPECT_EQ(game.shared().phase, 4);
    EXPECT_GT(game.shared().t_oyun_zaman.raw(), 0);
    EXPECT_EQ(game.shared().ghost_yaris_start, Var{1024});
    EXPECT_GT(game.shared().arac_ivme.raw(), 0);

    // The camera key cycles chase, far chase, cockpit, bumper and back: the cockpit shows only in mode 2,
    // the body in modes 0 and 1 (and again in mode 0 after the bumper).
    ASSERT_EQ(views.size(), 4u);
    EXPECT_FALSE(views.at(0).cockpit);
    EXPECT_TRUE(views.at(0).body);
    EXPECT_FALSE(views.at(1).cockpit);
    EXPECT_TRUE(views.at(1).body);
    EXPECT_TRUE(views.at(2).cockpit);
    EXPECT_FALSE(views.at(2).body);
    EXPECT_FALSE(views.at(3).cockpit);
    EXPECT_FALSE(views.at(3).body);
    EXPECT_EQ(game.shared().camera_tipno, Var{0});
    EXPECT_EQ(game.shared().min_ghost_dist, Var{102400});
}

}  // namespace
}  // namespace vrel::game
