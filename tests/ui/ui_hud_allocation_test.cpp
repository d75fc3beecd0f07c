// The race HUD's update, the gauges' update and the HUD's drawing into a
// reserved quad list allocate nothing once a race runs: the speed text is a
// fixed array and the fill is posed into vertices sized at initialisation.
#include <gtest/gtest.h>

#include <vector>

#include "hud_fixture.hpp"
#include "support/counting_allocator.hpp"

namespace vrel::ui {
namespace {

using physics::Var;

TEST(HudAllocation, ARunningRaceUpdatesAndDrawsTheHudWithoutAllocating) {
    test::HudFixture f;
    ASSERT_GT(vrel::test::allocation_count(), 0u);  // loading the resources went through the counter
    f.start_race();
    f.gauges.initialize();
    f.state.ghost_active = true;
    f.state.player_name = "OYUNCU";
    std::vector<ImageQuad> quads;
    quads.reserve(1024);
    Painter painter{&f.resources, &quads};
    f.update();

    for (int i = 0; i < 300; ++i) {
        // Speed, gear, turbo and fill change every update; a checkpoint every 40.
        f.state.arac_ivme = Var((i * 37 % 400) * 1024);
        f.state.arac_vites_no = Var((i / 30 % 6) * 1024);
        f.state.turbo_ekle_miktar = Var((i * 13 % 300) * 1024);
        f.state.hud_vites_frame = Var((i * 7 % 101) * 1024);
        if (i % 40 == 0) {
            f.state.split_checkpoint = 1 + i / 40 % 9;
            ++f.state.checkpoint_serial;
        }
        const std::uint64_t before = vrel::test::allocation_count();
        f.update();
        quads.clear();
        f.hud.draw(painter);
        EXPECT_EQ(vrel::test::allocation_count() - before, 0u) << "update " << i;
    }
    EXPECT_GT(f.gauges.gauge_meshes[0].pose_revision, 100u);
}

}  // namespace
}  // namespace vrel::ui
