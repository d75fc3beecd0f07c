// The facade's share of a race update allocates nothing once the race runs:
// the quad list is reserved at construction and cleared, never freed, and
// sorting moves quads in place.
#include <gtest/gtest.h>

#include "game/shared_state.hpp"
#include "support/counting_allocator.hpp"
#include "support/temp_dir.hpp"
#include "support/ui/native_ui_game.hpp"

namespace vrel {
namespace {

TEST(NativeUiAllocation, ARaceUpdateAllocatesNothingInTheFacade) {
    test::TempDir dir("native-ui-alloc");
    test::write_file(dir / "run.input", "0 Play 1\n10 Up 1\n12 mouse_force_x -3.5\n400 Space 1\n420 Space 0\n");
    test::ui::NativeUiGame run(VREL_SYNTHETIC_GAME_DIR, 1024, 768);
    run.play_script(dir / "run.input");
    for (int i = 0; i < 600; ++i) run.update();
    ASSERT_EQ(run.headless.shared().phase, 4) << "the race runs";

    std::uint64_t counted = 0;
    std::uint64_t mark = 0;
    const auto meter = [&](bool begin) {
        if (begin)
            mark = test::allocation_count();
        else
            counted += test::allocation_count() - mark;
    };
    for (int i = 0; i < 50; ++i) {
        counted = 0;
        run.update(meter);
        EXPECT_EQ(counted, 0u) << "update " << run.updates();
    }
}

}  // namespace
}  // namespace vrel
