#pragma once

// Small Var helpers the car and robot rules share: decimal constants, signs,
// and reading and writing the player body's doubles as the engine's numbers.

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game::motion {

using physics::ScriptVec;
using physics::Var;

// A decimal constant of the rules; every one used is exact or truncated as the engine stores it.
constexpr Var num(double value) {
    return Var(static_cast<std::int32_t>(value * 1024.0));
}

constexpr Var one = num(1.0);
constexpr Var hundred = num(100.0);

// -1.0, 0 or 1.0.
constexpr Var sgn(Var x) {
    return x.raw() > 0 ? one : x.raw() < 0 ? -one : Var{};
}
constexpr Var abs(Var x) {
    return x.raw() < 0 ? -x : x;
}
constexpr Var clamp(Var x, Var low, Var high) {
    return x < low ? low : x > high ? high : x;
}

// A body double read the way the engine reads its properties.
inline Var read_var(double value) {
    return physics::body_source({value, 0.0, 0.0}).x;
}
constexpr physics::Vec3 to_body(ScriptVec v) {
    return {v.x.to_double(), v.y.to_double(), v.z.to_double()};
}

// True when a rated step from `before` has reached or passed zero, so the rest is taken at once.
constexpr bool crossed(Var before, Var after) {
    if (before.raw() < 0) return after.raw() >= 0;
    return after.raw() < 0 || ((before.raw() == 0) != (after.raw() == 0));
}

}  // namespace vrel::game::motion
