/*
 * Checks sample_ghost, which returns the pose of a recorded ghost at a given time, and
 * ghost_alpha, which maps a distance and a minimum distance to an alpha value. The helper samples
 * make y mirror x and roll mirror pan, so each assertion shows that every field is interpolated on
 * its own. All values are raw fixed-point numbers where 1024 raw is one unit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ghost_sampling.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// z, tilt and form are fixed, so any change to them after interpolation shows up. The mirrored y
// and roll make a swapped or misused field show as a wrong sign.
GhostSample at(std::int32_t time, std::int32_t x, std::int32_t pan, std::int32_t action, std::int32_t percent) {
    GhostSample s;
    s.time = Var(time);
    s.x = Var(x);
    s.y = Var(-x);
    s.z = Var(7);
    s.pan = Var(pan);
    s.tilt = Var(0);
    s.roll = Var(-pan);
    s.action = action;
    s.percent = Var(percent);
    s.form = 1;
    return s;
}

// The samples must not be empty, because back() is read before the vector is moved into the track.
GhostTrack track_of(std::vector<GhostSample> samples) {
    GhostTrack track;
    track.name = std::string(1, 'g');
    track.total_time = samples.back().time;
    track.samples = std::move(samples);
    return track;
}

TEST(GhostSampling, EndsOfTheTrackAndOutside) {
    // The three samples are 1024 apart. At time 0 the first sample comes back unchanged with blend
    // 0, while next_action already names the following sample's action.
    const GhostTrack track = track_of({at(0, 0, 0, 1, 0), at(1024, 1024, 0, 2, 10240), at(2048, 4096, 0, 3, 20480)});
    const auto first = sample_ghost(track, Var(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sample, track.samples[0]);
    EXPECT_EQ(first->blend.raw(), 0);
    EXPECT_EQ(first->next_action, 2);
    EXPECT_TRUE(first->action_changes);

    // At the total time the last sample has no follower, so next_action and next_percent are its
    // own and action_changes is false.
    const auto last = sample_ghost(track, Var(2048));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sample, track.samples[2]);
    EXPECT_EQ(last->next_action, 3);
    EXPECT_EQ(last->next_percent.raw(), 20480);
    EXPECT_EQ(last->blend.raw(), 0);
    EXPECT_FALSE(last->action_changes);

    // Times before 0 or past the total time, and a track with no samples, give an empty result
    // rather than a clamped pose.
    EXPECT_FALSE(sample_ghost(track, Var(-1)));
    EXPECT_FALSE(sample_ghost(track, Var(2049)));
    EXPECT_FALSE(sample_ghost(GhostTrack{}, Var(0)));

    // Exactly on a middle sample: that sample is the earlier one.
    const auto middle = sample_ghost(track, Var(1024));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->sample.x.raw(), 1024);
    EXPECT_EQ(middle->sample.action, 2);
    EXPECT_EQ(middle->blend.raw(), 0);
}

TEST(GhostSampling, InterpolatesPositionsAndTurnsTheShortWay) {
    // Pan goes from 350 to 10 units. Halfway the short way round is 360, not the 180 a plain
    // average would give, and roll follows as -360. Blend 512 is half of the 1024 gap.
    const GhostTrack track = track_of({at(0, 0, 350 * 1024, 4, 0), at(1024, 1024, 10 * 1024, 5, 0)});
    const auto pose = sample_ghost(track, Var(512));
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->sample.time.raw(), 512);
    EXPECT_EQ(pose->sample.x.raw(), 512);
    EXPECT_EQ(pose->sample.y.raw(), -512);
    EXPECT_EQ(pose->sample.z.raw(), 7);
    EXPECT_EQ(pose->blend.raw(), 512);
    EXPECT_EQ(pose->sample.pan.raw(), 360 * 1024);
    EXPECT_EQ(pose->sample.roll.raw(), -360 * 1024);
    EXPECT_EQ(pose->sample.action, 4);
    EXPECT_EQ(pose->sample.form, 1);
    EXPECT_EQ(pose->next_action, 5);
    EXPECT_TRUE(pose->action_changes);
    // Different actions keep the earlier percentage.
    EXPECT_EQ(pose->sample.percent.raw(), 0);

    // Truncation toward zero on uneven steps: 1/3 of the way.
    const GhostTrack uneven = track_of({at(0, 0, 0, 1, 0), at(3072, 1000, 0, 1, 0)});
    // 1024 of 3072 gives a blend of 1024*1024/3072 = 341.33, cut to 341. x is 1000/3 = 333.33,
    // which becomes 333, and y becomes -333 rather than -334, so rounding goes toward zero for
    // both signs.
    const auto third = sample_ghost(uneven, Var(1024));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->blend.raw(), 341);
    EXPECT_EQ(third->sample.x.raw(), 333);
    EXPECT_EQ(third->sample.y.raw(), -333);
}

TEST(GhostSampling, PercentWrapsWhenTheClipWrapsBetweenSamples) {
    // Percent falls from 92160 to 10240, which is read as the clip wrapping past 102400, so the
    // step is +20480 and not -81920. At 512 the value 92160 + 10240 lands exactly on 102400 and is
    // kept unwrapped. At 768, 92160 + 15360 = 107520 wraps to 5120. At 256 the value is 97280.
    const GhostTrack track = track_of({at(0, 0, 0, 1, 92160), at(1024, 0, 0, 1, 10240)});
    struct Case {
        std::int32_t time;
        std::int32_t percent;
    };
    for (const Case c : {Case{512, 102400}, Case{768, 5120}, Case{256, 97280}}) {
        const auto pose = sample_ghost(track, Var(c.time));
        ASSERT_TRUE(pose);
        EXPECT_EQ(pose->sample.percent.raw(), c.percent) << c.time;
        EXPECT_FALSE(pose->action_changes);
    }
    // Within one action a rising percent is a plain average: (10240 + 51200) / 2 = 30720.
    const GhostTrack rising = track_of({at(0, 0, 0, 1, 10240), at(1024, 0, 0, 1, 51200)});
    EXPECT_EQ(sample_ghost(rising, Var(512))->sample.percent.raw(), 30720);
}

TEST(GhostSampling, AlphaByDistance) {
    struct Case {
        std::int32_t distance;
        std::int32_t min_distance;
        std::int32_t alpha;
    };
    // Each row pins one point of the curve. Distances below the minimum give 0, distances from
    // 3584000 on saturate at 102400, and the two rows around 102400 + 409600 fix the rounding on
    // either side of that point. A distance equal to the minimum gives 10240 at 102400 but 0 at
    // 235520.
    const Case cases[] = {
        {101376, 102400, 0},
        {112640, 102400, 10240},
        {204800, 102400, 12800},
        {614400, 102400, 51200},
        {3174400, 102400, 61440},
        {3584000, 102400, 102400},
        {9000000, 102400, 102400},
        {215040, 204800, 1280},
        {102400, 102400, 10240},
        {102400 + 409599, 102400, 51199},
        {102400 + 409608, 102400, 51200},
        {3000000, 204800, 51200},
        {3072000, 102400, 51200},
        {235520, 235520, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ghost_alpha(Var(c.distance), Var(c.min_distance)).raw(), c.alpha)
            << c.distance << " at " << c.min_distance;
    }
}

}  // namespace
}  // namespace vrel::game
