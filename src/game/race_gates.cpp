/*
 * Tests the car against one gate line and turns successive tests into checkpoint and finish
 * events. observe_race_gate reads the camera-target body's position and four wheel vertices. It
 * rejects positions outside a wedge around the line or too far from its first end, then counts
 * wheel points on each side. RaceProgress::observe takes each result in turn, keeps the side last
 * seen in pending_side between calls, and reports a checkpoint or, after the tenth gate, a finish.
 */
#include "game/race_gates.hpp"

#include <cmath>
#include <stdexcept>

#include "game/game_context.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

// clang-format off
const std::array<std::array<std::int32_t, 4>, 5> race_gate_lines{{
    {17215096, 53945848, 16513197, 54427708},
    {-20301748, 46215912, -19543294, 46305144},
    {-45030108, -31615530, -46173588, -32368512},
    {-6370492, -23109810, -6944807, -22650858},
    {28550830, -32936328, 28227466, -32872810},
}};
// clang-format on

namespace {

// Just under 110 degrees either side of the gate line.
constexpr std::int32_t zone_angle = 112639;
// Subtracted from the pan seen from the line's second end, so a car between the ends reads near
// the line's own pan from both ends.
constexpr Var half_turn{184320};
// Whole units from the line's first end within which the car counts as near.
constexpr std::int32_t zone_reach = 1535;
// The car model's four wheel points, in the order they are tested.
constexpr std::array<unsigned, 4> wheel_vertices{4, 3, 2, 1};

std::int32_t whole_units(Var v) {
    // Rounds to the nearest whole unit with halves upward: raw 2560 (2.5) gives 2 + 1 = 3, and raw
    // -1536 (-1.5) gives -2 + 1 = -1.
    return (v.raw() >> 10) + ((v.raw() >> 9) & 1);
}

// Returns the pan of (dx, dy, 0), passes `angles` on as the starting angles, and stores the full
// result when asked.
Var planar_pan(Var dx, Var dy, ScriptVec angles, ScriptVec* result = nullptr) {
    const ScriptVec a = physics::var_vec_to_angle({dx, dy, Var{0}}, angles);
    if (result != nullptr) *result = a;
    return a.x;
}

std::int32_t magnitude(Var v) {
    return v.raw() < 0 ? -v.raw() : v.raw();
}

}  // namespace

GateObservation observe_race_gate(GameContext& context, std::int32_t gate) {
    if (gate < 0 || gate >= race_gate_count) throw std::out_of_range("Source checkpoint index outside ten gates");
    const auto& line = race_gate_lines[static_cast<std::size_t>(gate % 5)];
    const Var x1{line[0]}, y1{line[1]}, x2{line[2]}, y2{line[3]};
    const unsigned car = context.components.p_camera_target;
    const ScriptVec p = physics::body_source(context.physics.body(car).position);

    ScriptVec last{};
    const Var a0 = planar_pan(x2 - x1, y2 - y1, {}, &last);
    const Var a1 = planar_pan(p.x - x1, p.y - y1, {}, &last);
    const Var a2 = planar_pan(p.x - x2, p.y - y2, {}, &last);
    // The pan from end 1, and the pan from end 2 turned by half_turn, must both lie within
    // zone_angle of the line's pan.
    if (magnitude(physics::var_ang(a1 - a0)) > zone_angle) return {};
    if (magnitude(physics::var_ang(a2 - half_turn - a0)) > zone_angle) return {};

    const ScriptVec near{Var{whole_units(p.x) - whole_units(x1)}, Var{whole_units(p.y) - whole_units(y1)}, Var{0}};
    if (physics::var_vec_length(near).raw() > zone_reach) return {};

    const auto& sample = context.visuals.at(car).sample;
    std::int32_t side_sum = 0;
    for (const unsigned vertex : wheel_vertices) {
        const ScriptVec v = physics::body_source(context.physics.vec_for_vertex(car, vertex, sample, 0));
        // The previous result seeds each wheel point's pan. A point exactly on the line adds
        // nothing.
        const Var side = physics::var_ang(planar_pan(v.x - x1, v.y - y1, last, &last) - a0);
        if (side.raw() > 0) side_sum += 1;
        if (side.raw() < 0) side_sum -= 1;
    }
    return {true, side_sum};
}

void RaceProgress::reset() {
    passed = 0;
    pending_side = 0;
}

ProgressEvent RaceProgress::observe(bool in_zone, std::int32_t side_sum, double ticks) {
    if (side_sum < -4 || side_sum > 4 || !std::isfinite(ticks) || ticks < 0.0)
        throw std::invalid_argument("checkpoint input requires side sum [-4,4] and finite nonnegative ticks");
    if (!in_zone) {
        pending_side = 0;
        return {};
    }
    if (side_sum == 4 || side_sum == -4) {
        // All four wheel points on one side: a crossing needs them all on the other side next.
        if (pending_side == 0 || (pending_side > 0) == (side_sum > 0)) {
            pending_side = side_sum;
            return {};
        }
    }
    // Reached for in-zone sums from -3 to 3, and for all four points opposite pending_side; both
    // count one gate.
    pending_side = 0;
    // Example: passed 9 gives a finish and resets to 0, while passed 4 gives checkpoint 5 with
    // halfway set.
    if (passed == race_gate_count - 1) {
        passed = 0;
        return {ProgressKind::finish, 0, false};
    }
    passed += 1;
    return {ProgressKind::checkpoint, passed, passed == 5};
}

}  // namespace vrel::game
