/*
 * Checks that observe_race_gate tells whether the car is near a gate line and which side of it the
 * car lies on, and that RaceProgress turns a run of those observations into checkpoint, halfway
 * and finish events. GateRig moves the camera-target body to a chosen offset from a line in
 * race_gate_lines, so each observation comes from a known pose. The RaceProgress tests skip the
 * world and feed in-zone flags, side sums and ticks directly. Bad gate indices, unconvertible
 * positions, out-of-range side sums and bad ticks are each expected to throw a fixed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/race_gates.hpp"
#include "runtime_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::Vec3;

// The car (its camera target) placed `across` units from the middle of gate line `line`, on the
// line's left (positive) or right side, turned along the line so its wheel points straddle or clear it.
struct GateRig {
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();

    void place(int line, double across, double along = 0.0) {
        const auto& l = race_gate_lines.at(static_cast<std::size_t>(line));
        // The line table holds raw values, so dividing by 1024 gives world units.
        const double x1 = l[0] / 1024.0, y1 = l[1] / 1024.0, x2 = l[2] / 1024.0, y2 = l[3] / 1024.0;
        const double length = std::hypot(x2 - x1, y2 - y1);
        const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
        auto& body = rig.physics->body(rig.ids.p_camera_target);
        // `across` moves along the left normal (-uy, ux), and `along` moves along the line from
        // its middle. For a line from (0,0) to (2,0), across 100 puts the car at (1, 100).
        body.position = {(x1 + x2) / 2 + ux * along - uy * across, (y1 + y2) / 2 + uy * along + ux * across, 0.0};
        // Turning the car along the line keeps its 90-by-45 footprint aligned with the line, so
        // the across distance alone decides whether it straddles.
        body.angles = {std::atan2(uy, ux) * 180.0 / M_PI, 0.0, 0.0};
    }
};

TEST(RaceGates, TellTheCarsSideOfTheNextGateLineWhileItIsNear) {
    GateRig g;
    struct Case {
        int gate;
        double across;
        double along;
        GateObservation expected;
    };
    // The car body reaches 90 units along and 45 across its own axes, so 100 across clears the line.
    const std::vector<Case> cases{
        {0, 100, 0, {true, 4}}, {0, -100, 0, {true, -4}}, {5, 100, 0, {true, 4}},     {3, -100, 0, {true, -4}},
        {0, 0, 0, {true, 0}},   {0, 20, 0, {true, 0}},    {0, 100, 2000, {false, 0}}, {0, 2000, 0, {false, 0}},
        {4, 100, 0, {true, 4}}, {9, -100, 0, {true, -4}},
    };
    for (const Case& c : cases) {
        g.place(c.gate % 5, c.across, c.along);
        const GateObservation o = observe_race_gate(g.context, c.gate);
        EXPECT_EQ(o.in_zone, c.expected.in_zone) << c.gate << ' ' << c.across << ' ' << c.along;
        EXPECT_EQ(o.side_sum, c.expected.side_sum) << c.gate << ' ' << c.across << ' ' << c.along;
    }
}

TEST(RaceGates, RefuseAGateOutsideTheTenAndAPositionOutsideTheVarRange) {
    GateRig g;
    EXPECT_EQ(test::message_of([&] { observe_race_gate(g.context, 10); }), "Source checkpoint index outside ten gates");
    EXPECT_EQ(test::message_of([&] { observe_race_gate(g.context, -1); }), "Source checkpoint index outside ten gates");
    // A NaN position cannot be turned into a raw Q10 value, so observing even a valid gate throws.
    g.rig.physics->body(g.rig.ids.p_camera_target).position = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
    EXPECT_EQ(test::message_of([&] { observe_race_gate(g.context, 0); }),
              "Original Q10 property exceeds supported signed range");
}

struct Observation {
    bool in_zone;
    int side_sum;
};

// Every observation uses tick 1.0, and the kind is kept as an int so whole sequences compare at
// once. In the cases, 1 marks a counted gate.
std::vector<int> kinds(RaceProgress& progress, const std::vector<Observation>& seen) {
    std::vector<int> out;
    for (const Observation& o : seen)
        out.push_back(static_cast<int>(progress.observe(o.in_zone, o.side_sum, 1.0).kind));
    return out;
}

TEST(RaceProgress, CountsAGateOnlyWhenTheCarCrossesItInsideTheZone) {
    struct Case {
        std::vector<Observation> seen;
        std::vector<int> expected;
    };
    // A repeated side counts nothing. A flip from 4 to -4 counts. An out-of-zone gap between sides
    // resets the crossing. A first in-zone sum short of ±4 counts at once.
    const std::vector<Case> cases{
        {{{true, 4}, {true, 4}, {true, 4}}, {0, 0, 0}},
        {{{true, 4}, {true, -4}}, {0, 1}},
        {{{true, -4}, {true, 4}}, {0, 1}},
        {{{true, 4}, {false, 0}, {true, -4}}, {0, 0, 0}},
        {{{true, 2}}, {1}},
        {{{true, 0}}, {1}},
        {{{false, 2}, {true, -3}}, {0, 1}},
    };
    for (const Case& c : cases) {
        RaceProgress progress;
        EXPECT_EQ(kinds(progress, c.seen), c.expected);
    }
}

// Each of the first nine observations with side sum 1 counts a checkpoint, and the fifth is
// flagged halfway. The tenth needs a full 4 to -4 crossing, which finishes the race and resets
// passed and pending_side.
TEST(RaceProgress, TheFifthCheckpointIsHalfwayAndTheTenthCrossingFinishes) {
    RaceProgress progress;
    for (int n = 1; n <= 9; ++n) {
        const ProgressEvent e = progress.observe(true, 1, 2.0 * n);
        EXPECT_EQ(e.kind, ProgressKind::checkpoint);
        EXPECT_EQ(e.checkpoint, n);
        EXPECT_EQ(e.halfway, n == 5);
    }
    progress.observe(true, 4, 30.0);
    const ProgressEvent last = progress.observe(true, -4, 31.0);
    EXPECT_EQ(last.kind, ProgressKind::finish);
    EXPECT_EQ(last.checkpoint, 0);
    EXPECT_FALSE(last.halfway);
    EXPECT_EQ(progress.passed, 0);
    EXPECT_EQ(progress.pending_side, 0);
}

TEST(RaceProgress, RefusesASideSumOutsideFourAndBadTicks) {
    const std::string message = "checkpoint input requires side sum [-4,4] and finite nonnegative ticks";
    RaceProgress progress;
    EXPECT_EQ(test::message_of([&] { progress.observe(true, 5, 0.0); }), message);
    EXPECT_EQ(test::message_of([&] { progress.observe(false, -5, 0.0); }), message);
    EXPECT_EQ(test::message_of([&] { progress.observe(true, 0, -1.0); }), message);
    EXPECT_EQ(test::message_of([&] { progress.observe(true, 0, std::numeric_limits<double>::infinity()); }), message);
    // A refused input leaves the count untouched.
    EXPECT_EQ(progress.passed, 0);
}

}  // namespace
}  // namespace vrel::game
