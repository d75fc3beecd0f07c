#include <gtest/gtest.h>

#include "game/world_actor_wait.hpp"

namespace vrel::game {
namespace {

using physics::Var;

FrameTiming at(std::uint64_t frame) {
    FrameTiming t;
    t.frame = frame;
    return t;
}

// The number of updates after the one that set the wait until the process runs again.
int updates_until_run(WorldActorWait wait, std::uint64_t from) {
    for (int n = 1; n < 5000; ++n)
        if (wait.resume(at(from + static_cast<std::uint64_t>(n)))) return n;
    return -1;
}

TEST(WorldActorWait, WaitsRunAgainAfterTheStatedNumberOfUpdates) {
    struct Case {
        const char* name;
        Var seconds;
        int runs_after;
        std::int32_t remaining;
    };
    const Case cases[] = {
        {"a frame", Var{-1}, 1, 0},
        // Shorter than one step: runs at the next update.
        {"a quarter tick", Var{16}, 1, 0},
        {"half a second", Var{512}, 16, -7680},
        {"one second", Var{1024}, 32, -15872},
        {"four seconds", Var{4096}, 128, -65024},
        // Anything longer is cut to just under 64 s.
        {"a hundred seconds", Var{102400}, 2047, 512 - 1048575},
    };
    for (const auto& c : cases) {
        WorldActorWait wait;
        if (c.seconds.raw() < 0)
            wait.frame(at(10));
        else
            wait.seconds(c.seconds, at(10));
        EXPECT_EQ(wait.remaining.raw(), c.remaining) << c.name;
        EXPECT_EQ(wait.last_frame, 10u) << c.name;
        EXPECT_EQ(updates_until_run(wait, 10), c.runs_after) << c.name;
    }
}

TEST(WorldActorWait, PositiveWaitsSkipWholeUpdatesAndAFrameIsSeenOnce) {
    WorldActorWait wait;
    wait.remaining = Var{3 * 1024};
    wait.last_frame = 0;
    EXPECT_EQ(updates_until_run(wait, 0), 4);

    WorldActorWait once;
    once.frame(at(1));
    EXPECT_FALSE(once.resume(at(1)));
    EXPECT_TRUE(once.resume(at(2)));
    EXPECT_FALSE(once.resume(at(2)));
}

}  // namespace
}  // namespace vrel::game
