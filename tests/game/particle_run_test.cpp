#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/effects_frame.hpp"
#include "game/game_runtime.hpp"
#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

// On the synthetic game with particles on (MTQ 2 gives a particle count of
// 2.0), the car's own effect requests reach the emitters and the particles
// are published while it races.
TEST(ParticleRun, TheCarsEffectRequestsReachTheParticles) {
    test::TempDir dir("particle-run");
    test::write_file(dir / "run.input", "0 Play 1\n10 Up 1\n400 Space 1\n401 Left 1\n700 Left 0\n720 Space 0\n");
    assets::SourceProfile profile;
    profile[assets::SourceSelector::mtq] = 2;
    test::game::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, profile);
    game.play_script(dir / "run.input");
    std::uint64_t most_drawn = 0;
    for (int i = 0; i < 1200; ++i) {
        game.update();
        most_drawn = std::max(most_drawn, game.runtime().effects_frame().batch_count);
    }
    const EffectsFrame& frame = game.runtime().effects_frame();
    EXPECT_GT(frame.emitted, 0u);
    EXPECT_GT(most_drawn, 0u);
    EXPECT_EQ(frame.revision, 1200u);
}

}  // namespace
}  // namespace vrel::game
