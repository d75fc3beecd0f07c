// Publication into the render scene allocates nothing once the game runs:
// names go into strings reserved at construction and states are copied by value.
#include <gtest/gtest.h>

#include <filesystem>

#include "rendering/game_session.hpp"
#include "rendering/game_session_impl.hpp"
#include "rendering/render_bridge_impl.hpp"
#include "support/counting_allocator.hpp"
#include "support/temp_dir.hpp"

namespace vrel {
namespace {

TEST(Publication, AllocatesNothingWhileTheRaceRuns) {
    test::TempDir dir("publication-alloc");
    test::write_file(dir / "run.input", "0 Play 1\n10 Up 1\n12 mouse_force_x -3.5\n400 Space 1\n420 Space 0\n");
    Settings settings;
    settings.game_dir = VREL_SYNTHETIC_IMPORTED_DIR;
    settings.width = 320;
    settings.height = 240;
    settings.input_script = dir / "run.input";
    GameSession session(settings, assets::GpuImageRuntimeContext{});
    GameSession::Impl& s = session.impl();
    for (int i = 0; i < 600; ++i) session.update({}, {}, 0.0);

    for (int i = 0; i < 50; ++i) {
        session.update({}, {}, 0.0);
        // Every entity published again, as on its first publication, and the view-facing work.
        for (auto& entity : s.bridge->tables().entities) entity.published = false;
        const std::uint64_t before = test::allocation_count();
        s.capture_world(true);
        EXPECT_EQ(test::allocation_count() - before, 0u) << "update " << session.source_frames();
    }
}

}  // namespace
}  // namespace vrel
