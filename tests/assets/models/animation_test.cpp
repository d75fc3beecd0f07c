/*
 * Tests for vertex animation: choosing a frame pair and blend from a clip percentage, moving
 * between clips, posing vertices from frames, and advancing the donus playback clock. group_with
 * builds a two-vertex group in which frame i moves only source vertex 0, so a posed position shows
 * which frames were blended. Sample positions are in 1024ths, with frame f at (f + 1) * 1024. The
 * failure test fixes the exact message of each refusal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assets/animation.hpp"

namespace vrel::test {
namespace {

using assets::AnimationCycle;
using assets::AnimationSample;
using assets::ModelGroup;
using assets::Vertex;

// A group whose frames carry the given names; frame i moves source vertex 0 to x = i + 1.
ModelGroup group_with(const std::vector<std::string>& names) {
    // Source vertex 1 is never overridden by a frame, and mesh vertex i reads source vertex i
    // through mesh_sources.
    ModelGroup g;
    g.source_vertices = {Vertex{{0, 0, 0}, {0, 0}, {0, 0, 1}}, Vertex{{5, 5, 5}, {0, 0}, {0, 1, 0}}};
    g.mesh.vertices = {Vertex{{0, 0, 0}, {0.5f, 0.5f}, {0, 0, 1}}, Vertex{{5, 5, 5}, {1, 1}, {0, 1, 0}}};
    g.mesh_sources = {0, 1};
    for (std::size_t i = 0; i < names.size(); ++i)
        g.frames.push_back({names[i], {{0, Vertex{{float(i + 1), 0, 0}, {0, 0}, {1, 0, 0}}}}});
    return g;
}

struct Expected {
    std::uint32_t frame, next_frame;
    float blend;
    std::uint32_t position, next_position;
};

void expect_sample(const AnimationSample& s, const Expected& e, const std::string& what) {
    EXPECT_EQ(s.frame, e.frame) << what;
    EXPECT_EQ(s.next_frame, e.next_frame) << what;
    // Blend is compared exactly, so expected values are written as exact fractions such as 1000.0f
    // / 1024.0f.
    EXPECT_EQ(s.blend, e.blend) << what;
    EXPECT_EQ(s.position, e.position) << what;
    EXPECT_EQ(s.next_position, e.next_position) << what;
}

TEST(AnimationSample, WorkedExamplesAndClockRules) {
    const auto g = group_with({"walk1", "walk2", "walk3", "walk4"});
    struct Case {
        float percent;
        AnimationCycle cycle;
        Expected expected;
    };
    // A cycle spreads 4 frames over 100 percent and wraps: 87.5% is 3.5 frames, frame 3 halfway to
    // frame 0, position (3 + 1 + 0.5) * 1024 = 4608, and next_position (0 + 1) * 1024 for the
    // wrapped frame. Once spans only the 3 gaps: 50% is 1.5 frames, position 2560. Once clamps at
    // frame 3 from 100% up and at frame 0 below 0, while a cycle at 100% or 200% returns to frame
    // 0.
    const std::vector<Case> cases = {
        {50.0f, AnimationCycle::cycle, {2, 3, 0.0f, 3072, 0}},
        {87.5f, AnimationCycle::cycle, {3, 0, 0.5f, 4608, 1024}},
        {100.0f, AnimationCycle::once, {3, 3, 0.0f, 4096, 0}},
        {250.0f, AnimationCycle::once, {3, 3, 0.0f, 4096, 0}},
        {50.0f, AnimationCycle::once, {1, 2, 0.5f, 2560, 0}},
        {0.0f, AnimationCycle::cycle, {0, 1, 0.0f, 1024, 0}},
        {-30.0f, AnimationCycle::once, {0, 1, 0.0f, 1024, 0}},
        {100.0f, AnimationCycle::cycle, {0, 1, 0.0f, 1024, 0}},
        {200.0f, AnimationCycle::cycle, {0, 1, 0.0f, 1024, 0}},
    };
    for (const auto& c : cases)
        expect_sample(assets::animation_sample(g, "walk", c.percent, c.cycle), c.expected, std::to_string(c.percent));
}

TEST(AnimationSample, ClipMembership) {
    // The clip is the first unbroken run of frames whose names start with it, ignoring case: walk
    // covers frames 1 to 3, including walking, but not walk9 after the second stand.
    const auto g = group_with({"stand", "Walk1", "WALK2", "walking", "stand", "walk9", "abcdefghijklmnop"});
    auto first_last = [&](std::string_view clip) {
        auto a = assets::animation_sample(g, clip, 0.0f, AnimationCycle::once);
        auto b = assets::animation_sample(g, clip, 100.0f, AnimationCycle::once);
        return std::pair{a.frame, b.frame};
    };
    EXPECT_EQ(first_last("walk"), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(first_last(""), (std::pair<std::uint32_t, std::uint32_t>{0, 6}));
    // The clip name ends at its first NUL, so these two act as walk and as the empty clip, which
    // covers every frame.
    EXPECT_EQ(first_last(std::string_view("walk\0zzz", 8)), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(first_last(std::string_view("\0zzz", 4)), (std::pair<std::uint32_t, std::uint32_t>{0, 6}));
    // A clip name longer than frame 6's name still selects frame 6 alone.
    EXPECT_EQ(first_last("abcdefghijklmnopqrstu"), (std::pair<std::uint32_t, std::uint32_t>{6, 6}));
    EXPECT_EQ(first_last("stand"), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // A one-frame clip keeps next_frame on that frame with zero blend, even when cycling.
    auto single = assets::animation_sample(g, "stand", 60.0f, AnimationCycle::cycle);
    expect_sample(single, {0, 0, 0.0f, 1024, 0}, "single-frame clip");
}

TEST(AnimationSample, Failures) {
    const auto g = group_with({"a1", "a2"});
    ModelGroup empty;
    // Returns the runtime_error text, or "no failure" if the call returns; other exception types
    // pass through.
    auto message = [](auto f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message([&] { assets::animation_sample(g, "a", nan, AnimationCycle::once); }),
              "animation: non-finite animation percentage");
    EXPECT_EQ(message([&] { assets::animation_sample(g, "a", 3e6f, AnimationCycle::once); }),
              "animation: animation percentage exceeds original fixed-point range");
    EXPECT_EQ(message([&] { assets::animation_sample(empty, "a", 1.0f, AnimationCycle::once); }),
              "animation: invalid animation frame count");
    EXPECT_EQ(message([&] { assets::animation_sample(g, "b", 1.0f, AnimationCycle::once); }),
              "animation: animation scene prefix was not found");
    // Frame 5 does not exist in this two-frame group.
    const AnimationSample bad{5, 0, 0.0f, 0, 0};
    EXPECT_EQ(message([&] { assets::animation_transition(g, bad, "a", 0.0f, 10.0f); }),
              "animation: invalid animation transition frame or blend");
    // A blend percentage above 100 is refused.
    EXPECT_EQ(message([&] { assets::animation_transition(g, AnimationSample{}, "a", 0.0f, 100.5f); }),
              "animation: invalid animation transition frame or blend");
    EXPECT_EQ(message([&] {
                  // Blend 1.5 is outside the range 0 to 1.
                  assets::sample_source_vertex(g, AnimationSample{0, 0, 1.5f, 0, 0}, 0);
              }),
              "animation: invalid animation pose frame or blend");
    EXPECT_EQ(message([&] { assets::sample_source_vertex(g, AnimationSample{}, 2); }),
              "animation: source vertex index is out of range");
    std::vector<Vertex> out(1);
    EXPECT_EQ(message([&] { assets::sample_pose(g, AnimationSample{}, out); }),
              "animation: output span does not match mesh vertex count");
    out.resize(2);
    // With one entry removed, mesh_sources is shorter than the two mesh vertices.
    auto broken = g;
    broken.mesh_sources.pop_back();
    EXPECT_EQ(message([&] { assets::sample_pose(broken, AnimationSample{}, out); }),
              "animation: invalid mesh source index mapping");
    EXPECT_EQ(message([&] {
                  // next_frame 9 is refused even at blend 0.
                  assets::sample_pose(g, AnimationSample{0, 9, 0.0f, 0, 0}, out);
              }),
              "animation: invalid animation pose frame or blend");
    broken = g;
    // Only mesh vertex 1 points outside the two source vertices.
    broken.mesh_sources[1] = 7;
    EXPECT_EQ(message([&] { assets::sample_pose(broken, AnimationSample{}, out); }),
              "animation: mesh source index is out of range");
    EXPECT_EQ(out[0].position[0], 1.0f);  // written before the failing vertex
    EXPECT_EQ(message([&] { assets::advance_donus_percentage(nan, 1.0f); }),
              "animation: invalid donus playback percentage or elapsed ticks");
    EXPECT_EQ(message([&] { assets::advance_donus_percentage(1.0f, -1.0f); }),
              "animation: invalid donus playback percentage or elapsed ticks");
    // Values too large for either argument throw std::out_of_range, which the message lambda does
    // not catch.
    EXPECT_THROW(assets::advance_donus_percentage(3e6f, 1.0f), std::out_of_range);
    EXPECT_THROW(assets::advance_donus_percentage(1.0f, 3e6f), std::out_of_range);
}

TEST(AnimationSample, BoundaryFailureWhenTheRunEndsAtAHugeIndex) {
    // 65537 frames are allowed; a run whose float position cannot be held exactly leaves its bounds.
    ModelGroup g;
    g.source_vertices.resize(1);
    g.frames.resize(65537);
    // Frames 65530 to 65535 form the y run, and the final frame, z, ends it.
    for (std::size_t i = 0; i < g.frames.size(); ++i) g.frames[i].name = i < 65530 ? "x" : "y";
    g.frames[65536].name = "z";
    try {
        auto s = assets::animation_sample(g, "y", 99.9f, AnimationCycle::cycle);
        // Either outcome passes: a frame inside the y run, or the boundary error below.
        EXPECT_GE(s.frame, 65530u);
        EXPECT_LE(s.frame, 65535u);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "animation: animation frame calculation exceeds scene boundary");
    }
}

TEST(AnimationTransition, NearerFrameAndBlendSteps) {
    const auto g = group_with({"a1", "a2", "b1", "b2", "b3"});
    struct Case {
        AnimationSample current;
        float target_percent, blend_percent;
        Expected expected;
    };
    // The current pose snaps to its nearer frame (blend 0.5 stays on 0, 513/1024 moves to 1). The
    // target percent picks a frame of clip b: 0% gives 2, 50% gives 3, 100% gives 4. The blend
    // percent becomes blend_percent * 10 in 1024ths, so 100 gives 1000/1024 and position 1024 +
    // 1000.
    const std::vector<Case> cases = {
        {{0, 1, 0.5f, 0, 0}, 0.0f, 100.0f, {0, 2, 1000.0f / 1024.0f, 1024 + 1000, 3 * 1024}},
        {{0, 1, 513.0f / 1024.0f, 0, 0}, 50.0f, 0.0f, {1, 3, 0.0f, 2048, 4 * 1024}},
        {{0, 1, 0.25f, 0, 0}, 100.0f, 50.0f, {0, 4, 500.0f / 1024.0f, 1024 + 500, 5 * 1024}},
    };
    for (const auto& c : cases)
        expect_sample(assets::animation_transition(g, c.current, "b", c.target_percent, c.blend_percent), c.expected,
                      "transition");
}

TEST(Posing, BlendsPositionsAndKeepsBaseVertices) {
    const auto g = group_with({"a1", "a2"});
    // Blend 0 sits exactly on frame 0, which places vertex 0 at x = 1 with normal +x.
    const AnimationSample start{0, 1, 0.0f, 1024, 0};
    auto v0 = assets::sample_source_vertex(g, start, 0);
    EXPECT_EQ(v0.position, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(v0.normal, (std::array<float, 3>{1, 0, 0}));
    // Halfway between frame 0 at x = 1 and frame 1 at x = 2.
    auto half = assets::sample_source_vertex(g, AnimationSample{0, 1, 0.5f, 1536, 0}, 0);
    EXPECT_EQ(half.position, (std::array<float, 3>{1.5f, 0, 0}));
    // Vertex 1 has no overrides, so at any blend it comes back bit for bit as the source vertex.
    for (float t : {0.0f, 0.25f, 1.0f}) {
        auto base = assets::sample_source_vertex(g, AnimationSample{0, 1, t, 0, 0}, 1);
        EXPECT_TRUE(assets::same_bits(base, g.source_vertices[1]));
    }
}

TEST(Posing, NormalInterpolationRules) {
    ModelGroup g;
    g.source_vertices = {Vertex{}};
    // Frame f gives normal a and frame g gives normal b on every axis; the x component is returned
    // at blend t.
    auto normal_at = [&](float a, float b, float t) {
        g.frames = {{"f", {{0, Vertex{{}, {}, {a, a, a}}}}}, {"g", {{0, Vertex{{}, {}, {b, b, b}}}}}};
        return assets::sample_source_vertex(g, AnimationSample{0, 1, t, 0, 0}, 0).normal[0];
    };
    // Each expectation is an exact float expression, so the form it shows must be kept: t * b + (1
    // - t) * a from -1 to 1, exactly b at t = 1, (b - a) * t + a going up, and the same form
    // bounded below by b going down.
    EXPECT_EQ(normal_at(-1.0f, 1.0f, 0.25f), 0.25f * 1.0f + 0.75f * -1.0f);
    EXPECT_EQ(normal_at(0.2f, 0.6f, 1.0f), 0.6f);
    EXPECT_EQ(normal_at(0.2f, 0.6f, 0.5f), (0.6f - 0.2f) * 0.5f + 0.2f);
    EXPECT_EQ(normal_at(0.6f, 0.2f, 0.5f), std::max((0.2f - 0.6f) * 0.5f + 0.6f, 0.2f));
}

TEST(Posing, SamplePoseReportsChangesOnce) {
    const auto g = group_with({"a1", "a2"});
    std::vector<Vertex> out(2);
    const AnimationSample s{0, 1, 0.5f, 1536, 0};
    // The first call changes the output and returns true, while the same sample again changes
    // nothing and returns false.
    EXPECT_TRUE(assets::sample_pose(g, s, out));
    EXPECT_FALSE(assets::sample_pose(g, s, out));
    // The UV comes from the mesh vertex, while the position comes from the posed source vertex.
    EXPECT_EQ(out[0].uv, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(out[0].position[0], 1.5f);
    ModelGroup empty;
    empty.frames = {{"a", {}}};
    // With no mesh vertices nothing can change, so the call returns false.
    EXPECT_FALSE(assets::sample_pose(empty, AnimationSample{}, std::span<Vertex>{}));
}

TEST(DonusClock, RatesAndQuantisation) {
    // The gain past the truncated start differs across this small input change: 9153/1024 at 86.66
    // but 6920/1024 at 86.67.
    const float a = assets::advance_donus_percentage(86.66f, 1.0f);
    const float b = assets::advance_donus_percentage(86.67f, 1.0f);
    EXPECT_FLOAT_EQ(a - std::trunc(86.66 * 1024) / 1024.0, 9153.0 / 1024.0);
    EXPECT_FLOAT_EQ(b - std::trunc(86.67 * 1024) / 1024.0, 6920.0 / 1024.0);
    // At 100.5 percent the value comes back unchanged after 3 ticks.
    EXPECT_EQ(assets::advance_donus_percentage(100.5f, 3.0f), 100.5f);
    const float q = assets::advance_donus_percentage(10.3f, 0.37f);
    // The result lands exactly on a multiple of 1/1024.
    EXPECT_EQ(q * 1024.0f, std::trunc(q * 1024.0f));
}

}  // namespace
}  // namespace vrel::test
